// A folder run: per picture beyond the script, decoding, drawing 100 boxes,
// encoding and writing a 12-megapixel JPEG against decoding and encoding it
// alone; runs of 500 and of 5,000 pictures of 1600 x 1200 through the
// stand-in detection package, the time a picture beyond the script over the
// first and the last 50 against decoding and encoding one, and the resident
// set from the 10th picture to the last; and a step to the next 12-megapixel
// picture of a folder until it is painted. Prints figures with the load
// average; asserts nothing.

#include "app/Unit1.h"
#include "app/application.h"
#include "benchhost.h"
#include "benchsupport.h"
#include "common/failure.h"
#include "detection/drawdetections.h"
#include "detectionrun/detectionrun.h"
#include "detectionrun/detector.h"
#include "detectionrun/folderrun.h"
#include "picture/folderpictures.h"
#include "picture/picture.h"
#include "picture/picturesource.h"
#include "picture/rastermemory.h"
#include "picture/savepicture.h"
#include "scripthost/outputcapture.h"

#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

#include <malloc.h>
#include <unistd.h>

namespace {

// Builds `count` rows of left, top, right, bottom, confidence and class number, the same on every
// run. Row 1 for 1600 x 1200: w = 60 + 37 = 97, h = 60 + 53 = 113, x = 7919 % 1503 = 404, y = 20 +
// 104729 % 1067 = 183, giving 404.25, 183.5, 501.75, 296.5, 0.31, 1. The remainders keep each box
// inside the picture. Both sides must be at least 10, or the remainder divides by zero, and i *
// 104729 fits an int only up to about i = 20,500.
QJsonArray boxRows(int count, const QSize &size)
{
    QJsonArray rows;
    for (int i = 0; i < count; ++i) {
        const int w = 60 + (i * 37) % (size.width() / 10), h = 60 + (i * 53) % (size.height() / 10);
        const int x = (i * 7919) % (size.width() - w), y = 20 + (i * 104729) % (size.height() - h - 20);
        // Confidences run from 0.30 to 0.99, so each row stays above the threshold of 0.25 that
        // main passes to the script and to the folder run.
        rows.append(QJsonArray{x + 0.25, y + 0.5, x + w + 0.75, y + h + 0.5, 0.3 + (i % 70) / 100.0, i % 3});
    }
    return rows;
}

// Turns rows from boxRows into what DrawDetections takes, for timing the drawing without the
// interpreter. Fractions are cut off, not rounded: 501.75 becomes 501. Each record gets the same
// name, whatever its class number.
QList<TDetectionResult> records(const QJsonArray &rows)
{
    QList<TDetectionResult> results;
    for (const auto &row : rows) {
        TDetectionResult result;
        result.Confidence = row[4].toDouble();
        result.ClassID = row[5].toInt();
        result.ClassName = QStringLiteral("person");
        result.Rect = {int(row[0].toDouble()), int(row[1].toDouble()), int(row[2].toDouble()), int(row[3].toDouble())};
        results.append(result);
    }
    return results;
}

// Puts the rows in a file beside the picture, its name made by appending to the whole picture
// name: source.jpg gets source.jpg.boxes.json. The folder loop in main links these files under the
// same suffix, so a change here has to be made there too.
void see(const QString &picture, const QJsonArray &rows)
{
    QFile fixture(picture + QStringLiteral(".boxes.json"));
    fixture.open(QIODevice::WriteOnly | QIODevice::Truncate);
    fixture.write(QJsonDocument(QJsonObject{{"boxes", rows}, {"quiet", true}}).toJson(QJsonDocument::Compact));
}

} // namespace

