// The Detect command on a 12-megapixel JPEG with 10, 100 and 1,000 boxes from
// the stand-in detection package: the click as a whole, the run's entry point
// against the script alone, and the run's parts (parse, reload, drawing)
// timed the same way one by one. Then the resident set over 100 runs. Prints
// figures; asserts nothing.

#include "Unit1.h"
#include "application.h"
#include "benchsupport.h"
#include "detectionrun.h"
#include "drawdetections.h"
#include "failure.h"
#include "outputcapture.h"
#include "parsedetectionresults.h"
#include "picture.h"
#include "picturesource.h"
#include "prompts.h"
#include "pythonlibrary.h"
#include "scripthost.h"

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

namespace {

void see(const QString &picture, int count)
{
    QJsonArray rows;
    for (int i = 0; i < count; ++i) {
        const int w = 60 + (i * 37) % 400, h = 60 + (i * 53) % 300;
        const int x = (i * 7919) % (4000 - w), y = 20 + (i * 104729) % (3000 - h - 20);
        rows.append(QJsonArray{x + 0.25, y + 0.5, x + w + 0.75, y + h + 0.5, 0.3 + (i % 70) / 100.0, i % 3});
    }
    QFile fixture(picture + QStringLiteral(".boxes.json"));
    fixture.open(QIODevice::WriteOnly | QIODevice::Truncate);
    fixture.write(QJsonDocument(QJsonObject{{"boxes", rows}}).toJson(QJsonDocument::Compact));
}

} // namespace

int main(int argc, char **argv)
{
    offscreenUnlessChosen();
    OrviskApplication application(argc, argv);
    SilentPrompts prompts;
    application.setPrompts(&prompts);
    OutputCapture capture({QStringLiteral("Memo3")});
    std::unique_ptr<ScriptHost> host;
    try {
        host = std::make_unique<ScriptHost>(PythonLibrary::defaultCandidates(), QStringList(), capture, prompts);
    } catch (const Failure &failure) {
        std::printf("the script host did not start: %s\n", failure.what());
        return 1;
    }

    QTemporaryDir folder;
    QFile weights(folder.filePath(QStringLiteral("yolo11n.pt")));
    weights.open(QIODevice::WriteOnly);
    weights.write(R"({"0": "person", "1": "bicycle", "2": "car"})");
    weights.close();
    const QString picture = folder.filePath(QStringLiteral("photo.jpg"));
    photoLike(4000, 3000).save(picture, "JPEG", 90);
    std::printf("picture: 4000x3000 JPEG, %lld kB\n", static_cast<long long>(QFileInfo(picture).size() / 1024));

    TForm1 form(TForm1::Context{*host, capture, prompts, application.title(), folder.path(),
                                folder.filePath(QStringLiteral("Orvisk.ini")), [] { return QTime::currentTime(); },
                                QLocale::c()});
    form.findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(QStringLiteral(ORVISK_STAND_IN_DIR));
    prompts.picture = picture;
    form.findChild<QPushButton *>(QStringLiteral("Button1"))->click();
    QPushButton *detect = form.findChild<QPushButton *>(QStringLiteral("btnDetect"));
    const QStringList script = ScriptHost::detectionScript();

    // The run as the window starts it, through its one entry point; the
    // script alone beside it, so the rest is what the program adds.
    PictureSource pictures;
    pictures.load(picture);
    const DetectionRequest request{script, picture, QStringLiteral(ORVISK_STAND_IN_DIR),
                                   folder.filePath(QStringLiteral("yolo11n.pt")), QLocale::c()};
    const DetectionProgress progress{[&form](const QString &message) { form.AddLog(message); }, {}};
    for (int count : {10, 100, 1000}) {
        see(picture, count);
        const double click = bestMilliseconds(3, [&] { detect->click(); });
        DetectionOutcome outcome;
        const double run =
            bestMilliseconds(3, [&] { outcome = runDetection(request, *host, capture, pictures, progress); });
        const double scriptTime = bestMilliseconds(3, [&] {
            capture.clear();
            host->executeScript(script, QStringLiteral("<string>"));
        });
        if (outcome.failure) {
            // 11 lines a box: beyond 900 boxes the capture's 10,000 lines lose the document's head.
            std::printf("%4d boxes: click %.0f ms, script %.0f ms: %lld lines printed, the capture keeps %lld: %s\n",
                        count, click, scriptTime, static_cast<long long>(count * 11 + 9),
                        static_cast<long long>(OutputCapture::maxLines), qPrintable(*outcome.failure));
            continue;
        }
        capture.deleteFirstLines(detectionDocumentStart(capture.lines()));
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

    // The log keeps every line (Qt's text document takes about 1.4 kB a
    // line), so the run's own growth is measured with the log cleared too.
    see(picture, 100);
    QToolButton *clear = form.findChild<QToolButton *>(QStringLiteral("SpeedButton1"));
    for (bool clearing : {false, true}) {
        for (int i = 0; i < 5; ++i)
            detect->click();
        clear->click();
        const double before = residentMegabytes();
        for (int i = 0; i < 100; ++i) {
            detect->click();
            if (clearing)
                clear->click();
        }
        const double after = residentMegabytes();
        std::printf("memory: 100 runs of 100 boxes, %s: resident set grew by %.2f MB (%.1f to %.1f MB; goal < 5 MB)\n",
                    clearing ? "log cleared after each" : "log kept (10,200 lines)", after - before, before, after);
    }
    return 0;
}
