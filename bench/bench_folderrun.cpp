// A folder run: per picture beyond the script, decoding, drawing 100 boxes,
// encoding and writing a 12-megapixel JPEG against decoding and encoding it
// alone; the resident set over a run of 200 pictures through the stand-in
// detection package, after the 10th and the 200th; and a step to the next
// 12-megapixel picture of a folder until it is painted, with and without the
// boxes of a folder run. Prints figures; asserts nothing.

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
#include "scripthost/cpython/pythonlibrary.h"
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

#include <malloc.h>

namespace {

QJsonArray boxRows(int count, const QSize &size)
{
    QJsonArray rows;
    for (int i = 0; i < count; ++i) {
        const int w = 60 + (i * 37) % (size.width() / 10), h = 60 + (i * 53) % (size.height() / 10);
        const int x = (i * 7919) % (size.width() - w), y = 20 + (i * 104729) % (size.height() - h - 20);
        rows.append(QJsonArray{x + 0.25, y + 0.5, x + w + 0.75, y + h + 0.5, 0.3 + (i % 70) / 100.0, i % 3});
    }
    return rows;
}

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
    QTemporaryDir folder;
    const QDir dir(folder.path());

    // Decode, draw, encode and write against decode and encode alone.
    const QSize big(4000, 3000);
    const QString photo = dir.filePath(QStringLiteral("photo.jpg"));
    photoLike(big.width(), big.height()).save(photo, "JPEG", 90);
    const QList<TDetectionResult> hundred = records(boxRows(100, big));
    const QString written = dir.filePath(QStringLiteral("photo_detected.jpg"));
    const double alone = medianMilliseconds(5, [&] {
        const Picture picture = loadPicture(photo);
        QBuffer encoded;
        encoded.open(QIODevice::WriteOnly);
        QImageWriter writer(&encoded, "jpeg");
        writer.setQuality(95);
        writer.write(picture.image);
    });
    const double whole = medianMilliseconds(5, [&] {
        const Picture picture = DrawDetections(loadPicture(photo), hundred, QLocale::c());
        savePicture(picture.image, written);
    });
    const Picture decoded = loadPicture(photo);
    const double decode = medianMilliseconds(5, [&] { loadPicture(photo); });
    const double draw = medianMilliseconds(5, [&] { DrawDetections(decoded, hundred, QLocale::c()); });
    const double save = medianMilliseconds(5, [&] { savePicture(decoded.image, written); });
    std::printf("12 MP JPEG, 100 boxes: decode + draw + encode + write %.0f ms, decode + encode alone %.0f ms: "
                "%.2fx (goal <= 1.3); decode %.0f ms, drawing with its copy %.0f ms, encode and write %.0f ms\n",
                whole, alone, whole / alone, decode, draw, save);

    OutputCapture capture({OutputCapture::designLine});
    std::unique_ptr<InterpreterThread> python;
    try {
        python = std::make_unique<InterpreterThread>(cpython::PythonLibrary::defaultCandidates(), QStringList(),
                                                     capture, prompts);
    } catch (const Failure &failure) {
        std::printf("the script host did not start: %s\n", failure.what());
        return 1;
    }
    const QString weights = dir.filePath(QStringLiteral("yolo11n.pt"));
    {
        QFile file(weights);
        file.open(QIODevice::WriteOnly);
        file.write(R"({"0": "person", "1": "bicycle", "2": "car"})");
    }

    // 200 pictures of 1600 x 1200, 100 boxes each.
    {
        const QSize size(1600, 1200);
        dir.mkdir(QStringLiteral("folder"));
        const QDir pictures(dir.filePath(QStringLiteral("folder")));
        const QImage image = photoLike(size.width(), size.height());
        const QJsonArray rows = boxRows(100, size);
        for (int i = 1; i <= 200; ++i) {
            const QString path = pictures.filePath(QStringLiteral("IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0')));
            image.save(path, "JPEG", 90);
            see(path, rows);
        }
        malloc_trim(0);
        const QString output = dir.filePath(QStringLiteral("folder_detected"));
        QDir().mkpath(output);
        Detector detector(*python, capture);
        double tenth = 0, last = 0;
        QString firstFailure;
        QElapsedTimer timer;
        timer.start();
        FolderOutcome outcome;
        QEventLoop loop;
        detector.runFolder(
            {{detectionScript(), QString(), QStringLiteral(ORVISK_STAND_IN_DIR), weights, QLocale::c(), false, 0.25},
             folderPictures(pictures.path()),
             output},
            {[&](const QString &line) {
                 if (firstFailure.isEmpty() && line.contains(QStringLiteral("エラー")))
                     firstFailure = line;
             },
             [](const QString &) {},
             {},
             [&](qsizetype done) {
                 if (done == 10)
                     tenth = residentMegabytes();
                 if (done == 200)
                     last = residentMegabytes();
             }},
            [&](FolderOutcome back) {
                outcome = std::move(back);
                loop.quit();
            });
        loop.exec();
        std::printf("folder of 200 JPEGs of 1600x1200, 100 boxes each: %.0f ms a picture with the stand-in's "
                    "script, %lld failed%s; resident set after the 10th %.0f MB, after the 200th %.0f MB: "
                    "+%.1f MB (goal <= 20)\n",
                    double(timer.elapsed()) / 200, static_cast<long long>(outcome.failed),
                    firstFailure.isEmpty() ? "" : qPrintable(QStringLiteral(" (") + firstFailure + u')'), tenth, last,
                    last - tenth);
    }

    // A step to the next 12-megapixel picture, painted.
    {
        dir.mkdir(QStringLiteral("steps"));
        const QDir steps(dir.filePath(QStringLiteral("steps")));
        for (const char *name : {"a.jpg", "b.jpg"})
            QFile::copy(photo, steps.filePath(QString::fromLatin1(name)));
        Detector windowDetector(*python, capture);
        TForm1 form(TForm1::Context{windowDetector, prompts, application.title(), folder.path(),
                                    dir.filePath(QStringLiteral("Orvisk.ini")), [] { return QTime::currentTime(); },
                                    QLocale::c()});
        form.findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(QStringLiteral(ORVISK_STAND_IN_DIR));
        form.resize(1280, 860);
        form.show();
        prompts.picture = steps.filePath(QStringLiteral("a.jpg"));
        form.findChild<QPushButton *>(QStringLiteral("Button1"))->click();
        QCoreApplication::processEvents();
        QAction *next = form.findChild<QAction *>(QStringLiteral("nextPicture1"));
        QAction *previous = form.findChild<QAction *>(QStringLiteral("previousPicture1"));
        bool forward = true;
        const auto step = [&] {
            (forward ? next : previous)->trigger();
            forward = !forward;
            form.repaint();
            QCoreApplication::processEvents();
        };
        const double plain = medianMilliseconds(9, step);
        std::printf("step to the next 12 MP picture, painted: %.0f ms (goal <= 150)\n", plain);
    }
    return 0;
}
