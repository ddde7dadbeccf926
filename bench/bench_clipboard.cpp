// What a paste of a copied 8000 x 6000 result costs the window: Qt's image
// data encodes the picture as PNG on the user-interface thread at every
// request, ClipboardPicture hands out the bytes it encoded once beside it.
#include "benchsupport.h"
#include "picture/clipboardpicture.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImageWriter>

#include <cstdio>

int main(int argc, char **argv)
{
    offscreenUnlessChosen();
    QGuiApplication app(argc, argv);
    const QImage picture = photoLike(8000, 6000);
    const QString png = QStringLiteral("image/png");

    // The reference: what every request cost with Qt's own image data.
    const double perRequestBefore = bestMilliseconds(2, [&] {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "png").write(picture);
    });

    QElapsedTimer timer;
    timer.start();
    ClipboardPicture copied(picture);
    const double copy = double(timer.nsecsElapsed()) / 1e6;
    const QByteArray bytes = copied.data(png);
    const double ready = double(timer.nsecsElapsed()) / 1e6;
    const double request = bestMilliseconds(20, [&] { (void)copied.data(png); });

    timer.restart();
    {
        ClipboardPicture dropped(picture);
    }
    const double dropped = double(timer.nsecsElapsed()) / 1e6;

    std::printf("8000 x 6000: a paste request took %.1f ms with Qt's image data\n", perRequestBefore);
    std::printf("8000 x 6000: a paste request takes %.1f us once the bytes are ready\n", request * 1000);
    std::printf("8000 x 6000: the copy command took %.1f ms; the bytes were ready %.0f ms after it (%.1f MB)\n", copy,
                ready, bytes.size() / 1e6);
    std::printf("8000 x 6000: a copy dropped while encoding ends in %.1f ms\n", dropped);
    return 0;
}
