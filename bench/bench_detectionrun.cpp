// The Detect command on a 12-megapixel JPEG with 10, 100 and 1,000 boxes from
// the stand-in detection package, and on a 48-megapixel one with 100: the
// click as a whole, the run's entry point against the script alone, and the
// run's parts (parse, reload, drawing) timed the same way one by one; for the
// 48-megapixel picture the resident set at the click's peak against three
// times its raster, and the click again with the window shown and the
// result painted. Then the resident set over 100 runs, and what telling an
// unchanged picture file costs against decoding it. Prints figures; asserts
// nothing.

#include "app/Unit1.h"
#include "app/application.h"
#include "benchhost.h"
#include "benchsupport.h"
#include "common/prompts.h"
#include "detection/drawdetections.h"
#include "detection/parsedetectionresults.h"
#include "detectionrun/detectionrun.h"
#include "detectionrun/detector.h"
#include "picture/picture.h"
#include "picture/picturesource.h"
#include "picture/rastermemory.h"
#include "scripthost/outputcapture.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <cstdio>
#include <functional>

#include <malloc.h>

namespace {

void see(const QString &picture, int count, const QSize &size = QSize(4000, 3000))
{
    QJsonArray rows;
    for (int i = 0; i < count; ++i) {
        const int w = 60 + (i * 37) % 400, h = 60 + (i * 53) % 300;
        const int x = (i * 7919) % (size.width() - w), y = 20 + (i * 104729) % (size.height() - h - 20);
        rows.append(QJsonArray{x + 0.25, y + 0.5, x + w + 0.75, y + h + 0.5, 0.3 + (i % 70) / 100.0, i % 3});
    }
    QFile fixture(picture + QStringLiteral(".boxes.json"));
    fixture.open(QIODevice::WriteOnly | QIODevice::Truncate);
    fixture.write(QJsonDocument(QJsonObject{{"boxes", rows}}).toJson(QJsonDocument::Compact));
}

// A photo-like JPEG of `size`, written with nothing of its raster left
// resident afterwards, so that what the program holds for it can be told.
QString photoFile(const QDir &folder, const QSize &size)
{
    const QString path = folder.filePath(QStringLiteral("photo %1x%2.jpg").arg(size.width()).arg(size.height()));
    photoLike(size.width(), size.height()).save(path, "JPEG", 90);
    malloc_trim(0);
    return path;
}

} // namespace

