// Time and memory of the open-picture dialog's preview of a 12-megapixel
// picture in each kind and of a 48-megapixel JPEG and PNG, against loading the
// same file into the picture area. The JPEG decoder scales while decoding;
// the others decode in full, then scale. Prints figures; asserts nothing.
#include "benchsupport.h"
#include "picture/picture.h"
#include "picture/picturepreview.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

// How far the resident set rises above where it stood during one call.
double peakGrowthMegabytes(const std::function<void()> &call)
{
    const double before = residentMegabytes();
    return peakResidentMegabytes(call) - before;
}

} // namespace

int main(int argc, char **argv)
{
    offscreenUnlessChosen();
    QGuiApplication app(argc, argv);

    QTemporaryDir dir;
    struct Case
    {
        QSize size;
        QStringList names;
    };
    const QList<Case> cases{{{4000, 3000}, {"photo.jpg", "photo.png", "photo.tif", "photo.bmp"}},
                            {{8000, 6000}, {"photo48.jpg", "photo48.png"}}};
    const QSize box(200, 200);
    for (const Case &c : cases) {
        const int width = c.size.width(), height = c.size.height();
        QStringList paths;
        {
            const QImage image = photoLike(width, height);
            for (const QString &name : c.names) {
                const QString path = dir.filePath(name);
                if (!image.save(path, nullptr, 90)) {
                    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                    return 1;
                }
                paths << path;
            }
        }
        for (const QString &path : paths) {
            const qint64 kilobytes = QFileInfo(path).size() / 1024;
            const double load = millisecondsPerCall(3, [&] { loadPicture(path); });
            const double preview = millisecondsPerCall(5, [&] { previewPicture(path, box); });
            const double loadPeak = peakGrowthMegabytes([&] { loadPicture(path); });
            const double previewPeak = peakGrowthMegabytes([&] { previewPicture(path, box); });
            std::printf("%s %dx%d (%lld kB) in %dx%d: preview %.1f ms, %.3f of loading it (%.1f ms); "
                        "peak memory %.1f MB, %.3f of loading it (%.1f MB)\n",
                        qPrintable(QFileInfo(path).suffix()), width, height, static_cast<long long>(kilobytes),
                        box.width(), box.height(), preview, preview / load, load, previewPeak, previewPeak / loadPeak,
                        loadPeak);
        }
    }
    return 0;
}
