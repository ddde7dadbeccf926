// A detection run through the detector: the embedded interpreter, the
// detection script and the stand-in detection package, whose fixture beside
// each picture states what the model sees. What the window makes of a run is
// tested with the window.

#include "common/failure.h"
#include "detection/resultexport.h"
#include "detectionrun/detectionrun.h"
#include "detectionrun/detector.h"
#include "detectionrun/folderrun.h"
#include "detectionrun/scriptdetection.h"
#include "exifjpeg.h"
#include "filesizelimit.h"
#include "hosttest.h"
#include "picture/folderpictures.h"
#include "standin.h"
#include "testpaths.h"

#include <QDir>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <utility>

namespace {

// The kinds of the detection package's standard model, in its order.
const QStringList cocoKinds{
    u"person"_qs,        u"bicycle"_qs,      u"car"_qs,
    u"motorcycle"_qs,    u"airplane"_qs,     u"bus"_qs,
    u"train"_qs,         u"truck"_qs,        u"boat"_qs,
    u"traffic light"_qs, u"fire hydrant"_qs, u"stop sign"_qs,
    u"parking meter"_qs, u"bench"_qs,        u"bird"_qs,
    u"cat"_qs,           u"dog"_qs,          u"horse"_qs,
    u"sheep"_qs,         u"cow"_qs,          u"elephant"_qs,
    u"bear"_qs,          u"zebra"_qs,        u"giraffe"_qs,
    u"backpack"_qs,      u"umbrella"_qs,     u"handbag"_qs,
    u"tie"_qs,           u"suitcase"_qs,     u"frisbee"_qs,
    u"skis"_qs,          u"snowboard"_qs,    u"sports ball"_qs,
    u"kite"_qs,          u"baseball bat"_qs, u"baseball glove"_qs,
    u"skateboard"_qs,    u"surfboard"_qs,    u"tennis racket"_qs,
    u"bottle"_qs,        u"wine glass"_qs,   u"cup"_qs,
    u"fork"_qs,          u"knife"_qs,        u"spoon"_qs,
    u"bowl"_qs,          u"banana"_qs,       u"apple"_qs,
    u"sandwich"_qs,      u"orange"_qs,       u"broccoli"_qs,
    u"carrot"_qs,        u"hot dog"_qs,      u"pizza"_qs,
    u"donut"_qs,         u"cake"_qs,         u"chair"_qs,
    u"couch"_qs,         u"potted plant"_qs, u"bed"_qs,
    u"dining table"_qs,  u"toilet"_qs,       u"tv"_qs,
    u"laptop"_qs,        u"mouse"_qs,        u"remote"_qs,
    u"keyboard"_qs,      u"cell phone"_qs,   u"microwave"_qs,
    u"oven"_qs,          u"toaster"_qs,      u"sink"_qs,
    u"refrigerator"_qs,  u"book"_qs,         u"clock"_qs,
    u"vase"_qs,          u"scissors"_qs,     u"teddy bear"_qs,
    u"hair drier"_qs,    u"toothbrush"_qs,
};

// A message a run may leave, or this where it leaves none.
const QString none = QStringLiteral("<none>");

QString orNone(const std::optional<QString> &message)
{
    return message.value_or(none);
}

// What a run reported, as it reported it.
struct RecordingProgress
{
    QStringList log; // every log line, record lines included, in order
    QList<std::pair<qsizetype, QString>> records;
    QStringList statuses;
    // How many lines were logged when the script was about to start; -1: never.
    qsizetype linesBeforeScript = -1;

    DetectionProgress progress()
    {
        return {[this](const QString &message) { log << message; }, [this] { linesBeforeScript = log.size(); },
                [this](qsizetype index, const QString &line) {
                    records.append({index, line});
                    log << line;
                },
                [this](const QString &status) { statuses << status; }};
    }
};

// What a folder run reported; `onStatus` sees each status line as it
// comes, `cancelled` is asked between pictures where the run is driven here.
struct FolderRecording
{
    QStringList log;
    QStringList statuses;
    std::function<void(const QString &)> onStatus;
    std::function<bool()> cancelled;

    FolderProgress progress()
    {
        return {[this](const QString &message) { log << message; },
                [this](const QString &status) {
                    statuses << status;
                    if (onStatus)
                        onStatus(status);
                },
                cancelled};
    }
};

// Until `done` holds, this thread's events handled meanwhile; false when it
// never did.
template <typename Done>
bool waitFor(Done done)
{
    return QTest::qWaitFor(done, 120000);
}

} // namespace

class TestDetectionRun : public HostTest
{
    Q_OBJECT

private:
    // What the window asks of a run on `picture` with the default model.
    DetectionRequest requestFor(const QString &picture, const QLocale &locale = QLocale::c()) const
    {
        return {detectionScript(),
                picture,
                standIn,
                programFolder->filePath(QStringLiteral("yolo11n.pt")),
                locale,
                false,
                0.25};
    }

    // The request of a run with the model the user chose.
    DetectionRequest requestWithModel(const QString &picture, const QString &model) const
    {
        DetectionRequest request = requestFor(picture);
        request.modelPath = model;
        request.modelChosen = true;
        return request;
    }

    // The run handed to the interpreter's thread, once it has come back.
    DetectionOutcome detect(const DetectionRequest &request, RecordingProgress &run)
    {
        std::optional<DetectionOutcome> outcome;
        detector->detect(request, run.progress(), [&outcome](DetectionOutcome back) { outcome = std::move(back); });
        if (!waitFor([&outcome] { return outcome.has_value(); })) {
            DetectionOutcome none;
            none.failure = QStringLiteral("<the run did not come back>");
            return none;
        }
        return std::move(*outcome);
    }

    // The picture of `path` as the window is given it, decoded off this
    // thread, once it has come: what a run on it then starts from.
    Picture shownPicture(const QString &path)
    {
        std::optional<Picture> shown;
        detector->pictures().show(
            path, PictureScreen{{594, 697}, 1}, [&shown](const DecodedPicture &decoded) { shown = decoded.picture; },
            [&shown](const QString &) { shown = Picture(); });
        if (!waitFor([&shown] { return shown.has_value(); }))
            return {};
        return *shown;
    }

    // The folder run handed to the interpreter's thread, once it has come back.
    FolderOutcome runFolder(const FolderRequest &request, FolderRecording &run)
    {
        std::optional<FolderOutcome> outcome;
        detector->runFolder(request, run.progress(), [&outcome](FolderOutcome back) { outcome = std::move(back); });
        if (!waitFor([&outcome] { return outcome.has_value(); })) {
            FolderOutcome none;
            none.failure = QStringLiteral("<the run did not come back>");
            return none;
        }
        return std::move(*outcome);
    }

    // The folder run as the interpreter's thread does it, driven from here:
    // its calls come on that thread, while this one waits.
    FolderOutcome runFolderThere(const FolderRequest &request, FolderRecording &run)
    {
        FolderOutcome outcome;
        host->call([&](ScriptHost &interpreter) {
            ScriptDetection detection(interpreter, *capture, [](const QString &path) { return loadPicture(path); });
            outcome = ::runFolder(request, detection, run.progress());
        });
        return outcome;
    }

    // Each model the stand-in loads from now on is a line of the returned file.
    QString countModelLoads()
    {
        const QString loads = pictures->filePath(QStringLiteral("loads.txt"));
        host->executeScript({QStringLiteral("import os"), QStringLiteral("globals().pop('kept_model', None)"),
                             QStringLiteral("os.environ['ORVISK_STAND_IN_LOADS'] = %1").arg(pythonText(loads))},
                            QStringLiteral("<test>"));
        return loads;
    }

    static int linesOf(const QString &path) { return int(fileContent(path).count('\n')); }

    QString pictureWith(const QString &name, const QList<Box> &boxes, const QStringList &before = {},
                        QSize size = {200, 150})
    {
        return ::pictureWith(*pictures, name, boxes, before, size);
    }

    std::unique_ptr<FixtureFolder> programFolder; // holds the default model
    std::unique_ptr<FixtureFolder> pictures;
    std::unique_ptr<Detector> detector;
    std::atomic<int> decodedPictures = 0; // by the detector's picture loading, on either thread

private slots:
    void init()
    {
        programFolder = std::make_unique<FixtureFolder>();
        pictures = std::make_unique<FixtureFolder>();
        writeStandInWeights(*programFolder);
        decodedPictures = 0;
        detector =
            std::make_unique<Detector>(*python, *capture, [this](const QString &path, const std::atomic<bool> &stop) {
                ++decodedPictures;
                return loadPicture(path, stop);
            });
    }

