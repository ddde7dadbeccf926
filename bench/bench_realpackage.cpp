// With the real detection package, where the interpreter can import it: a
// second run on the same picture against the package's own model(picture)
// timed in the same process, and a folder run's time a picture against the
// package's own loop over the same pictures plus the drawing and writing
// the program adds. The model is ORVISK_BENCH_MODEL (yolo11n.pt in the
// current folder without it), the module path ORVISK_BENCH_MODULE_PATH, the
// pictures ORVISK_BENCH_PICTURES (a folder; 20 photo-like JPEGs made here
// without it). Run it offline: YOLO_OFFLINE=True inside `unshare -n`.
// Prints figures, or why it skipped; asserts nothing.

#include "benchhost.h"
#include "benchsupport.h"
#include "common/failure.h"
#include "detection/drawdetections.h"
#include "detectionrun/detectionrun.h"
#include "detectionrun/detector.h"
#include "detectionrun/folderrun.h"
#include "picture/folderpictures.h"
#include "picture/savepicture.h"
#include "scripthost/cpython/pythonlibrary.h"
#include "scripthost/outputcapture.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>

namespace {

QString pythonText(const QString &text)
{
    return QStringLiteral("'") + QString(text).replace(u'\\', u"\\\\"_qs).replace(u'\'', u"\\'"_qs) + u'\'';
}

// The seconds the package's own calls take, printed by `script` as its last line.
double secondsPrinted(InterpreterThread &python, OutputCapture &capture, const QStringList &script)
{
    onInterpreter(python, [&](ScriptHost &host) {
        capture.clear();
        host.executeScript(script, QStringLiteral("<bench>"));
    });
    return capture.lines().value(capture.lines().size() - 1).toDouble();
}

} // namespace

int main(int argc, char **argv)
{
    offscreenUnlessChosen();
    QGuiApplication application(argc, argv);
    SilentPrompts prompts;
    OutputCapture capture;
    std::unique_ptr<InterpreterThread> python;
    try {
        python = std::make_unique<InterpreterThread>(cpython::PythonLibrary::defaultCandidates(), QStringList(),
                                                     capture, prompts);
    } catch (const Failure &failure) {
        std::printf("skipped: the interpreter did not start: %s\n", failure.what());
        return 0;
    }
    const QString modulePath = qEnvironmentVariable("ORVISK_BENCH_MODULE_PATH");
    const QString model =
        QFileInfo(qEnvironmentVariable("ORVISK_BENCH_MODEL", QStringLiteral("yolo11n.pt"))).absoluteFilePath();
    try {
        onInterpreter(*python, [&](ScriptHost &host) {
            host.executeScript({QStringLiteral("import sys"),
                                QStringLiteral("sys.path.append(%1)").arg(pythonText(modulePath)),
                                QStringLiteral("import ultralytics")},
                               QStringLiteral("<bench>"));
        });
    } catch (const Failure &failure) {
        std::printf("skipped: the detection package is not importable here (%s)\n", failure.what());
        return 0;
    }
    if (!QFileInfo(model).isFile()) {
        std::printf("skipped: no model at %s\n", qPrintable(model));
        return 0;
    }

    QTemporaryDir work;
    QString folder = qEnvironmentVariable("ORVISK_BENCH_PICTURES");
    if (folder.isEmpty()) {
        folder = work.filePath(QStringLiteral("pictures"));
        QDir().mkpath(folder);
        const QImage image = photoLike(1600, 1200);
        for (int i = 1; i <= 20; ++i)
            image.save(QDir(folder).filePath(QStringLiteral("IMG_%1.jpg").arg(i)), "JPEG", 90);
    }
    const QStringList pictures = folderPictures(folder);
    const DetectionRequest request{detectionScript(), pictures.value(0), modulePath, model, QLocale::c(), false, 0.25};

    // The package's own call, in this process, after a first one.
    const double own = secondsPrinted(*python, capture,
                                      {QStringLiteral("import time"), QStringLiteral("from ultralytics import YOLO"),
                                       QStringLiteral("m = YOLO(%1)").arg(pythonText(model)),
                                       QStringLiteral("m(%1, conf=0.25)").arg(pythonText(request.picturePath)),
                                       QStringLiteral("t = time.perf_counter()"),
                                       QStringLiteral("m(%1, conf=0.25)").arg(pythonText(request.picturePath)),
                                       QStringLiteral("print(time.perf_counter() - t)")});
    Detector detector(*python, capture);
    const auto runOnce = [&] {
        QEventLoop loop;
        detector.detect(request, {[](const QString &) {}, {}}, [&](const DetectionOutcome &) { loop.quit(); });
        loop.exec();
    };
    runOnce(); // loads the model
    const double second = medianMilliseconds(5, runOnce) / 1000;
    std::printf("a second run on the same picture: %.0f ms, the package's own call %.0f ms: %.2fx (goal <= 1.15)\n",
                second * 1000, own * 1000, second / own);

    // The package's own loop, plus what the program adds to each picture.
    const double loop = secondsPrinted(*python, capture,
                                       {QStringLiteral("import time"), QStringLiteral("from ultralytics import YOLO"),
                                        QStringLiteral("m = YOLO(%1)").arg(pythonText(model)),
                                        QStringLiteral("t = time.perf_counter()"),
                                        QStringLiteral("for p in %1: m(p, conf=0.25)")
                                            .arg(u'[' +
                                                 [&] {
                                                     QStringList quoted;
                                                     for (const QString &picture : pictures)
                                                         quoted << pythonText(picture);
                                                     return quoted.join(u", ");
                                                 }()
                                                 + u']'),
                                        QStringLiteral("print(time.perf_counter() - t)")});
    const QString written = work.filePath(QStringLiteral("written.jpg"));
    const double added = millisecondsPerCall(int(pictures.size()), [&, i = 0]() mutable {
        const Picture picture = loadPicture(pictures[i++ % pictures.size()]);
        savePicture(DrawDetections(picture, {}, QLocale::c()).image, written);
    });
    const QString output = work.filePath(QStringLiteral("out"));
    QDir().mkpath(output);
    QElapsedTimer timer;
    timer.start();
    QEventLoop wait;
    detector.runFolder({request, pictures, output}, {[](const QString &) {}, [](const QString &) {}, {}},
                       [&](const FolderOutcome &) { wait.quit(); });
    wait.exec();
    const double perPicture = double(timer.elapsed()) / double(pictures.size());
    const double reference = loop * 1000 / double(pictures.size()) + added;
    std::printf("folder run of %lld pictures: %.0f ms a picture, the package's own loop %.0f ms + drawing and "
                "writing %.0f ms: %.2fx (goal <= 1.1)\n",
                static_cast<long long>(pictures.size()), perPicture, loop * 1000 / double(pictures.size()), added,
                perPicture / reference);
    return 0;
}
