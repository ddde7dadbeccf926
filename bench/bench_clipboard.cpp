// What a paste of a copied 8000 x 6000 result costs the window: Qt's image
// data encodes the picture as PNG on the user-interface thread at every
// request, ClipboardPicture hands out the bytes it encoded once beside it, in
// strips on every processor. A paste 0.5 s after the copy, answered when
// (goal: within 0.5 s); the encoding alone against Qt's writer at its fastest
// level, time and size, on a photograph-like picture with a sensor's noise;
// and a copy dropped while it encodes, as when the program closes. Prints
// figures; asserts nothing.
#include "benchsupport.h"
#include "picture/clipboardpicture.h"
#include "picture/fastpng.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImageWriter>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <random>
#include <thread>

namespace {

// Smooth shading and a sensor's noise of a few levels, as a photograph
// decoded from a camera's JPEG has: what decides how well its rows compress.
QImage noisyPhoto(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    std::mt19937 random(1);
    std::normal_distribution<double> noise(0, 3);
    const auto level = [](double value) { return int(std::clamp(value, 0.0, 255.0)); };
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            line[x] = qRgb(level(128 + 100 * std::sin(x / 700.0) * std::cos(y / 500.0) + noise(random)),
                           level(120 + 80 * std::sin((x + y) / 900.0) + noise(random)),
                           level(100 + 60 * std::cos(x / 300.0 - y / 800.0) + noise(random)));
        }
    }
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    offscreenUnlessChosen();
    QGuiApplication app(argc, argv);
    const QString png = QStringLiteral("image/png");
    std::printf("load average %s\n", qPrintable(loadAverage()));

    for (const auto &[name, image] : {std::pair{"photo-like with noise", noisyPhoto(8000, 6000)},
                                      std::pair{"synthetic pattern", photoLike(8000, 6000)}}) {
        // A variable of its own, which clang's lambdas can capture.
        const QImage &picture = image;
        // The reference: what every request cost with Qt's own image data,
        // and Qt's writer at zlib's fastest level.
        QByteArray qtBytes;
        const double qtDefault = bestMilliseconds(1, [&] {
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            QImageWriter(&buffer, "png").write(picture);
        });
        const double qtFastest = bestMilliseconds(1, [&] {
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "png");
            writer.setQuality(80);
            writer.write(picture);
            qtBytes = buffer.data();
        });
        const std::atomic<bool> going{false};
        QByteArray ours;
        const double fast =
            bestMilliseconds(2, [&] { ours = encodeFastPng(picture, going, QThread::idealThreadCount()); });
        std::printf("8000 x 6000 %s: Qt's writer %.0f ms, at its fastest level %.0f ms (%.1f MB); strips on %d "
                    "threads %.0f ms (%.1f MB): %.2fx the time, %.2fx the size\n",
                    name, qtDefault, qtFastest, qtBytes.size() / 1e6, QThread::idealThreadCount(), fast,
                    ours.size() / 1e6, fast / qtFastest, double(ours.size()) / qtBytes.size());

        // A paste half a second after the copy.
        QElapsedTimer timer;
        timer.start();
        {
            ClipboardPicture copied(picture);
            const double copy = double(timer.nsecsElapsed()) / 1e6;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            QElapsedTimer paste;
            paste.start();
            const QByteArray bytes = copied.data(png);
            const double answered = double(paste.nsecsElapsed()) / 1e6;
            const double request = bestMilliseconds(20, [&] { (void)copied.data(png); });
            std::printf("8000 x 6000 %s: the copy command took %.1f ms; a paste 0.5 s after it answered in %.0f ms "
                        "(goal <= 500), %.1f MB; a paste once the bytes are ready %.1f us\n",
                        name, copy, answered, bytes.size() / 1e6, request * 1000);
        }

        timer.restart();
        {
            ClipboardPicture dropped(picture);
        }
        std::printf("8000 x 6000 %s: a copy dropped while encoding ends in %.1f ms (goal <= 500)\n", name,
                    double(timer.nsecsElapsed()) / 1e6);
    }
    return 0;
}