int main(int argc, char **argv)
{
    offscreenUnlessChosen();
    keepPictureSizedBlocks(); // the program's allocator settings
    OrviskApplication application(argc, argv);
    SilentPrompts prompts;
    application.setPrompts(&prompts);
    OutputCapture capture({OutputCapture::designLine});
    const std::unique_ptr<InterpreterThread> python = startInterpreter(capture, prompts);
    if (!python)
        return 1;
    // The script alone, on the interpreter's thread, waited for.
    const auto runScript = [&](const QStringList &lines) {
        onInterpreter(*python, [&](ScriptHost &host) {
            capture.clear();
            host.executeScript(lines, QStringLiteral("<string>"));
        });
    };

    QTemporaryDir folder;
    QFile weights(folder.filePath(QStringLiteral("yolo11n.pt")));
    weights.open(QIODevice::WriteOnly);
    weights.write(R"({"0": "person", "1": "bicycle", "2": "car"})");
    weights.close();
    const QStringList script = detectionScript();
    Detector windowDetector(*python, capture);
    const auto makeForm = [&] {
        auto form = std::make_unique<TForm1>(TForm1::Context{
            windowDetector, prompts, application.title(), folder.path(), folder.filePath(QStringLiteral("Orvisk.ini")),
            [] { return QTime::currentTime(); }, QLocale::c()});
        form->findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(QStringLiteral(ORVISK_STAND_IN_DIR));
        return form;
    };
    // Detect as the user clicks it, until the run has come back.
    const auto clickAndWait = [](TForm1 &form) {
        QPushButton *detect = form.findChild<QPushButton *>(QStringLiteral("btnDetect"));
        runUntil([detect] { detect->click(); }, form.findChild<QAction *>(QStringLiteral("execute1")),
                 &QAction::enabledChanged, true);
    };
    // A run through the detector, until its outcome has come back.
    const auto runAndWait = [](Detector &detector, const DetectionRequest &request, const DetectionProgress &progress) {
        QEventLoop loop;
        DetectionOutcome outcome;
        detector.detect(request, progress, [&](DetectionOutcome back) {
            outcome = std::move(back);
            loop.quit();
        });
        loop.exec();
        return outcome;
    };

    // 48 megapixels first, so that the resident set before the picture was
    // chosen holds nothing of another picture; a run on a small one before,
    // so that it holds the detection package's modules.
    {
        auto form = makeForm();
        prompts.picture = photoFile(QDir(folder.path()), QSize(640, 480));
        see(prompts.picture, 1, QSize(640, 480));
        form->findChild<QPushButton *>(QStringLiteral("Button1"))->click();
        clickAndWait(*form);

        const QSize size(8000, 6000);
        const QString picture = photoFile(QDir(folder.path()), size);
        const double raster = double(size.width()) * size.height() * 4 / (1024.0 * 1024.0);
        std::printf("picture: %dx%d JPEG, %lld kB, raster %.0f MB\n", size.width(), size.height(),
                    static_cast<long long>(QFileInfo(picture).size() / 1024), raster);
        const double before = residentMegabytes();
        prompts.picture = picture;
        form->findChild<QPushButton *>(QStringLiteral("Button1"))->click();
        see(picture, 100, size);
        const double first = peakResidentMegabytes([&] { clickAndWait(*form); }) - before;
        const double click = bestMilliseconds(3, [&] { clickAndWait(*form); });
        const double peak = peakResidentMegabytes([&] { clickAndWait(*form); }) - before;

        // As the user sees it: the window shown, the result painted.
        form->resize(1600, 1200);
        form->show();
        QCoreApplication::processEvents();
        const auto shownClick = [&] {
            clickAndWait(*form);
            QCoreApplication::processEvents();
        };
        const double painted = bestMilliseconds(3, shownClick);
        const double paintedPeak = peakResidentMegabytes(shownClick) - before;
        form->hide();

        Detector detector(*python, capture);
        detector.pictures().source().reload(picture);
        PictureSource pictures;
        pictures.reload(picture);
        const DetectionRequest request{script,
                                       picture,
                                       QStringLiteral(ORVISK_STAND_IN_DIR),
                                       folder.filePath(QStringLiteral("yolo11n.pt")),
                                       QLocale::c(),
                                       false,
                                       0.25};
        const DetectionProgress progress{[&form](const QString &message) { form->AddLog(message); }, {}};
        DetectionOutcome outcome;
        const double run = bestMilliseconds(3, [&] { outcome = runAndWait(detector, request, progress); });
        const double scriptTime = bestMilliseconds(3, [&] { runScript(script); });
        capture.deleteFirstLines(detectionDocumentStart(capture.text()));
        const QList<TDetectionResult> results = ParseDetectionResults(capture.text());
        const double reload = bestMilliseconds(3, [&] { pictures.reload(picture); });
        const double decode = bestMilliseconds(3, [&] { loadPicture(picture); });
        const double drawing =
            bestMilliseconds(3, [&] { DrawDetections(pictures.reload(picture), results, QLocale::c()); });
        std::printf(" 100 boxes: click %.0f ms, minus the script %.0f ms (goal <= 160); run %.1f ms = script %.1f "
                    "+ the rest %.1f ms (reload %.2f instead of a decode of %.0f, drawing with its copy %.1f)%s\n",
                    click, click - scriptTime, run, scriptTime, run - scriptTime, reload, decode, drawing,
                    outcome.failure ? qPrintable(QStringLiteral(": ") + *outcome.failure) : "");
        std::printf("peak resident set above the program without a picture: %.0f MB at the first run, %.0f MB at "
                    "later runs, %.2f of three rasters (goal <= 1)\n",
                    first, peak, peak / (3 * raster));
        std::printf("window shown, result painted: click %.0f ms, minus the script %.0f ms (goal <= 160); peak "
                    "resident set %.0f MB, %.2f of three rasters, the picture area's reduced copies included\n",
                    painted, painted - scriptTime, paintedPeak, paintedPeak / (3 * raster));
    }

    const QString picture = photoFile(QDir(folder.path()), QSize(4000, 3000));
    std::printf("picture: 4000x3000 JPEG, %lld kB\n", static_cast<long long>(QFileInfo(picture).size() / 1024));
    auto formOwner = makeForm();
    TForm1 &form = *formOwner;
    prompts.picture = picture;
    form.findChild<QPushButton *>(QStringLiteral("Button1"))->click();

    // The run as the window starts it, through its one entry point; the
    // script alone beside it, so the rest is what the program adds.
    Detector detector(*python, capture);
    detector.pictures().source().reload(picture);
    PictureSource pictures;
    pictures.reload(picture);
    const DetectionRequest request{script,
                                   picture,
                                   QStringLiteral(ORVISK_STAND_IN_DIR),
                                   folder.filePath(QStringLiteral("yolo11n.pt")),
                                   QLocale::c(),
                                   false,
                                   0.25};
    const DetectionProgress progress{[&form](const QString &message) { form.AddLog(message); }, {}};
    for (int count : {10, 100, 1000}) {
        see(picture, count);
        const double click = bestMilliseconds(3, [&] { clickAndWait(form); });
        DetectionOutcome outcome;
        const double run = bestMilliseconds(3, [&] { outcome = runAndWait(detector, request, progress); });
        const double scriptTime = bestMilliseconds(3, [&] { runScript(script); });
        if (outcome.failure) {
            std::printf("%4d boxes: click %.0f ms, script %.0f ms: %lld lines printed: %s\n", count, click, scriptTime,
                        count * 11LL + 9, qPrintable(*outcome.failure));
            continue;
        }
        capture.deleteFirstLines(detectionDocumentStart(capture.text()));
        const QString text = capture.text();
        QList<TDetectionResult> results;
        const double parse = bestMilliseconds(3, [&] { results = ParseDetectionResults(text); });
        const double reload = bestMilliseconds(3, [&] { pictures.reload(picture); });
        const double decode = bestMilliseconds(3, [&] { loadPicture(picture); });
        const double drawing =
            bestMilliseconds(3, [&] { DrawDetections(pictures.reload(picture), results, QLocale::c()); });
        std::printf("%4d boxes: click %.0f ms; run %.1f ms = script %.1f + the rest %.1f ms%s "
                    "(parse %.2f, reload %.2f instead of a decode of %.0f, drawing with its copy %.1f)\n",
                    count, click, run, scriptTime, run - scriptTime, count == 100 ? " (goal <= 40)" : "", parse, reload,
                    decode, drawing);
    }

    // The default model against one the user chose, elsewhere, through the
    // model row's dialog: what the click adds to the script, both ways.
    see(picture, 100);
    const auto clickOverScript = [&] {
        const double click = bestMilliseconds(3, [&] { clickAndWait(form); });
        const double scriptTime = bestMilliseconds(3, [&] { runScript(script); });
        return click - scriptTime;
    };
    const double withDefault = clickOverScript();
    QTemporaryDir elsewhere;
    prompts.model = elsewhere.filePath(QStringLiteral("best kitten.pt"));
    QFile::copy(folder.filePath(QStringLiteral("yolo11n.pt")), prompts.model);
    QToolButton *chooseModel = form.findChild<QToolButton *>(QStringLiteral("Button3"));
    const double choosing = bestMilliseconds(3, [&] { chooseModel->click(); });
    const double withChosen = clickOverScript();
    see(picture, 0);
    const double nothingFound = clickOverScript();
    see(picture, 100);
    std::printf("model: choosing one %.2f ms (no Python); 100 boxes, click minus the script: default %.0f ms, chosen "
                "%.0f ms; no box with the chosen one %.0f ms\n",
                choosing, withDefault, withChosen, nothingFound);

    // The log keeps every line (Qt's text document takes about 1.4 kB a
    // line), so the run's own growth is measured with the log cleared too.
    QToolButton *clear = form.findChild<QToolButton *>(QStringLiteral("SpeedButton1"));
    for (bool clearing : {false, true}) {
        for (int i = 0; i < 5; ++i)
            clickAndWait(form);
        clear->click();
        const double before = residentMegabytes();
        for (int i = 0; i < 100; ++i) {
            clickAndWait(form);
            if (clearing)
                clear->click();
        }
        const double after = residentMegabytes();
        std::printf("memory: 100 runs of 100 boxes, %s: resident set grew by %.2f MB (%.1f to %.1f MB; goal < 5 MB)\n",
                    clearing ? "log cleared after each" : "log kept (10,200 lines)", after - before, before, after);
    }

    // A picture file is unchanged when its stamp and a hash of its bytes are.
    const QString bitmap = folder.filePath(QStringLiteral("photo.bmp"));
    loadPicture(picture).image.convertToFormat(QImage::Format_RGB888).save(bitmap, "BMP");
    for (const QString &path : {picture, bitmap}) {
        const double stamp = bestMilliseconds(5, [&] { FileStamp::of(path); });
        const double hash = bestMilliseconds(5, [&] { contentHash(path); });
        const double decode = bestMilliseconds(3, [&] { loadPicture(path); });
        std::printf("unchanged file, %s of %.1f MB: stamp %.3f ms + hash of its bytes %.2f ms, %.3f of a decode (%.1f "
                    "ms)\n",
                    qPrintable(QFileInfo(path).suffix().toUpper()), double(QFileInfo(path).size()) / 1e6, stamp, hash,
                    (stamp + hash) / decode, decode);
    }
    return 0;
}
