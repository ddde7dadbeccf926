#include "picture/fastpng.h"

#include <QBuffer>
#include <QImageReader>
#include <QTest>
#include <QtEndian>

#include <zlib.h>

#include <random>

namespace {

// Pixels that differ from their neighbours, as a photograph's do, so that
// every strip holds real deflate data.
QImage noisy(int width, int height, QImage::Format format)
{
    QImage image(width, height, QImage::Format_ARGB32);
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const quint32 bits = random();
            line[x] = qRgba(int(bits & 0xff), (x + y) & 0xff, int(bits >> 8 & 0x3f) + x % 7,
                            format == QImage::Format_RGB32 ? 255 : int(bits >> 16 & 0xff));
        }
    }
    return image.convertToFormat(format);
}

// The data of the file's IDAT chunks joined, inflated as one zlib stream
// whose Adler-32 zlib checks; empty when it does not inflate whole.
QByteArray inflatedData(const QByteArray &png, qsizetype expected)
{
    QByteArray stream;
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const qsizetype length = qFromBigEndian<quint32>(png.constData() + at);
        if (png.mid(at + 4, 4) == "IDAT")
            stream += png.mid(at + 8, length);
        at += 12 + length;
    }
    QByteArray out(expected + 1, '\0');
    uLongf size = uLongf(out.size());
    if (uncompress(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(stream.constData()),
                   uLong(stream.size()))
        != Z_OK)
        return {};
    out.truncate(qsizetype(size));
    return out;
}

} // namespace

// The PNG another program reads from the clipboard: the same pixels, however
// many strips and threads made it, and nothing once stopped.
class TestFastPng : public QObject
{
    Q_OBJECT

private slots:
    void decodesToTheSamePixels_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<QByteArray>("colourType"); // the IHDR's, as the file says it
        QTest::newRow("one pixel") << noisy(1, 1, QImage::Format_RGB32) << QByteArray("\x02", 1);
        QTest::newRow("opaque, several strips") << noisy(1200, 1000, QImage::Format_RGB32) << QByteArray("\x02", 1);
        QTest::newRow("translucent, unpremultiplied")
            << noisy(700, 900, QImage::Format_ARGB32) << QByteArray("\x06", 1);
        QTest::newRow("a row wider than a strip") << noisy(120000, 3, QImage::Format_RGB32) << QByteArray("\x02", 1);
        QImage grey(333, 77, QImage::Format_Grayscale8);
        for (int y = 0; y < grey.height(); ++y) {
            for (int x = 0; x < grey.width(); ++x)
                grey.scanLine(y)[x] = uchar((x * 7 + y * 3) & 0xff);
        }
        QTest::newRow("grey") << grey << QByteArray("\x02", 1);
        // A palette PNG or an 8-bit BMP decodes so: the rows hold indices.
        QImage palette(301, 70, QImage::Format_Indexed8);
        palette.setColorTable({qRgba(200, 30, 10, 255), qRgba(10, 40, 220, 128), qRgba(0, 160, 0, 255)});
        for (int y = 0; y < palette.height(); ++y) {
            for (int x = 0; x < palette.width(); ++x)
                palette.scanLine(y)[x] = uchar((x / 3 + y) % 3);
        }
        QTest::newRow("palette, one colour translucent") << palette << QByteArray("\x06", 1);
    }

    void decodesToTheSamePixels()
    {
        QFETCH(QImage, picture);
        QFETCH(QByteArray, colourType);
        const std::atomic<bool> going{false};
        const QByteArray png = encodeFastPng(picture, going, 2);
        QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
        QCOMPARE(png.mid(8 + 8 + 9, 1), colourType);
        // One zlib stream, its check included, of a filter byte and the pixels a row.
        const qsizetype rowBytes = 1 + qsizetype(picture.width()) * (picture.hasAlphaChannel() ? 4 : 3);
        QCOMPARE(inflatedData(png, rowBytes * picture.height()).size(), rowBytes * picture.height());
        QBuffer buffer;
        buffer.setData(png);
        QImageReader reader(&buffer, "png");
        const QImage back = reader.read();
        QVERIFY2(!back.isNull(), qPrintable(reader.errorString()));
        const QImage::Format compared = picture.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
        QCOMPARE(back.convertToFormat(compared), picture.convertToFormat(compared));
        // The strips are the same whichever thread made them.
        QCOMPARE(encodeFastPng(picture, going, 1), png);
        QCOMPARE(encodeFastPng(picture, going, 5), png);
    }

    void stoppedOrNullGivesNothing()
    {
        const std::atomic<bool> stopped{true};
        QVERIFY(encodeFastPng(noisy(64, 64, QImage::Format_RGB32), stopped, 2).isEmpty());
        const std::atomic<bool> going{false};
        QVERIFY(encodeFastPng(QImage(), going, 2).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestFastPng)
#include "tst_fastpng.moc"