    void cleanup()
    {
        host->executeScript(
            {QStringLiteral("import os"), QStringLiteral("os.environ.pop('ORVISK_STAND_IN_LOADS', None)")},
            QStringLiteral("<test>"));
        detector.reset();
        pictures.reset();
        programFolder.reset();
    }

    // Where the detection document starts among the lines the script printed.
    void documentStartsAtTheLastBraceLine_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<qsizetype>("start");

        const QStringList document{"{", "  \"success\": true,", "  \"detections\": [],", "  \"count\": 0", "}"};
        const QStringList perCall{"", "image 1/1 /p/a.png: 480x640 (no detections), 31.0ms",
                                  "Speed: 0.5ms preprocess, 31.0ms inference, 0.3ms postprocess per image at "
                                  "shape (1, 3, 480, 640)"};
        QTest::newRow("the package's three lines") << perCall + document << qsizetype(3);
        QTest::newRow("nothing before") << document << qsizetype(0);
        QTest::newRow("a settings notice first")
            << QStringList{"Creating new Ultralytics Settings v0.0.6 file ✅ ", "View ...", "Update ..."} + perCall
                   + document
            << qsizetype(6);
        QTest::newRow("a summary line cut in two")
            << QStringList{"", QString(257, u'x'), "y, 12.0ms", "Speed: ..."} + document << qsizetype(4);
        QTest::newRow("a brace line of the package's own before the document")
            << QStringList{"{", "noise"} + perCall + document << qsizetype(5);
        QTest::newRow("an indented brace is nested, not the start")
            << document.mid(0, 2) + QStringList{"  {", "    \"bbox\": ["} << qsizetype(0);
        QTest::newRow("a brace with blanks is not the line")
            << QStringList{"a", "b", "c", "{ ", " {", "{}"} << qsizetype(3);
        QTest::newRow("no brace line: three go") << QStringList{"a", "b", "c", "d", "e"} << qsizetype(3);
        QTest::newRow("no brace line, fewer than three") << QStringList{"a", "b"} << qsizetype(2);
        QTest::newRow("nothing printed") << QStringList() << qsizetype(0);
        QTest::newRow("a traceback after the package's lines")
            << perCall + QStringList{"Traceback (most recent call last):", "NameError: name 'x' is not defined"}
            << qsizetype(3);
    }

    void documentStartsAtTheLastBraceLine()
    {
        QFETCH(QStringList, lines);
        QFETCH(qsizetype, start);
        // As the capture gives them: each line followed by CR LF.
        const QString text = lines.isEmpty() ? QString() : lines.join(u"\r\n"_qs) + u"\r\n"_qs;
        QCOMPARE(detectionDocumentStart(text), start);
    }

    // Only a missing detection package or numpy gets the line about Module Path.
    void missingPackageHint_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("hint");
        const QString python = QStringLiteral("Python 3.12.1 (/home/ユーザー/yolo venv)");
        const auto hint = [&python](const char *package) {
            return QStringLiteral("%1 で %2 を探しましたが、見つかりませんでした。%2 の入った site-packages "
                                  "フォルダーを Module Path に入力すると、そこから読み込みます")
                .arg(python, QLatin1StringView(package));
        };
        QTest::newRow("ultralytics") << "ModuleNotFoundError: No module named 'ultralytics'" << hint("ultralytics");
        QTest::newRow("numpy") << "ModuleNotFoundError: No module named 'numpy'" << hint("numpy");
        QTest::newRow("a part of the package")
            << "ModuleNotFoundError: No module named 'ultralytics.models'" << QString();
        QTest::newRow("what the package needs") << "ModuleNotFoundError: No module named 'torch'" << QString();
        QTest::newRow("a broken numpy") << "ImportError: No module named 'numpy' here, or something" << QString();
        QTest::newRow("the parser's failure") << u"YOLO検出エラー: JSON の解析に失敗しました"_qs << QString();
    }

    void missingPackageHint()
    {
        QFETCH(QString, failure);
        QFETCH(QString, hint);
        const std::optional<QString> line =
            ::missingPackageHint(failure, QStringLiteral("Python 3.12.1 (/home/ユーザー/yolo venv)"));
        QCOMPARE(line.value_or(QString()), hint);
        QCOMPARE(line.has_value(), !hint.isEmpty());
    }

    void missingPackageIsReported()
    {
        forgetStandIn(*host);
        DetectionRequest request = requestFor(pictureWith(QStringLiteral("cat.png"), {}));
        request.modulePath = programFolder->path();
        RecordingProgress run;
        const DetectionOutcome outcome = detect(request, run);
        const QString message = QStringLiteral("ModuleNotFoundError: No module named 'ultralytics'");
        const QString hint = host->pythonName()
                             + u" で ultralytics を探しましたが、見つかりませんでした。ultralytics の入った "
                               "site-packages フォルダーを Module Path に入力すると、そこから読み込みます"_qs;
        // The error line, then which Python looked and where the package can be named.
        QCOMPARE(run.log, (QStringList{u"YOLO検出を開始..."_qs, u"エラー: "_qs + message, hint}));
        QCOMPARE(orNone(outcome.failure), message);
        QCOMPARE(orNone(outcome.hint), hint);
        QVERIFY(!outcome.picture);
        QVERIFY(!outcome.results);
        // The traceback is in the capture.
        QCOMPARE(capture->lines().constLast(), message);
    }

    // The user's own model, of other kinds than the default's, in a folder
    // of the user's: the log names its kinds only, and the default model
    // (here none at all) plays no part.
    void chosenModelOfOtherKinds()
    {
        QFile::remove(programFolder->filePath(QStringLiteral("yolo11n.pt")));
        QVERIFY(QDir().mkpath(pictures->filePath(QStringLiteral("my models"))));
        const QString model = pictures->write(QStringLiteral("my models/best kitten.pt"),
                                              R"({"0": "kitten", "1": "子猫の母", "2": "ball of wool"})");
        const QString path =
            pictureWith(QStringLiteral("kittens.png"),
                        {{10, 10, 60, 60, 0.9, 0}, {70, 20, 150, 100, 0.8, 1}, {5, 90, 40, 140, 0.7, 2}});
        RecordingProgress run;
        const DetectionOutcome outcome = detect(requestWithModel(path, model), run);
        QCOMPARE(run.log, (QStringList{u"YOLO検出を開始..."_qs, u"3個のオブジェクトを検出しました"_qs,
                                       u"[1] kitten (信頼度: 90.00%) - 座標: (10, 10, 60, 60)"_qs,
                                       u"[2] 子猫の母 (信頼度: 80.00%) - 座標: (70, 20, 150, 100)"_qs,
                                       u"[3] ball of wool (信頼度: 70.00%) - 座標: (5, 90, 40, 140)"_qs}));
        QCOMPARE(orNone(outcome.failure), none);
        QCOMPARE(orNone(outcome.hint), none);
        QCOMPARE(outcome.picture->image.pixel(10, 30), outlineColour);
        QCOMPARE(outcome.results->model, QFileInfo(model).absoluteFilePath());
        QVERIFY(!QFile::exists(programFolder->filePath(QStringLiteral("yolo11n.pt"))));
    }

    // A model of each task the detection package knows shows what it
    // found: the count and record lines as a detection model's, what the
    // task adds on each, a classifier's classes after them, and all of it
    // drawn into the picture's pixels. No line about what the model cannot do.
    void everyKindOfModel_data()
    {
        QTest::addColumn<QString>("task");
        QTest::addColumn<QJsonObject>("names");
        QTest::addColumn<QJsonObject>("seen");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<qsizetype>("records"); // the lines that point at what is drawn
        QTest::addColumn<QList<QPoint>>("lime");
        QTest::addColumn<QList<QPoint>>("tinted");
        QTest::addColumn<QList<QPoint>>("untouched");

        const QJsonObject person{{"0", "person"}};
        QTest::newRow("segmentation")
            << "segment" << person << seenOutline()
            << QStringList{u"1個のオブジェクトを検出しました"_qs,
                           u"[1] person (信頼度: 90.00%) - 座標: (20, 30, 120, 130) - 輪郭: 3 点"_qs}
            << qsizetype(1)
            // The triangle's slanted edge, the box's top edge.
            << QList<QPoint>{{45, 80}, {95, 80}, {100, 30}}  // Inside the triangle, near its tip and its base.
            << QList<QPoint>{{70, 50}, {70, 120}, {30, 124}} // Inside the box beside the triangle.
            << QList<QPoint>{{28, 45}, {112, 45}};
        QTest::newRow("pose") << "pose" << person << seenPose()
                              << QStringList{u"1個のオブジェクトを検出しました"_qs,
                                             u"[1] person (信頼度: 90.00%) - 座標: (40, 20, 160, 140) - 関節: 17 点"_qs}
                              << qsizetype(1)
                              // The nose's dot and beside its centre, the shoulders' line, the shin's.
                              << QList<QPoint>{{100, 40}, {102, 40}, {97, 41}, {100, 60}, {110, 130}}
                              << QList<QPoint>{} // The unsure wrist, the forearm that would lead to it, the belly.
                              << QList<QPoint>{{65, 100}, {67, 92}, {100, 85}};
        QTest::newRow("oriented boxes")
            << "obb" << QJsonObject{{"0", "ship"}} << seenRotated()
            << QStringList{u"1個のオブジェクトを検出しました"_qs,
                           u"[1] ship (信頼度: 90.00%) - 回転枠: (100, 20, 150, 70, 100, 120, 50, 70)"_qs}
            << qsizetype(1)
            // The middle of each edge; the label hangs at the top corner.
            << QList<QPoint>{{125, 45}, {125, 95}, {75, 95}, {75, 45}, {101, 5}}
            << QList<QPoint>{} // Inside; the upright box's corners, which are not drawn.
            << QList<QPoint>{{100, 70}, {51, 21}, {148, 118}, {51, 118}};
        QTest::newRow("classification") << "classify"
                                        << QJsonObject{{"0", "tabby"}, {"1", "tiger cat"}, {"2", "Egyptian cat"}}
                                        << seenClasses()
                                        << QStringList{u"0個のオブジェクトを検出しました"_qs,
                                                       u"分類結果: 上位 3 クラス"_qs, u"[1] tabby (信頼度: 80.00%)"_qs,
                                                       u"[2] tiger cat (信頼度: 15.00%)"_qs,
                                                       u"[3] Egyptian cat (信頼度: 5.00%)"_qs}
                                        << qsizetype(3)
                                        // The three lines' bands at the top-left.
                                        << QList<QPoint>{{0, 0}, {1, 19}, {1, 20}, {1, 39}, {1, 40}, {1, 59}}
                                        << QList<QPoint>{} << QList<QPoint>{{1, 60}, {150, 5}, {100, 100}};
    }

    void everyKindOfModel()
    {
        QFETCH(QString, task);
        QFETCH(QJsonObject, names);
        QFETCH(QJsonObject, seen);
        QFETCH(QStringList, log);
        QFETCH(qsizetype, records);
        QFETCH(QList<QPoint>, lime);
        QFETCH(QList<QPoint>, tinted);
        QFETCH(QList<QPoint>, untouched);

        const QString path = pictureWith(QStringLiteral("seen.png"), {});
        writeSeen(path, seen);
        const QString model = pictures->write(QStringLiteral("best-%1.pt").arg(task), weightsOf(task, names));
        RecordingProgress run;
        const DetectionOutcome outcome = detect(requestWithModel(path, model), run);
        QCOMPARE(run.log, QStringList{u"YOLO検出を開始..."_qs} + log);
        QCOMPARE(run.records.size(), records);
        QCOMPARE(run.records.constLast().second, log.constLast());
        QCOMPARE(orNone(outcome.failure), none);
        QCOMPARE(orNone(outcome.hint), none);
        QCOMPARE(capture->lines().value(0), QStringLiteral("{"));
        QCOMPARE(taskName(outcome.results->task), task);

        const QImage image = outcome.picture->image;
        for (const QPoint &point : lime)
            QVERIFY2(image.pixel(point) == outlineColour,
                     qPrintable(u"(%1, %2) is #%3"_qs.arg(point.x()).arg(point.y()).arg(image.pixel(point), 8, 16)));
        for (const QPoint &point : tinted)
            QVERIFY2(nearColour(image.pixel(point), tintedGrey),
                     qPrintable(u"(%1, %2) is #%3"_qs.arg(point.x()).arg(point.y()).arg(image.pixel(point), 8, 16)));
        for (const QPoint &point : untouched)
            QVERIFY2(image.pixel(point) == grey,
                     qPrintable(u"(%1, %2) is #%3"_qs.arg(point.x()).arg(point.y()).arg(image.pixel(point), 8, 16)));
    }

    // The document of 1,000 boxes, 11,009 lines, reaches the parser whole.
    void thousandBoxesReachTheParser()
    {
        QList<Box> boxes;
        for (int i = 0; i < 1000; ++i) {
            const int left = i % 40 * 5, top = i / 40 * 5; // 40 a row
            boxes.append({double(left), double(top), double(left + 4), double(top + 4), 0.5, 16});
        }
        RecordingProgress run;
        const DetectionOutcome outcome = detect(requestFor(pictureWith(QStringLiteral("flock.png"), boxes)), run);
        QCOMPARE(orNone(outcome.failure), none);
        QCOMPARE(run.log.size(), 2 + 1000);
        QCOMPARE(run.log[1], u"1000個のオブジェクトを検出しました"_qs);
        QCOMPARE(run.log.last(), u"[1000] dog (信頼度: 50.00%) - 座標: (195, 120, 199, 124)"_qs);
    }

    // A failing run says why and no more, whatever the model's task.
    void failureOfAClassifier()
    {
        const QString model =
            pictures->write(QStringLiteral("best-cls.pt"), weightsOf(u"classify"_qs, {{"0", "tabby"}}));
        const QString path = pictureWith(QStringLiteral("cat.png"), {});
        writeSeen(path, QJsonObject{{"error", "no boxes here"}});
        RecordingProgress run;
        const DetectionOutcome outcome = detect(requestWithModel(path, model), run);
        const QString failure = u"YOLO検出エラー: 検出処理でエラーが発生: no boxes here"_qs;
        QCOMPARE(run.log, (QStringList{u"YOLO検出を開始..."_qs, u"エラー: "_qs + failure}));
        QCOMPARE(orNone(outcome.failure), failure);
        QCOMPARE(orNone(outcome.hint), none);
    }

    void nothingDetected()
    {
        const QString path = pictureWith(QStringLiteral("empty.png"), {{10, 10, 50, 50, 0.1, 0}});
        RecordingProgress run;
        const DetectionOutcome outcome = detect(requestFor(path), run);
        QCOMPARE(run.log, (QStringList{u"YOLO検出を開始..."_qs, u"0個のオブジェクトを検出しました"_qs}));
        QCOMPARE(orNone(outcome.failure), none);
        QCOMPARE(orNone(outcome.hint), none);
        // Reloaded, nothing drawn: still the file's format and pixels.
        QCOMPARE(outcome.picture->kind, Picture::Kind::Png);
        QCOMPARE(outcome.picture->image.pixel(30, 10), grey);
        QCOMPARE(outcome.results->records.size(), 0);
    }

    void twoDetectionsLoggedAndDrawn()
    {
        const QString path = pictureWith(QStringLiteral("street.png"),
                                         {{40.5, 60.5, 120.5, 130.5, 0.9123, 0}, {10, 100.4, 30.6, 140, 0.125, 17}});
        DetectionRequest request = requestFor(path);
        request.threshold = 0.1;
        RecordingProgress run;
        const DetectionOutcome outcome = detect(request, run);
        const QString person = u"[1] person (信頼度: 91.23%) - 座標: (40, 60, 120, 130)"_qs;
        const QString cat = u"[2] 猫 (信頼度: 12.50%) - 座標: (10, 100, 31, 140)"_qs;
        QCOMPARE(run.log, (QStringList{u"YOLO検出を開始..."_qs, u"2個のオブジェクトを検出しました"_qs, person, cat}));
        // The record lines through their own call; the start line before the script.
        QCOMPARE(run.records, (QList<std::pair<qsizetype, QString>>{{0, person}, {1, cat}}));
        QCOMPARE(run.linesBeforeScript, 1);
        QCOMPARE(orNone(outcome.failure), none);
        QCOMPARE(outcome.results->threshold, 0.1);
        QCOMPARE(outcome.results->records.size(), 2);
        // The model's class names, all of them, for YOLO labels' classes.txt.
        QCOMPARE(outcome.results->classNames,
                 (QMap<int, QString>{{0, u"person"_qs}, {2, u"car"_qs}, {16, u"dog"_qs}, {17, u"猫"_qs}}));

        const Picture &picture = *outcome.picture;
        QCOMPARE(picture.kind, Picture::Kind::Bitmap);
        QCOMPARE(picture.image.size(), QSize(200, 150));
        const QImage image = picture.image;
        QCOMPARE(image.pixel(80, 60), outlineColour);  // top edge of the first box
        QCOMPARE(image.pixel(40, 100), outlineColour); // left edge
        QCOMPARE(image.pixel(80, 100), grey);          // inside: unfilled
        QCOMPARE(image.pixel(41, 41), outlineColour);  // the label's band above the box
        QCOMPARE(image.pixel(40, 39), grey);           // nothing above the band
        // Black text inside the band.
        bool text = false;
        for (int x = 42; x < 120 && !text; ++x)
            for (int y = 42; y < 59 && !text; ++y)
                text = qGray(image.pixel(x, y)) < 64;
        QVERIFY(text);
    }

    void onlyTheLatestRunsBoxes()
    {
        const QString path = pictureWith(QStringLiteral("twice.png"), {{20, 40, 60, 80, 0.9, 16}});
        shownPicture(path);
        RecordingProgress run;
        QCOMPARE(detect(requestFor(path), run).picture->image.pixel(20, 60), outlineColour);
        see(path, {{100, 60, 180, 120, 0.8, 16}});
        const QImage second = detect(requestFor(path), run).picture->image;
        QCOMPARE(second.pixel(20, 60), grey);
        QCOMPARE(second.pixel(100, 90), outlineColour);
        QCOMPARE(run.log.size(), 6);
    }

    // The detection document is found among whatever the package printed
    // before it, and only there.
    void documentAmongThePackagesLines_data()
    {
        QTest::addColumn<QJsonObject>("fixture");
        QTest::addColumn<bool>("newUser");
        QTest::addColumn<bool>("weights");
        QTest::addColumn<QStringList>("log");

        const QJsonArray dog{20, 40, 60, 80, 0.9, 16};
        const QJsonArray seen{QJsonValue(dog)}; // one box, not a copy of it
        const QStringList found{u"1個のオブジェクトを検出しました"_qs,
                                u"[1] dog (信頼度: 90.00%) - 座標: (20, 40, 60, 80)"_qs};
        QTest::newRow("first run of a new user: the settings notice")
            << QJsonObject{{"boxes", seen}} << true << true << found;
        QTest::newRow("a banner before the usual three lines")
            << QJsonObject{{"boxes", seen},
                           {"before", QJsonArray{u"Ultralytics 8.3.28 🚀 Python-3.11.2 torch-2.1 CPU"_qs}}}
            << false << true << found;
        QTest::newRow("a warning on a slow machine")
            << QJsonObject{{"boxes", seen}, {"before", QJsonArray{u"WARNING ⚠️ NMS time limit 2.050s exceeded"_qs}}}
            << false << true << found;
        QTest::newRow("nothing printed before the document")
            << QJsonObject{{"boxes", seen}, {"quiet", true}} << false << true << found;
        QTest::newRow("a line that is exactly { before the package's own")
            << QJsonObject{{"boxes", seen}, {"before", QJsonArray{"{", "not json"}}} << false << true << found;
        // The default model missing offline: the hint says what to do.
        QTest::newRow("download attempts before the package's failure")
            << QJsonObject{{"boxes", seen}} << false << false
            << QStringList{u"エラー: YOLO検出エラー: 検出処理でエラーが発生: ❌  Download failure for "
                           "https://github.com/ultralytics/assets/releases/download/v8.3.0/yolo11n.pt. "
                           "Environment is not online."_qs,
                           u"既定のモデル yolo11n.pt がありません。Model 欄でモデルを選ぶか、<program>/yolo11n.pt "
                           "に置いてください"_qs};
    }

    void documentAmongThePackagesLines()
    {
        QFETCH(QJsonObject, fixture);
        QFETCH(bool, newUser);
        QFETCH(bool, weights);
        QFETCH(QStringList, log);

        QTemporaryDir configuration;
        if (newUser)
            reimportStandIn(*host, configuration.path());
        if (!weights)
            QFile::remove(programFolder->filePath(QStringLiteral("yolo11n.pt")));
        const QString path = pictureWith(QStringLiteral("street.png"), {});
        writeSeen(path, fixture);
        RecordingProgress run;
        const DetectionOutcome outcome = detect(requestFor(path), run);
        if (newUser) {
            reimportStandIn(*host, QString());
            QVERIFY(QFile::exists(configuration.filePath(QStringLiteral("settings.json"))));
        }
        log.replaceInStrings(u"<program>"_qs, programFolder->path());
        QCOMPARE(run.log, QStringList{u"YOLO検出を開始..."_qs} + log);
        const QString failure =
            log.constFirst().startsWith(u"エラー: "_qs) ? log.constFirst().section(u"エラー: "_qs, 1) : none;
        QCOMPARE(orNone(outcome.failure), failure);
        QCOMPARE(capture->lines().value(0), QStringLiteral("{"));
    }

    void scriptWithoutADocumentFailsToParse()
    {
        // No line is exactly "{": the first three lines go, as they always
        // did, and what is left does not parse.
        const QString document = QStringLiteral(R"({"success": true, "detections": [], "count": 0})");
        DetectionRequest request = requestFor(pictureWith(QStringLiteral("flat.png"), {}));
        request.script = QStringLiteral("print('Ultralytics 8.3.28')\nprint()\nprint('image 1/1')\nprint('Speed')\n"
                                        "print('%1')")
                             .arg(document)
                             .split(u'\n');
        RecordingProgress run;
        const DetectionOutcome outcome = detect(request, run);
        const QString message = u"YOLO検出エラー: JSON の解析に失敗しました"_qs;
        QCOMPARE(run.log, (QStringList{u"YOLO検出を開始..."_qs, u"エラー: "_qs + message}));
        QCOMPARE(orNone(outcome.failure), message);
        QVERIFY(!outcome.picture); // the window keeps the picture it shows
        QCOMPARE(capture->lines(), (QStringList{QStringLiteral("Speed"), document}));
    }

    void failureInsideTheDetectionCall()
    {
        const QString path = pictureWith(QStringLiteral("x.png"), {});
        writeSeen(path, QJsonObject{{"before", QJsonArray{"", "image 1/1", "Speed"}}, {"error", "CUDA out of memory"}});
        RecordingProgress run;
        const DetectionOutcome outcome = detect(requestFor(path), run);
        const QString message = u"YOLO検出エラー: 検出処理でエラーが発生: CUDA out of memory"_qs;
        QCOMPARE(run.log.value(1), u"エラー: "_qs + message);
        QCOMPARE(orNone(outcome.failure), message);
    }

    // The run reloads the picture so that an earlier run's boxes go; a file
    // unchanged since it was decoded is not decoded again. A rewrite that
    // keeps the size and the time (a file system that stores times to the
    // second, a write within that second) is a change all the same.
    void reloadDecodesOnlyAChangedFile_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<int>("decodes");
        QTest::addColumn<QRgb>("inside");

        QTest::newRow("unchanged") << QString() << QByteArray("PNG") << 0 << grey;
        QTest::newRow("rewritten in place") << QStringLiteral("rewrite") << QByteArray("PNG") << 1 << 0xff0000ffu;
        QTest::newRow("rewritten in place, same size and time")
            << QStringLiteral("rewrite, same time") << QByteArray("BMP") << 1 << 0xff0000ffu;
        QTest::newRow("replaced by another file") << QStringLiteral("replace") << QByteArray("PNG") << 1 << 0xff0000ffu;
        QTest::newRow("replaced by a file of the same size and time")
            << QStringLiteral("replace, same time") << QByteArray("BMP") << 1 << 0xff0000ffu;
        QTest::newRow("touched, same pixels") << QStringLiteral("touch") << QByteArray("PNG") << 1 << grey;
    }

    void reloadDecodesOnlyAChangedFile()
    {
        QFETCH(QString, change);
        QFETCH(QByteArray, format);
        QFETCH(int, decodes);
        QFETCH(QRgb, inside);

        const QString path = pictures->save(QStringLiteral("kept.") + QString::fromLatin1(format.toLower()),
                                            greyImage(), format.constData());
        see(path, {{20, 40, 60, 80, 0.9, 16}});
        shownPicture(path); // as the picture is chosen
        RecordingProgress run;
        QCOMPARE(detect(requestFor(path), run).picture->image.pixel(20, 60), outlineColour);
        decodedPictures = 0;
        struct stat before
        {
        };
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
        const auto keepTime = [&before](const QString &file) {
            const timespec times[2] = {before.st_atim, before.st_mtim};
            return ::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0) == 0;
        };

        see(path, {{100, 60, 180, 120, 0.8, 16}});
        QImage blue(200, 150, QImage::Format_RGB32);
        blue.fill(0xff0000ff);
        if (change.startsWith(u"rewrite")) {
            QVERIFY(blue.save(path, format.constData()));
        } else if (change.startsWith(u"replace")) {
            const QString other = pictures->filePath(QStringLiteral("other"));
            QVERIFY(blue.save(other, format.constData()));
            QVERIFY(QFile::remove(path));
            QVERIFY(QFile::rename(other, path));
        } else if (change == u"touch") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(file.fileTime(QFileDevice::FileModificationTime).addSecs(1),
                                     QFileDevice::FileModificationTime));
        }
        if (change.endsWith(u"same time")) {
            QVERIFY(keepTime(path));
            struct stat after
            {
            };
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
            QCOMPARE(after.st_size, before.st_size);
            QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        }
        const DetectionOutcome outcome = detect(requestFor(path), run);
        QCOMPARE(decodedPictures, decodes);
        QCOMPARE(run.log.size(), 6);
        QCOMPARE(outcome.picture->image.pixel(20, 60), inside); // the first run's box is gone
        QCOMPARE(outcome.picture->image.pixel(100, 90), outlineColour);
        QCOMPARE(orNone(outcome.failure), none);
    }

    void pictureSpoiledAfterItWasChosen()
    {
        const QString path = pictureWith(QStringLiteral("spoiled.png"), {{20, 40, 60, 80, 0.9, 16}});
        QCOMPARE(shownPicture(path).image.pixel(20, 60), grey);
        pictures->write(QStringLiteral("spoiled.png"), "this is not a picture any more");
        RecordingProgress run;
        const DetectionOutcome outcome = detect(requestFor(path), run);
        const QString message =
            QStringLiteral("画像ファイル %1 を PNG 画像として読み込めません (Unable to read image data)").arg(path);
        QCOMPARE(run.log,
                 (QStringList{u"YOLO検出を開始..."_qs, u"1個のオブジェクトを検出しました"_qs,
                              u"[1] dog (信頼度: 90.00%) - 座標: (20, 40, 60, 80)"_qs, u"エラー: "_qs + message}));
        QCOMPARE(orNone(outcome.failure), message);
        // Nothing to show: the picture as it was chosen stays on screen.
        QVERIFY(!outcome.picture);
        QVERIFY(!outcome.results);
    }

    // The first run of a session imports the package; cancelled there, the
    // next run imports it again and works.
    void cancelDuringThePackagesImport()
    {
        forgetStandInModules(*host, QStringLiteral("os.environ['ORVISK_STAND_IN_IMPORT_SECONDS'] = '5'"));
        const QString path = pictureWith(QStringLiteral("first.png"), {{20, 40, 60, 80, 0.9, 16}});
        RecordingProgress run;
        std::optional<DetectionOutcome> cancelled;
        detector->detect(requestFor(path), run.progress(), [&](DetectionOutcome back) { cancelled = std::move(back); });
        QVERIFY(waitFor([] { return capture->lastLine() == u"importing 1"_qs; }));
        detector->cancel();
        QVERIFY(waitFor([&] { return cancelled.has_value(); }));
        host->executeScript(
            {QStringLiteral("import os"), QStringLiteral("del os.environ['ORVISK_STAND_IN_IMPORT_SECONDS']")},
            QStringLiteral("<test>"));
        QCOMPARE(run.log, (QStringList{u"YOLO検出を開始..."_qs, u"検出を中止しました"_qs}));
        QVERIFY(cancelled->cancelled);
        QCOMPARE(orNone(cancelled->failure), none);
        QVERIFY(!cancelled->picture);
        const DetectionOutcome outcome = detect(requestFor(path), run);
        QCOMPARE(run.log.mid(2), (QStringList{u"YOLO検出を開始..."_qs, u"1個のオブジェクトを検出しました"_qs,
                                              u"[1] dog (信頼度: 90.00%) - 座標: (20, 40, 60, 80)"_qs}));
        QVERIFY(!outcome.cancelled);
    }

    // The script keeps the model it loaded, for the same file and module
    // path: loaded once for runs in a row and for a folder run, afresh when
    // its file changed or the module path did.
    void modelKeptBetweenRuns_data()
    {
        QTest::addColumn<QString>("between"); // what happens between the two runs
        QTest::addColumn<int>("loads");
        QTest::newRow("two runs in a row") << "" << 1;
        QTest::newRow("a folder run of five pictures") << "folder" << 1;
        QTest::newRow("the model file rewritten") << "rewritten" << 2;
        QTest::newRow("another module path") << "module path" << 2;
        QTest::newRow("another model") << "another model" << 2;
    }

    void modelKeptBetweenRuns()
    {
        QFETCH(QString, between);
        QFETCH(int, loads);
        const QString counted = countModelLoads();
        const QString path = pictureWith(QStringLiteral("kept.png"), {{20, 40, 60, 80, 0.9, 16}});
        DetectionRequest request = requestFor(path);
        RecordingProgress run;
        if (between == u"folder") {
            for (int i = 1; i <= 4; ++i)
                pictureWith(QStringLiteral("kept %1.png").arg(i), {{20, 40, 60, 80, 0.9, 16}});
            const FixtureFolder outputs;
            FolderRecording folder;
            const FolderOutcome outcome =
                runFolder({requestFor(QString()), folderPictures(pictures->path()), outputs.path()}, folder);
            QCOMPARE(outcome.done, 5);
            QCOMPARE(outcome.detections, 5);
            QCOMPARE(linesOf(counted), loads);
            return;
        }
        QCOMPARE(detect(request, run).results->records.size(), 1);
        if (between == u"rewritten") {
            // Another size: the stamp of a file rewritten within the same tick differs so too.
            programFolder->write(QStringLiteral("yolo11n.pt"), R"({"16": "dog", "17": "猫"} )");
        } else if (between == u"module path") {
            request.modulePath = standIn + u'/';
        } else if (between == u"another model") {
            request.modelPath = programFolder->write(QStringLiteral("mine.pt"), R"({"16": "dog"})");
        }
        QCOMPARE(detect(request, run).results->records.size(), 1);
        QCOMPARE(linesOf(counted), loads);
    }

    // Loaded ahead while nothing runs: the run that follows costs only its
    // prediction, and nothing of the warm-up reaches its log or its capture.
    // A run asked for meanwhile waits for it, with its status line.
    void warmUpLoadsTheModelAhead_data()
    {
        QTest::addColumn<bool>("runAtOnce");
        QTest::newRow("the run after the warm-up") << false;
        QTest::newRow("the run while the warm-up imports") << true;
    }

    void warmUpLoadsTheModelAhead()
    {
        QFETCH(bool, runAtOnce);
        const QString counted = countModelLoads();
        forgetStandInModules(*host, QStringLiteral("os.environ['ORVISK_STAND_IN_IMPORT_SECONDS'] = '2'"));
        const QString path = pictureWith(QStringLiteral("ahead.png"), {{20, 40, 60, 80, 0.9, 16}});
        capture->clear();
        capture->write(QStringLiteral("kept\n"));
        const quint64 before = detector->jobsHandedOver();
        detector->warmUp(requestFor(path));
        detector->warmUp(requestFor(path)); // one at a time
        QCOMPARE(detector->jobsHandedOver(), before + 1);
        if (!runAtOnce) {
            QVERIFY(waitFor([&] { return linesOf(counted) == 1; }));
            QVERIFY(waitFor([] { return capture->lines() == QStringList{u"kept"_qs}; }));
        }
        RecordingProgress run;
        const DetectionOutcome outcome = detect(requestFor(path), run);
        host->executeScript(
            {QStringLiteral("import os"), QStringLiteral("del os.environ['ORVISK_STAND_IN_IMPORT_SECONDS']")},
            QStringLiteral("<test>"));
        QCOMPARE(run.log, (QStringList{u"YOLO検出を開始..."_qs, u"1個のオブジェクトを検出しました"_qs,
                                       u"[1] dog (信頼度: 90.00%) - 座標: (20, 40, 60, 80)"_qs}));
        QCOMPARE(orNone(outcome.failure), none);
        QCOMPARE(linesOf(counted), 1);
        QVERIFY2(!capture->lines().join(u'\n').contains(u"importing"_qs), qPrintable(capture->lines().join(u'\n')));
        if (runAtOnce) {
            QVERIFY2(!run.statuses.isEmpty() && run.statuses.first().startsWith(u"検出中 0 秒"_qs),
                     qPrintable(run.statuses.join(u" | ")));
        }
    }

    // A warm-up that fails shows nothing: the run reports the failure as usual.
    void failedWarmUpShowsNothing()
    {
        forgetStandIn(*host);
        const QString path = pictureWith(QStringLiteral("nothing.png"), {});
        capture->clear();
        DetectionRequest request = requestFor(path);
        request.modulePath = pictures->path();
        const quint64 before = detector->jobsHandedOver();
        detector->warmUp(request);
        RecordingProgress run;
        const DetectionOutcome outcome = detect(request, run);
        QCOMPARE(detector->jobsHandedOver(), before + 2);
        QCOMPARE(orNone(outcome.failure), u"ModuleNotFoundError: No module named 'ultralytics'"_qs);
        QCOMPARE(run.log.mid(0, 2), (QStringList{u"YOLO検出を開始..."_qs,
                                                 u"エラー: ModuleNotFoundError: No module named 'ultralytics'"_qs}));
        // One traceback: the run's.
        QCOMPARE(capture->lines().count(u"Traceback (most recent call last):"_qs), 1);
    }

    void japaneseFileNameAndCommaLocale()
    {
        const QString path = pictureWith(u"駐車場の写真 1.png"_qs, {{5.5, 6.5, 70, 80, 0.5, 2}});
        RecordingProgress run;
        detect(requestFor(path, QLocale(QLocale::German)), run);
        QCOMPARE(run.log.mid(1), (QStringList{u"1個のオブジェクトを検出しました"_qs,
                                              u"[1] car (信頼度: 50,00%) - 座標: (6, 6, 70, 80)"_qs}));
    }

    // 300 boxes of all 80 kinds: the package's summary line names every kind
    // (about 900 characters), so the capture holds it in four pieces.
    void crowdedPictureReachesTheParserWhole()
    {
        QJsonObject names;
        for (qsizetype id = 0; id < cocoKinds.size(); ++id)
            names.insert(QString::number(id), cocoKinds[id]);
        programFolder->write(QStringLiteral("yolo11n.pt"), QJsonDocument(names).toJson());
        QList<Box> boxes;
        for (int i = 0; i < 300; ++i) {
            const int column = i % 20, row = i / 20;
            boxes.append({double(10 + column * 30), double(30 + row * 30), double(30 + column * 30),
                          double(50 + row * 30), 0.5 + i / 1000.0, i % 80});
        }
        RecordingProgress run;
        const DetectionOutcome outcome =
            detect(requestFor(pictureWith(QStringLiteral("stadium.png"), boxes, {}, {640, 500})), run);
        QCOMPARE(run.log.size(), 2 + 300);
        QCOMPARE(run.log[1], u"300個のオブジェクトを検出しました"_qs);
        QCOMPARE(run.log[2], u"[1] person (信頼度: 50.00%) - 座標: (10, 30, 30, 50)"_qs);
        QCOMPARE(run.log.last(), u"[300] bed (信頼度: 79.90%) - 座標: (580, 450, 600, 470)"_qs);
        QCOMPARE(orNone(outcome.failure), none);
        const QImage image = outcome.picture->image;
        QCOMPARE(image.pixel(590, 470), outlineColour); // bottom edge of the last box
        QCOMPARE(image.pixel(20, 30), outlineColour);   // top edge of the first
    }

    void metafileCannotBeDrawnOn()
    {
        const QString path = pictures->filePath(QStringLiteral("plan.emf"));
        QVERIFY(QFile::copy(testpaths::metafileSamples() + QStringLiteral("/sink.emf"), path));
        see(path, {{10, 30, 50, 70, 0.9, 0}});
        QCOMPARE(shownPicture(path).kind, Picture::Kind::Metafile);
        RecordingProgress run;
        const DetectionOutcome outcome = detect(requestFor(path), run);
        const QString message = u"メタファイルはビットマップに変換できません"_qs;
        QCOMPARE(run.log,
                 (QStringList{u"YOLO検出を開始..."_qs, u"1個のオブジェクトを検出しました"_qs,
                              u"[1] person (信頼度: 90.00%) - 座標: (10, 30, 50, 70)"_qs, u"エラー: "_qs + message}));
        QCOMPARE(orNone(outcome.failure), message);
        // The reloaded metafile is to be shown, undrawn.
        QCOMPARE(outcome.picture->kind, Picture::Kind::Metafile);
    }

    void boxesLandOnTheUprightPicture()
    {
        // Stored 40 x 20 with its right half blue; the tag turns it a quarter
        // clockwise, so the picture shows 20 x 40 with blue at the bottom.
        const QString path =
            pictures->write(QStringLiteral("phone.jpg"), jpegWithOrientation(redLeftBlueRight().scaled(400, 200), 6));
        see(path, {{20, 250, 180, 380, 0.9, 0}});
        RecordingProgress run;
        const QImage image = detect(requestFor(path), run).picture->image;
        QCOMPARE(image.size(), QSize(200, 400));
        QCOMPARE(image.pixel(100, 250), outlineColour);
        QVERIFY(qBlue(image.pixel(100, 300)) > 200); // inside the box: the blue half
    }

    // A folder run over pictures in natural order: one unreadable, one the
    // script fails on, a bitmap written as PNG; the annotated copies, both
    // results files, one log line a picture and the summary; the last
    // picture with its boxes to be shown.
    void folderRunWritesEveryPicture()
    {
        const FolderOfFive folder = writeFolderOfFive(*pictures);
        const FixtureFolder outputs;
        const QString output = outputs.filePath(QStringLiteral("out"));
        RecordingPrompts prompts;
        prompts.folderAnswers = {pictures->path(), output};
        const std::optional<FolderChoice> choice = chooseFolderRun(prompts, QString());
        QCOMPARE(prompts.folderDialogs.size(), 2);
        QCOMPARE(prompts.folderDialogs[1].initialFolder, pictures->path() + QStringLiteral("_detected"));
        QVERIFY(prompts.folderDialogs[1].mayBeNew);
        QVERIFY(choice);
        QCOMPARE(orNone(choice->refusal), none);
        QVERIFY(!QFileInfo::exists(output)); // made once the run may begin
        QCOMPARE(orNone(prepareOutputFolder(*choice)), none);
        FolderRecording run;
        const FolderOutcome outcome = runFolder({requestFor(QString()), choice->pictures, choice->output}, run);

        QCOMPARE(QDir(output).entryList(QDir::Files),
                 (QStringList{u"IMG_10.jpg"_qs, u"IMG_2.png"_qs, u"IMG_20.bmp.png"_qs, u"results.csv"_qs,
                              u"results.json"_qs}));
        QCOMPARE(QImageReader(output + u"/IMG_10.jpg"_qs).format(), QByteArray("jpeg"));
        QCOMPARE(QImage(output + u"/IMG_2.png"_qs).pixel(40, 40), outlineColour);
        QCOMPARE(QImage(output + u"/IMG_20.bmp.png"_qs).pixel(30, 30), outlineColour);
        QCOMPARE(fileContent(output + u"/results.csv"_qs),
                 QByteArray("file,class_id,class_name,confidence,left,top,right,bottom,points\r\n"
                            "IMG_2.png,16,dog,0.875,20.0,40.0,60.0,80.0,\r\n"
                            "IMG_2.png,0,person,0.5,100.0,50.0,150.0,90.0,\r\n"
                            "IMG_10.jpg,2,car,0.75,30.0,30.0,90.0,100.0,\r\n"
                            "IMG_20.bmp,17,猫,0.625,10.0,30.0,50.0,70.0,\r\n"));
        const QJsonArray documents = QJsonDocument::fromJson(fileContent(output + u"/results.json"_qs)).array();
        QCOMPARE(documents.size(), 3);
        QCOMPARE(documents[0][u"picture"_qs].toString(), QFileInfo(folder.first).absoluteFilePath());
        QCOMPARE(documents[1][u"detections"_qs][0][u"box"_qs], (QJsonArray{30, 30, 90, 100}));
        QCOMPARE(documents[2][u"picture"_qs].toString(), QFileInfo(folder.last).absoluteFilePath());

        QStringList log = run.log;
        QVERIFY(!log.isEmpty());
        const QString summary = log.takeLast();
        QVERIFY2(QRegularExpression(u"^一括検出が終わりました: 画像 5 枚、検出 4 個、失敗 2 枚、\\d+\\.\\d 秒$"_qs)
                     .match(summary)
                     .hasMatch(),
                 qPrintable(summary));
        QCOMPARE(log.size(), 6);
        QCOMPARE(log[0], u"フォルダーの一括検出を開始: %1 (5 枚) → %2"_qs.arg(pictures->path(), output));
        QCOMPARE(log.mid(1, 2), (QStringList{u"IMG_2.png: 2個"_qs, u"IMG_10.jpg: 1個"_qs}));
        QVERIFY2(log[3].startsWith(u"IMG_11.png: エラー: "_qs), qPrintable(log[3]));
        QCOMPARE(log[4], u"IMG_12.png: エラー: YOLO検出エラー: 検出処理でエラーが発生: the model choked"_qs);
        QCOMPARE(log[5], u"IMG_20.bmp: 1個"_qs);
        QVERIFY(prompts.boxes.isEmpty());
        QCOMPARE(run.statuses.constLast(), QString()); // the status line goes at the end

        QCOMPARE(outcome.done, 5);
        QCOMPARE(outcome.failed, 2);
        QCOMPARE(outcome.detections, 4);
        QCOMPARE(orNone(outcome.failure), none);
        QVERIFY(!outcome.cancelled);
        // Each picture's results are read back from results.json, not kept.
        QCOMPARE(outcome.index.size(), 3);
        const std::optional<DetectionResults> second = outcome.index.read(QFileInfo(folder.second).absoluteFilePath());
        QVERIFY(second);
        QCOMPARE(second->records.size(), 1);
        QVERIFY(fileContent(output + u"/results.json"_qs).contains(folderJsonEntry(*second).toUtf8()));
        QVERIFY(!outcome.index.read(QFileInfo(folder.failing).absoluteFilePath()));
        QCOMPARE(outcome.lastResults->records.constFirst().ClassName, u"猫"_qs);
        QCOMPARE(outcome.lastPath, QFileInfo(folder.last).absoluteFilePath());
        QCOMPARE(outcome.lastPicture->image.pixel(30, 30), outlineColour);
    }

    // A folder run with a classifier: each picture's line names its most
    // likely class, and both results files carry the classes.
    void folderRunOfAClassifier()
    {
        const QString first = ::pictureWith(*pictures, QStringLiteral("cat.png"), {});
        writeSeen(first, seenClasses());
        const QString second = ::pictureWith(*pictures, QStringLiteral("dog.png"), {});
        writeSeen(second, QJsonObject{{"classes", QJsonArray{QJsonArray{3, 0.625}}}});
        const QString model = pictures->write(
            QStringLiteral("best-cls.pt"),
            weightsOf(u"classify"_qs, {{"0", "tabby"}, {"1", "tiger cat"}, {"2", "Egyptian cat"}, {"3", "beagle"}}));
        const FixtureFolder outputs;
        const QString output = outputs.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(output));
        FolderRecording run;
        const FolderOutcome outcome = runFolder({requestWithModel(QString(), model), {first, second}, output}, run);
        QCOMPARE(orNone(outcome.failure), none);
        QCOMPARE(run.log.mid(1, 2), (QStringList{u"cat.png: 分類 tabby (信頼度: 80.00%)"_qs,
                                                 u"dog.png: 分類 beagle (信頼度: 62.50%)"_qs}));
        QCOMPARE(fileContent(output + u"/results.csv"_qs),
                 QByteArray("file,class_id,class_name,confidence,left,top,right,bottom,points\r\n"
                            "cat.png,0,tabby,0.8,,,,,\r\n"
                            "cat.png,1,tiger cat,0.15,,,,,\r\n"
                            "cat.png,2,Egyptian cat,0.05,,,,,\r\n"
                            "dog.png,3,beagle,0.625,,,,,\r\n"));
        const QJsonArray documents = QJsonDocument::fromJson(fileContent(output + u"/results.json"_qs)).array();
        QCOMPARE(documents.size(), 2);
        QCOMPARE(documents[1][u"task"_qs].toString(), u"classify"_qs);
        QCOMPARE(documents[1][u"detections"_qs].toArray(), QJsonArray());
        QCOMPARE(documents[1][u"classes"_qs].toArray(),
                 (QJsonArray{QJsonObject{{"class_id", 3}, {"class_name", "beagle"}, {"confidence", 0.625}}}));
        // The picture's lines are drawn into the annotated copy.
        QCOMPARE(QImage(output + u"/dog.png"_qs).pixel(1, 10), outlineColour);
    }

    // The output folder offered: "<folder>_detected", or the next of
    // "<folder>_detected 2", "… 3" while one is there and holds anything.
    void defaultOutputFolderIsFree_data()
    {
        QTest::addColumn<QStringList>("there"); // "NAME/" a folder, "NAME/FILE" a file in it, "NAME" a file
        QTest::addColumn<QString>("offered");
        QTest::newRow("none yet") << QStringList() << u"_detected"_qs;
        QTest::newRow("an empty folder") << QStringList{u"_detected/"_qs} << u"_detected"_qs;
        QTest::newRow("a folder with a file") << QStringList{u"_detected/a.png"_qs} << u"_detected 2"_qs;
        QTest::newRow("a folder with a hidden file") << QStringList{u"_detected/.hidden"_qs} << u"_detected 2"_qs;
        QTest::newRow("a file of the name") << QStringList{u"_detected"_qs} << u"_detected 2"_qs;
        QTest::newRow("the second used too")
            << QStringList{u"_detected/a.png"_qs, u"_detected 2/b.png"_qs} << u"_detected 3"_qs;
        QTest::newRow("the second empty")
            << QStringList{u"_detected/a.png"_qs, u"_detected 2/"_qs} << u"_detected 2"_qs;
    }

    void defaultOutputFolderIsFree()
    {
        QFETCH(QStringList, there);
        QFETCH(QString, offered);
        const FixtureFolder parent;
        const QString folder = parent.filePath(u"photos"_qs);
        QVERIFY(QDir().mkpath(folder));
        for (const QString &entry : there) {
            const QString path = folder + entry;
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            if (!entry.endsWith(u'/'))
                FixtureFolder::writeFile(path, "x");
        }
        RecordingPrompts prompts;
        prompts.folderAnswers = {folder}; // the output's dialog is cancelled
        QVERIFY(!chooseFolderRun(prompts, QString()));
        QCOMPARE(prompts.folderDialogs.size(), 2);
        QCOMPARE(prompts.folderDialogs[1].initialFolder, folder + offered);
    }

    // Cancelled at the third of four pictures, between two pictures or while
    // its script runs: the files written list the two pictures done, whole,
    // and the log says so.
    void folderRunCancelledKeepsWhatWasDone_data()
    {
        QTest::addColumn<bool>("duringTheScript");
        QTest::newRow("between pictures") << false;
        QTest::newRow("while the script runs") << true;
    }

    void folderRunCancelledKeepsWhatWasDone()
    {
        QFETCH(bool, duringTheScript);
        writeFolderWithASlowThird(*pictures);
        const FixtureFolder outputs;
        const QString output = outputs.filePath(QStringLiteral("out"));
        RecordingPrompts prompts;
        prompts.folderAnswers = {pictures->path(), output};
        const std::optional<FolderChoice> choice = chooseFolderRun(prompts, QString());
        QVERIFY(choice);
        QCOMPARE(orNone(prepareOutputFolder(*choice)), none);
        QString statusSeen;
        FolderRecording run;
        FolderOutcome outcome;
        const FolderRequest request{requestFor(QString()), choice->pictures, choice->output};
        run.onStatus = [&statusSeen](const QString &status) {
            if (status.startsWith(u"3 / 4: a3.png"_qs) && statusSeen.isEmpty())
                statusSeen = status;
        };
        if (duringTheScript) {
            std::optional<FolderOutcome> back;
            detector->runFolder(request, run.progress(), [&back](FolderOutcome folder) { back = std::move(folder); });
            // Once the third picture's script works.
            QVERIFY(waitFor([] { return capture->lastLine() == u"working 1"_qs; }));
            detector->cancel();
            QVERIFY(waitFor([&back] { return back.has_value(); }));
            outcome = std::move(*back);
        } else {
            // Asked right after the third picture's status line, before its script.
            run.cancelled = [&statusSeen] { return !statusSeen.isEmpty(); };
            outcome = runFolderThere(request, run);
        }
        QVERIFY2(QRegularExpression(u"^3 / 4: a3\\.png \\(残り約 \\d+ 秒\\)$"_qs).match(statusSeen).hasMatch(),
                 qPrintable(statusSeen));

        QCOMPARE(QDir(output).entryList(QDir::Files),
                 (QStringList{u"a1.png"_qs, u"a2.png"_qs, u"results.csv"_qs, u"results.json"_qs}));
        QCOMPARE(fileContent(output + u"/results.csv"_qs),
                 QByteArray("file,class_id,class_name,confidence,left,top,right,bottom,points\r\n"
                            "a1.png,16,dog,0.875,20.0,40.0,60.0,80.0,\r\n"
                            "a2.png,16,dog,0.875,20.0,40.0,60.0,80.0,\r\n"));
        QJsonParseError error{};
        QCOMPARE(QJsonDocument::fromJson(fileContent(output + u"/results.json"_qs), &error).array().size(), 2);
        QCOMPARE(error.error, QJsonParseError::NoError);

        QCOMPARE(run.log.mid(1, 3), (QStringList{u"a1.png: 1個"_qs, u"a2.png: 1個"_qs, u"検出を中止しました"_qs}));
        QVERIFY2(run.log.size() == 5
                     && run.log[4].startsWith(u"一括検出を中止しました: 画像 2 / 4 枚、検出 2 個、失敗 0 枚、"_qs),
                 qPrintable(run.log.join(u'\n')));
        QVERIFY(outcome.cancelled);
        QCOMPARE(outcome.done, 2);
        QCOMPARE(orNone(outcome.failure), none);
        QCOMPARE(run.statuses.constLast(), QString());
    }

    // A folder run whose process is killed while the fourth of five pictures
    // is detected: both results files are whole and list exactly the three
    // pictures written, as a rewrite of each would have left them.
    void folderRunKilledLeavesWholeFiles()
    {
        for (const char *name : {"a1.png", "a2.png", "a3.png", "a5.png"})
            pictureWith(QString::fromLatin1(name), {{20, 40, 60, 80, 0.875, 16}});
        writeSeen(pictureWith(QStringLiteral("a4.png"), {}), QJsonObject{{"work", 60}});
        const FixtureFolder outputs;
        const QString output = outputs.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(output));
        QProcess probe;
        probe.start(testpaths::folderRunProbe(),
                    {pictures->path(), output, standIn, programFolder->filePath(QStringLiteral("yolo11n.pt"))});
        QVERIFY(probe.waitForStarted());
        QString printed;
        const auto thirdWritten = [&] {
            printed += QString::fromUtf8(probe.readAllStandardOutput());
            return printed.contains(u"a3.png: 1個"_qs);
        };
        QTRY_VERIFY_WITH_TIMEOUT(thirdWritten() || probe.state() == QProcess::NotRunning, 120000);
        QVERIFY2(thirdWritten(), qPrintable(printed + QString::fromUtf8(probe.readAllStandardError())));
        QCOMPARE(::kill(pid_t(probe.processId()), SIGKILL), 0);
        QVERIFY(probe.waitForFinished());
        QCOMPARE(probe.exitStatus(), QProcess::CrashExit);

        QCOMPARE(QDir(output).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{u"a1.png"_qs, u"a2.png"_qs, u"a3.png"_qs, u"results.csv"_qs, u"results.json"_qs}));
        QCOMPARE(fileContent(output + u"/results.csv"_qs),
                 QByteArray("file,class_id,class_name,confidence,left,top,right,bottom,points\r\n"
                            "a1.png,16,dog,0.875,20.0,40.0,60.0,80.0,\r\n"
                            "a2.png,16,dog,0.875,20.0,40.0,60.0,80.0,\r\n"
                            "a3.png,16,dog,0.875,20.0,40.0,60.0,80.0,\r\n"));
        QJsonParseError error{};
        const QJsonArray documents = QJsonDocument::fromJson(fileContent(output + u"/results.json"_qs), &error).array();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QStringList listed;
        for (const auto &document : documents)
            listed << QFileInfo(document[u"picture"_qs].toString()).fileName();
        QCOMPARE(listed, (QStringList{u"a1.png"_qs, u"a2.png"_qs, u"a3.png"_qs}));
    }

    // The output's disk full at the third of five pictures, on writing its
    // annotated copy or its results: the picture counts as failed in the
    // summary and has its own log line, the run ends there, and both files
    // are whole and list the two pictures written.
    void folderRunOnAFullDisk_data()
    {
        QTest::addColumn<QString>("full");    // what the third picture cannot write
        QTest::addColumn<QString>("message"); // <out>: the output folder
        QTest::newRow("the annotated picture")
            << QStringLiteral("picture") << u"画像ファイル <out>/a3.png を保存できません (File too large)"_qs;
        QTest::newRow("the results") << QStringLiteral("results")
                                     << u"結果ファイル <out>/results.csv を保存できません (File too large)"_qs;
    }

    void folderRunOnAFullDisk()
    {
        QFETCH(QString, full);
        QFETCH(QString, message);
        for (const char *name : {"a1.png", "a2.png", "a4.png", "a5.png"})
            pictureWith(QString::fromLatin1(name), {{20, 40, 60, 80, 0.875, 16}});
        if (full == u"picture") {
            // Noise: its annotated copy is far larger than the room left.
            QImage noise(300, 300, QImage::Format_RGB32);
            for (int y = 0; y < noise.height(); ++y) {
                for (int x = 0; x < noise.width(); ++x)
                    noise.setPixel(x, y, QRandomGenerator::global()->generate() | 0xff000000);
            }
            see(pictures->save(QStringLiteral("a3.png"), noise, "PNG"), {{20, 40, 60, 80, 0.875, 16}});
        } else {
            QList<Box> crowd;
            for (int i = 0; i < 300; ++i)
                crowd.append({1.0 + i % 100, 2, 50, 60, 0.5, 0});
            pictureWith(QStringLiteral("a3.png"), crowd);
        }
        const FixtureFolder outputs;
        const QString output = outputs.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(output));
        FolderRecording run;
        FolderOutcome outcome;
        {
            const FileSizeLimit limit(rlim_t(8) * 1024);
            outcome = runFolderThere({requestFor(QString()), folderPictures(pictures->path()), output}, run);
        }
        message.replace(u"<out>"_qs, output);

        QCOMPARE(QDir(output).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{u"a1.png"_qs, u"a2.png"_qs, u"results.csv"_qs, u"results.json"_qs}));
        QCOMPARE(fileContent(output + u"/results.csv"_qs),
                 QByteArray("file,class_id,class_name,confidence,left,top,right,bottom,points\r\n"
                            "a1.png,16,dog,0.875,20.0,40.0,60.0,80.0,\r\n"
                            "a2.png,16,dog,0.875,20.0,40.0,60.0,80.0,\r\n"));
        QJsonParseError error{};
        QCOMPARE(QJsonDocument::fromJson(fileContent(output + u"/results.json"_qs), &error).array().size(), 2);
        QCOMPARE(error.error, QJsonParseError::NoError);

        QCOMPARE(run.log.mid(1, 3),
                 (QStringList{u"a1.png: 1個"_qs, u"a2.png: 1個"_qs, u"a3.png: エラー: "_qs + message}));
        QVERIFY2(run.log.size() == 5
                     && run.log[4].startsWith(u"一括検出を中止しました: 画像 3 / 5 枚、検出 2 個、失敗 1 枚、"_qs),
                 qPrintable(run.log.join(u'\n')));
        QCOMPARE(orNone(outcome.failure), message);
        QCOMPARE(outcome.failed, 1);
        QCOMPARE(outcome.index.size(), 2);
        QCOMPARE(outcome.lastPath, pictures->filePath(u"a2.png"_qs));
    }
};

int main(int argc, char *argv[])
{
    return HostTest::run<TestDetectionRun>(argc, argv);
}

#include "tst_detectionrun.moc"
