// Opening a photograph in the window, from the Picture command until the
// picture area has painted it: a 48-megapixel JPEG first in a fresh process
// (and a 12-megapixel one in a process of its own started for it),
// then warm against a decode of the same file at the size shown alone, a
// 12-megapixel JPEG, and Page Down between 48-megapixel photographs of a
// folder, the next one decoded ahead while the one before was looked at. For
// reference, what the window did before: the whole decode and the first
// paint of it. Medians, wall-clock, with the load average beside them.
// Prints figures; asserts nothing.

#include "app/Unit1.h"
#include "app/application.h"
#include "app/picturearea.h"
#include "benchhost.h"
#include "benchsupport.h"
#include "detectionrun/detector.h"
#include "picture/picture.h"
#include "picture/pictureloader.h"
#include "picture/rastermemory.h"
#include "scripthost/outputcapture.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// A photograph-like JPEG of `size` in a folder of its own under `root`, so
// that no neighbour of it is decoded ahead.
QString photoAlone(const QDir &root, const QString &name, const QSize &size)
{
    root.mkpath(name);
    const QString path = QDir(root.filePath(name)).filePath(QStringLiteral("photo.jpg"));
    photoLike(size.width(), size.height()).save(path, "JPEG", 90);
    return path;
}

void waitForThePicture(const TForm1 &form)
{
    while (form.pictureLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void waitUntilIdle(PictureLoader &loader)
{
    while (!loader.idle())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char **argv)
{
    offscreenUnlessChosen();
    keepPictureSizedBlocks();
    OrviskApplication application(argc, argv);
    SilentPrompts prompts;
    application.setPrompts(&prompts);
    QTemporaryDir folder;
    const QDir root(folder.path());

    const QString big = photoAlone(root, QStringLiteral("big"), QSize(8000, 6000));
    const QString bigAgain = photoAlone(root, QStringLiteral("bigAgain"), QSize(8000, 6000));
    const QString twelve = photoAlone(root, QStringLiteral("twelve"), QSize(4000, 3000));
    const QString twelveAgain = photoAlone(root, QStringLiteral("twelveAgain"), QSize(4000, 3000));
    root.mkpath(QStringLiteral("steps"));
    const QDir steps(root.filePath(QStringLiteral("steps")));
    for (int i = 1; i <= 6; ++i)
        QFile::copy(big, steps.filePath(QStringLiteral("IMG_%1.jpg").arg(i)));

    OutputCapture capture({OutputCapture::designLine});
    const std::unique_ptr<InterpreterThread> python = startInterpreter(capture, prompts);
    if (!python)
        return 1;
    Detector detector(*python, capture);
    TForm1 form(TForm1::Context{detector, prompts, application.title(), folder.path(),
                                root.filePath(QStringLiteral("Orvisk.ini")), [] { return QTime::currentTime(); },
                                QLocale::c()});
    form.resize(1280, 860);
    form.show();
    QCoreApplication::processEvents();
    auto *area = form.findChild<PictureArea *>(QStringLiteral("Image1"));
    QPushButton *open = form.findChild<QPushButton *>(QStringLiteral("Button1"));
    const auto chosenUntilPainted = [&](const QString &path) {
        prompts.picture = path;
        QElapsedTimer timer;
        timer.start();
        open->click();
        waitForThePicture(form);
        area->repaint();
        const double taken = double(timer.nsecsElapsed()) / 1e6;
        waitUntilIdle(detector.pictures());
        return taken;
    };
    std::printf("load average %s; picture area %dx%d device pixels\n", qPrintable(loadAverage()),
                qRound(area->width() * area->devicePixelRatioF()), qRound(area->height() * area->devicePixelRatioF()));

    // Run again with this argument, the process only opens the 12-megapixel
    // photograph, first.
    const QString twelveFresh = QStringLiteral("--12-megapixels-fresh");
    const bool onlyTwelve = QCoreApplication::arguments().contains(twelveFresh);
    const double fresh = chosenUntilPainted(onlyTwelve ? twelve : big);
    std::printf("%s JPEG chosen until painted, first in a fresh process: %.0f ms (goal <= %d), shown from %dx%d\n",
                onlyTwelve ? "12 MP" : "48 MP", fresh, onlyTwelve ? 100 : 250, area->picture().image.width(),
                area->picture().image.height());
    if (onlyTwelve)
        return 0;

    const std::atomic<bool> going{false};
    for (const auto &[name, first, second, goal] :
         {std::tuple{"48 MP", big, bigAgain, 0.0}, std::tuple{"12 MP", twelve, twelveAgain, 100.0}}) {
        std::vector<double> times;
        for (int i = 0; i < 6; ++i)
            times.push_back(chosenUntilPainted(i % 2 ? first : second));
        std::sort(times.begin(), times.end());
        const double chosen = times[times.size() / 2];
        const double reduced =
            medianMilliseconds(5, [&, first = first] { loadReducedPicture(first, area->screen(), going); });
        // As the window did before: the whole decode, then its first paint.
        PictureArea before;
        before.resize(area->size());
        QImage canvas(area->size() * area->devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
        canvas.setDevicePixelRatio(area->devicePixelRatioF());
        const double whole = medianMilliseconds(3, [&, first = first] {
            before.setPicture(loadPicture(first));
            before.render(&canvas);
        });
        if (goal > 0)
            std::printf("%s JPEG chosen until painted, warm: %.0f ms (goal <= %.0f); ", name, chosen, goal);
        else
            std::printf("%s JPEG chosen until painted, warm: %.0f ms; ", name, chosen);
        std::printf("a decode at the size shown alone %.0f ms: %.2fx (goal <= 1.2); decoded whole and painted, as "
                    "before, %.0f ms\n",
                    reduced, chosen / reduced, whole);
    }

    // Page Down, a while after each picture came: its neighbours are
    // decoded ahead meanwhile.
    chosenUntilPainted(steps.filePath(QStringLiteral("IMG_1.jpg")));
    QAction *next = form.findChild<QAction *>(QStringLiteral("nextPicture1"));
    const double step = medianMilliseconds(
        5,
        [&] {
            next->trigger();
            waitForThePicture(form);
            area->repaint();
        },
        [&] { waitUntilIdle(detector.pictures()); });
    std::printf("Page Down between 48 MP JPEGs, the next decoded ahead, until painted: %.1f ms (goal <= 60); "
                "pictures kept for the screen %lld\n",
                step, static_cast<long long>(detector.pictures().source().keptForScreenCount()));
    std::printf("load average %s\n", qPrintable(loadAverage()));
    std::fflush(stdout);

    QProcess fresh12;
    fresh12.setProcessChannelMode(QProcess::ForwardedChannels);
    fresh12.start(QCoreApplication::applicationFilePath(), {twelveFresh});
    fresh12.waitForFinished(-1);
    return 0;
}