int main(int argc, char **argv)
{
    offscreenUnlessChosen();
    keepPictureSizedBlocks();
    OrviskApplication application(argc, argv);
    SilentPrompts prompts;
    application.setPrompts(&prompts);
    // Holds all that the run writes, settings file included, and is deleted with its contents when
    // it goes out of scope. The interpreter and the detectors are declared later and so are
    // destroyed first.
    QTemporaryDir folder;
    const QDir dir(folder.path());

    // Decode, draw, encode and write against decode and encode alone.
    const QSize big(4000, 3000);
    const QString photo = dir.filePath(QStringLiteral("photo.jpg"));
    photoLike(big.width(), big.height()).save(photo, "JPEG", 90);
    const QList<TDetectionResult> hundred = records(boxRows(100, big));
    const QString written = dir.filePath(QStringLiteral("photo_detected.jpg"));
    // The yardstick encodes into memory, so unlike the measurement after it, it has no file
    // writing in it.
    const double alone = medianMilliseconds(5, [&] {
        const Picture picture = loadPicture(photo);
        QBuffer encoded;
        encoded.open(QIODevice::WriteOnly);
        QImageWriter writer(&encoded, "jpeg");
        writer.setQuality(95);
        writer.write(picture.image);
    });
    // The loaded picture is passed as a temporary, which lets the drawing work in place.
    const double whole = medianMilliseconds(5, [&] {
        const Picture picture = DrawDetections(loadPicture(photo), hundred, QLocale::c());
        savePicture(picture.image, written);
    });
    const Picture decoded = loadPicture(photo);
    const double decode = medianMilliseconds(5, [&] { loadPicture(photo); });
    // Here the picture is a const object kept for the next calls, so the drawing has to copy it
    // first. The three separate times can therefore add up to more than the whole.
    const double draw = medianMilliseconds(5, [&] { DrawDetections(decoded, hundred, QLocale::c()); });
    const double save = medianMilliseconds(5, [&] { savePicture(decoded.image, written); });
    std::printf("12 MP JPEG, 100 boxes: decode + draw + encode + write %.0f ms, decode + encode alone %.0f ms: "
                "%.2fx (goal <= 1.3); decode %.0f ms, drawing with its copy %.0f ms, encode and write %.0f ms\n",
                whole, alone, whole / alone, decode, draw, save);

    OutputCapture capture({OutputCapture::designLine});
    const std::unique_ptr<InterpreterThread> python = startInterpreter(capture, prompts);
    if (!python)
        return 1;
    // This model file is just a JSON map from class number to name. Its keys 0 to 2 cover the i %
    // 3 that boxRows hands out.
    const QString weights = dir.filePath(QStringLiteral("yolo11n.pt"));
    {
        QFile file(weights);
        file.open(QIODevice::WriteOnly);
        file.write(R"({"0": "person", "1": "bicycle", "2": "car"})");
    }

    // Folder runs of 500 and of 5,000 pictures of 1600 x 1200, 100 boxes
    // each: the time a picture beyond the script, over the first 50 and the
    // last 50, against decoding and encoding such a picture; the resident set
    // from the 10th picture to the last.
    const QSize size(1600, 1200);
    const QString source = dir.filePath(QStringLiteral("source.jpg"));
    photoLike(size.width(), size.height()).save(source, "JPEG", 90);
    see(source, boxRows(100, size));
    // The divisor for both folder runs below, measured at their picture size.
    const double decodeAndEncode = medianMilliseconds(7, [&] {
        const Picture picture = loadPicture(source);
        QBuffer encoded;
        encoded.open(QIODevice::WriteOnly);
        QImageWriter writer(&encoded, "jpeg");
        writer.setQuality(95);
        writer.write(picture.image);
    });
    // The script alone on such a picture, its model kept as in a run.
    const QStringList script = detectionScript();
    const auto runScript = [&] {
        onInterpreter(*python, [&](ScriptHost &host) {
            host.setVariable(ScriptHost::Variable::Path, QStringLiteral(ORVISK_STAND_IN_DIR));
            host.setVariable(ScriptHost::Variable::Image, source);
            host.setVariable(ScriptHost::Variable::Model, weights);
            host.setVariable(ScriptHost::Variable::Threshold, 0.25);
            // Drops the output of the call before, so that it does not pile up over the repeated
            // runs.
            capture.clear();
            host.executeScript(script, QStringLiteral("<string>"));
        });
    };
    // One run outside the timing, so that loading the model does not count in the median.
    runScript();
    const double scriptAlone = medianMilliseconds(15, runScript);
    std::printf("1600x1200 JPEG: decode + encode %.1f ms; the stand-in's script on it, 100 boxes, %.1f ms\n",
                decodeAndEncode, scriptAlone);

    for (const int count : {500, 5000}) {
        const QString name = QStringLiteral("folder%1").arg(count);
        dir.mkdir(name);
        const QDir pictures(dir.filePath(name));
        // Links to one file: the run decodes each as a file of its own.
        for (int i = 1; i <= count; ++i) {
            // Five digits with leading zeros, as in IMG_00007.jpg, make name order equal number
            // order. Hard links work only within one file system, which holds here because source
            // and links share the temporary folder.
            const QString path = pictures.filePath(QStringLiteral("IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0')));
            ::link(QFile::encodeName(source).constData(), QFile::encodeName(path).constData());
            ::link(QFile::encodeName(source + QStringLiteral(".boxes.json")).constData(),
                   QFile::encodeName(path + QStringLiteral(".boxes.json")).constData());
        }
        // Gives freed heap memory back to the system, so that what earlier steps left behind
        // weighs less in this run's resident set.
        malloc_trim(0);
        const QString output = dir.filePath(name + QStringLiteral("_detected"));
        QDir().mkpath(output);
        Detector detector(*python, capture);
        double tenth = 0, last = 0;
        // Slot 0 stays 0 and stands for the start; the extra slot makes doneAt[count] valid.
        std::vector<qint64> doneAt(size_t(count) + 1, 0); // nanoseconds from the start, by pictures done
        QString firstFailure;
        QElapsedTimer timer;
        FolderOutcome outcome;
        QEventLoop loop;
        timer.start();
        detector.runFolder(
            {{script, QString(), QStringLiteral(ORVISK_STAND_IN_DIR), weights, QLocale::c(), false, 0.25},
             folderPictures(pictures.path()),
             output},
            {[&](const QString &line) {
                 // Keeps only the first line containing the Japanese word for error, to be printed
                 // with the figures.
                 if (firstFailure.isEmpty() && line.contains(QStringLiteral("エラー")))
                     firstFailure = line;
             },
             [](const QString &) {},
             {},
             [&](qsizetype done) {
                 doneAt[size_t(done)] = timer.nsecsElapsed();
                 if (done == 10)
                     tenth = residentMegabytes();
                 if (done == count)
                     last = residentMegabytes();
             }},
            [&](FolderOutcome back) {
                // Ends the wait below. The loop must already be running when this arrives, because
                // quitting a loop before exec has no effect and exec would then not return.
                outcome = std::move(back);
                loop.quit();
            });
        loop.exec();
        // Nanoseconds between two marks become milliseconds a picture, less the script, as a
        // multiple of decode and encode. With 5e9 ns over 50 pictures, a script of 40 ms and a
        // yardstick of 50 ms: (100 - 40) / 50 = 1.2.
        const auto beyondTheScript = [&](int from, int to) {
            const double perPicture = double(doneAt[size_t(to)] - doneAt[size_t(from)]) / 1e6 / (to - from);
            return (perPicture - scriptAlone) / decodeAndEncode;
        };
        // Counting from mark 1 leaves out the first picture, which also carries the start of the
        // run; the span covers pictures 2 to 51. For 500 the last span is 451 to 500.
        const double first = beyondTheScript(1, 51), lastFifty = beyondTheScript(count - 50, count);
        std::printf("folder of %d: %.0f ms a picture, %lld failed%s; a picture beyond the script %.2fx decode + "
                    "encode over the first 50, %.2fx over the last 50 (goal <= 1.3); resident set after the 10th "
                    "%.0f MB, after the last %.0f MB: %+.1f MB (goal <= 20); load average %s\n",
                    count, double(timer.elapsed()) / count, static_cast<long long>(outcome.failed),
                    firstFailure.isEmpty() ? "" : qPrintable(QStringLiteral(" (") + firstFailure + u')'), first,
                    lastFifty, tenth, last, last - tenth, qPrintable(loadAverage()));
        QDir(output).removeRecursively();
        // Removes only the links; the source picture and its boxes remain for the next count.
        QDir(pictures.path()).removeRecursively();
    }

    // A step to the next 12-megapixel picture, painted.
    {
        dir.mkdir(QStringLiteral("steps"));
        const QDir steps(dir.filePath(QStringLiteral("steps")));
        for (const char *name : {"a.jpg", "b.jpg"})
            QFile::copy(photo, steps.filePath(QString::fromLatin1(name)));
        // Declared before the form that is given it, so it is destroyed after the form.
        Detector windowDetector(*python, capture);
        TForm1 form(TForm1::Context{windowDetector, prompts, application.title(), folder.path(),
                                    dir.filePath(QStringLiteral("Orvisk.ini")), [] { return QTime::currentTime(); },
                                    QLocale::c()});
        form.findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(QStringLiteral(ORVISK_STAND_IN_DIR));
        form.resize(1280, 860);
        form.show();
        // Has to be set before the click, which opens the picture named here.
        prompts.picture = steps.filePath(QStringLiteral("a.jpg"));
        form.findChild<QPushButton *>(QStringLiteral("Button1"))->click();
        // Waits for the loader's remaining work too, not just for the picture shown, so that it
        // does not run into a timed step. It polls in short turns instead of blocking, since the
        // loader may fall idle without an event to wake the loop.
        const auto settle = [&] {
            while (form.pictureLoading() || !windowDetector.pictures().idle())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QCoreApplication::processEvents();
        };
        settle();
        QAction *next = form.findChild<QAction *>(QStringLiteral("nextPicture1"));
        QAction *previous = form.findChild<QAction *>(QStringLiteral("previousPicture1"));
        bool forward = true;
        // Goes to and fro between a.jpg and b.jpg, because the folder has just these two and a
        // second step forward would have no picture to go to.
        const auto step = [&] {
            (forward ? next : previous)->trigger();
            forward = !forward;
            while (form.pictureLoading())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            // Paints at once instead of queuing an update, so the painting falls within the
            // measured time.
            form.repaint();
        };
        const double plain = medianMilliseconds(9, step, settle);
        std::printf("step to the next 12 MP picture, painted: %.0f ms (goal <= 150)\n", plain);
    }
    return 0;
}
