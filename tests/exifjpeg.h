#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

// A JPEG of `image` whose EXIF block carries `orientation` (1 to 8), as a
// phone camera writes it: the stored pixels are not turned, the tag says how.
inline QByteArray jpegWithOrientation(const QImage &image, quint16 orientation)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 100);

    const char exif[] = {
        '\xFF',
        '\xE1',
        0,
        34, // APP1 and its length
        'E',
        'x',
        'i',
        'f',
        0,
        0, // EXIF identifier
        'M',
        'M',
        0,
        42,
        0,
        0,
        0,
        8, // big-endian TIFF header, IFD0 at 8
        0,
        1, // one entry
        1,
        18,
        0,
        3,
        0,
        0,
        0,
        1, // Orientation, SHORT, count 1
        char(orientation >> 8),
        char(orientation & 0xFF),
        0,
        0,
        0,
        0,
        0,
        0, // no next IFD
    };
    jpeg.insert(2, exif, sizeof exif); // right after the start-of-image marker
    return jpeg;
}

// 40 by 20 pixels: the left half red, the right half blue.
inline QImage redLeftBlueRight()
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            image.setPixel(x, y, qRgb(255, 0, 0));
    return image;
}

// Whether `actual` is `expected` within what JPEG compression changes.
inline bool near(QRgb actual, QRgb expected)
{
    return qAbs(qRed(actual) - qRed(expected)) < 48 && qAbs(qGreen(actual) - qGreen(expected)) < 48
           && qAbs(qBlue(actual) - qBlue(expected)) < 48;
}
