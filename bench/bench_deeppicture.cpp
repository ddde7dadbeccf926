// Choosing an 8000 x 6000 PNG of 16 bits a channel: the time until it is on
// screen and the resident memory it leaves above the idle window's, against
// the 32-bit raster shown (goal: 2.5 times that at most). `--keep-deep` shows
// the decoded picture as it comes, for the figure before the conversion.
#include "app/picturearea.h"
#include "benchsupport.h"
#include "picture/picture.h"
#include "picture/rastermemory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv)
{
    offscreenUnlessChosen();
    keepPictureSizedBlocks(); // the program's allocator settings
    const QSize size(8000, 6000);
    if (argc == 3 && qstrcmp(argv[1], "--write") == 0) {
        QGuiApplication app(argc, argv);
        return photoLike(size.width(), size.height()).convertToFormat(QImage::Format_RGBX64).save(argv[2], "PNG") ? 0
                                                                                                                  : 1;
    }
    QApplication app(argc, argv);
    const bool keepDeep = argc > 1 && qstrcmp(argv[1], "--keep-deep") == 0;

    // Written by another process, so that none of this one's memory is
    // spent on it before the idle figure.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("deep.png"));
    if (QProcess::execute(QCoreApplication::applicationFilePath(), {QStringLiteral("--write"), path}) != 0)
        return 1;

    PictureArea area;
    area.resize(1400, 1050);
    area.show();
    QCoreApplication::processEvents();
    area.repaint();
    const double idle = residentMegabytes();

    QElapsedTimer timer;
    timer.start();
    if (keepDeep) {
        QImageReader reader(path, "png");
        QImageReader::setAllocationLimit(1024);
        area.setPicture(Picture{reader.read(), Picture::Kind::Png});
    } else {
        area.setPicture(loadPicture(path));
    }
    area.repaint();
    const double shownAfter = double(timer.nsecsElapsed()) / 1e6;
    const double raster = double(size.width()) * size.height() * 4 / (1024.0 * 1024.0);
    const double above = residentMegabytes() - idle;

    std::printf("8000 x 6000 PNG, 16-bit%s: on screen after %.0f ms\n", keepDeep ? " (kept deep)" : "", shownAfter);
    std::printf("8000 x 6000 PNG, 16-bit%s: %.0f MB resident above the idle window, %.2f x the %.0f MB raster shown "
                "(goal 2.5)\n",
                keepDeep ? " (kept deep)" : "", above, above / raster, raster);
    return 0;
}
