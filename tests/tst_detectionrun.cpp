// The Detect command end to end: the window, the embedded interpreter, the
// detection script and the stand-in detection package, whose fixture beside
// each picture states what the model sees.

#include "app/picturearea.h"
#include "detection/drawdetections.h"
#include "detection/resultexport.h"
#include "detectionrun/detectionrun.h"
#include "exifjpeg.h"
#include "settings/settingsfile.h"
#include "windowtest.h"

#include <QAction>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSlider>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

const QString standIn = QStringLiteral(ORVISK_TEST_PYTHON_DIR);
constexpr QRgb grey = 0xff808080;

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

struct Box
{
    double x1, y1, x2, y2, confidence;
    int classId;
};

// Counts the paint events of one widget.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

} // namespace

class TestDetectionRun : public WindowTest
{
    Q_OBJECT

private:
    // A window whose program folder holds the weights file, with the module
    // path pointing at the stand-in package.
    std::unique_ptr<TForm1> makeRunForm(const QLocale &locale = QLocale::c())
    {
        auto form = makeForm(locale);
        programFolder->write(QStringLiteral("yolo11n.pt"), R"({"0": "person", "2": "car", "16": "dog", "17": "猫"})");
        control<QLineEdit>(*form, "Edit1")->setText(standIn);
        return form;
    }

    // A grey picture and what the model sees in it.
    QString pictureWith(const QString &name, const QList<Box> &boxes, const QStringList &before = {},
                        QSize size = {200, 150})
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(grey);
        const QString path = picturePath(name, image, "PNG");
        see(path, boxes, before);
        return path;
    }

    void see(const QString &picture, const QList<Box> &boxes, const QStringList &before = {})
    {
        QJsonArray rows;
        for (const Box &box : boxes)
            rows.append(QJsonArray{box.x1, box.y1, box.x2, box.y2, box.confidence, box.classId});
        write(picture, QJsonObject{{"boxes", rows}, {"before", QJsonArray::fromStringList(before)}});
    }

    // What the stand-in package sees in `picture`, one of the test's pictures.
    void write(const QString &picture, const QJsonObject &fixture)
    {
        pictures->write(QFileInfo(picture).fileName() + QStringLiteral(".boxes.json"), QJsonDocument(fixture).toJson());
    }

    static void detect(TForm1 &form) { control<QPushButton>(form, "btnDetect")->click(); }

    static QImage shown(const TForm1 &form) { return control<PictureArea>(form, "Image1")->picture().image; }

    // The log after the greeting.
    static QStringList runLog(const TForm1 &form) { return logLines(form).mid(greeting.size()); }

    // The interpreter forgets the stand-in package's modules, so that the
    // next run imports it afresh, then runs `then`.
    static void forgetStandInModules(const QString &then)
    {
        host->executeScript(
            {QStringLiteral("import os, sys"),
             QStringLiteral("for name in [m for m in sys.modules if m.split('.')[0] == 'ultralytics']:"),
             QStringLiteral("    del sys.modules[name]"), then},
            QStringLiteral("<test>"));
    }

    // As if the package were not installed.
    static void forgetStandIn()
    {
        forgetStandInModules(QStringLiteral("sys.path[:] = [p for p in sys.path if p != %1]").arg(pythonText(standIn)));
    }

    // As at the first run of a session, for a user whose settings live in
    // `configuration` (none: the variable is removed).
    static void reimportStandIn(const QString &configuration)
    {
        forgetStandInModules(configuration.isEmpty()
                                 ? QStringLiteral("os.environ.pop('YOLO_CONFIG_DIR', None)")
                                 : QStringLiteral("os.environ['YOLO_CONFIG_DIR'] = %1").arg(pythonText(configuration)));
    }

    static QString pythonText(const QString &text)
    {
        return QStringLiteral("'")
               + QString(text).replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"))
               + QStringLiteral("'");
    }

private slots:
    void cleanup() { clearPrompts(); }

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

    void withoutAPictureOnlyTheBox()
    {
        const auto form = makeRunForm();
        control<QAction>(*form, "execute1")->trigger();
        QCOMPARE(prompts->boxTexts(), QStringList{u"まず画像を選択してください"_qs});
        QCOMPARE(prompts->boxes.first().icon, Prompts::Icon::None);
        QCOMPARE(prompts->boxes.first().caption, QStringLiteral("tst_detectionrun"));
        QCOMPARE(logLines(*form), greeting);

        // A chosen picture that has gone since counts as none.
        const QString path = pictureWith(QStringLiteral("gone.png"), {});
        choosePicture(*form, path);
        QFile::remove(path);
        detect(*form);
        QCOMPARE(prompts->boxTexts().size(), 2);
        QCOMPARE(logLines(*form), greeting);
        QVERIFY(control<QPushButton>(*form, "btnDetect")->isEnabled());
    }

    void missingPackageIsReported()
    {
        forgetStandIn();
        const auto form = makeRunForm();
        control<QLineEdit>(*form, "Edit1")->setText(programFolder->path());
        choosePicture(*form, pictureWith(QStringLiteral("cat.png"), {}));
        detect(*form);
        const QString message = QStringLiteral("ModuleNotFoundError: No module named 'ultralytics'");
        // The error line, then which Python looked and where the package can be named.
        QCOMPARE(runLog(*form),
                 (QStringList{u"[09:05:03] YOLO検出を開始..."_qs, u"[09:05:03] エラー: "_qs + message,
                              u"[09:05:03] "_qs + host->pythonName()
                                  + u" で ultralytics を探しましたが、見つかりませんでした。ultralytics の入った "
                                    "site-packages フォルダーを Module Path に入力すると、そこから読み込みます"_qs}));
        QCOMPARE(prompts->boxTexts(), QStringList{u"検出中にエラーが発生しました: "_qs + message});
        QVERIFY(control<QPushButton>(*form, "btnDetect")->isEnabled());
        // The traceback is in the capture, and Memo3 shows it.
        QCOMPARE(capture->lines().constLast(), message);
        QCOMPARE(control<QPlainTextEdit>(*form, "Memo3")->toPlainText().split(u'\n').constLast(), message);
    }

    // The user's own model, of other kinds than the default's, in a folder
    // of the user's: the log names its kinds only, and the default model
    // (here none at all) plays no part.
    void chosenModelOfOtherKinds()
    {
        const auto form = makeRunForm();
        QFile::remove(programFolder->filePath(QStringLiteral("yolo11n.pt")));
        QVERIFY(QDir().mkpath(pictures->filePath(QStringLiteral("my models"))));
        const QString model = pictures->write(QStringLiteral("my models/best kitten.pt"),
                                              R"({"0": "kitten", "1": "子猫の母", "2": "ball of wool"})");
        prompts->modelAnswers.push_back(model);
        control<QToolButton>(*form, "Button3")->click();
        choosePicture(*form,
                      pictureWith(QStringLiteral("kittens.png"),
                                  {{10, 10, 60, 60, 0.9, 0}, {70, 20, 150, 100, 0.8, 1}, {5, 90, 40, 140, 0.7, 2}}));
        detect(*form);
        QCOMPARE(runLog(*form),
                 (QStringList{u"[09:05:03] YOLO検出を開始..."_qs, u"[09:05:03] 3個のオブジェクトを検出しました"_qs,
                              u"[09:05:03] [1] kitten (信頼度: 90.00%) - 座標: (10, 10, 60, 60)"_qs,
                              u"[09:05:03] [2] 子猫の母 (信頼度: 80.00%) - 座標: (70, 20, 150, 100)"_qs,
                              u"[09:05:03] [3] ball of wool (信頼度: 70.00%) - 座標: (5, 90, 40, 140)"_qs}));
        QVERIFY(prompts->boxes.isEmpty());
        QCOMPARE(shown(*form).pixel(10, 30), outlineColour);
        QVERIFY(!QFile::exists(programFolder->filePath(QStringLiteral("yolo11n.pt"))));
    }

    // A model that gives no boxes finds nothing: the next line says what
    // kind of model it is and which kinds work. Those that give boxes, and
    // the default model, get no such line.
    void modelThatGivesNoBoxes_data()
    {
        QTest::addColumn<QString>("task");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<QString>("hint");

        const QString hint = u"モデル %1 は%2 のモデルで、枠を出力しません。物体検出 (detect)、"
                             "セグメンテーション (segment)、姿勢推定 (pose) のモデルを選んでください"_qs;
        QTest::newRow("classification") << "classify"
                                        << "best-cls.pt" << true << hint.arg(u"best-cls.pt"_qs, u"分類 (classify)"_qs);
        QTest::newRow("oriented boxes") << "obb"
                                        << "aerial.onnx" << true
                                        << hint.arg(u"aerial.onnx"_qs, u"回転枠の物体検出 (obb)"_qs);
        QTest::newRow("detection") << "detect"
                                   << "best.pt" << true << QString();
        QTest::newRow("segmentation") << "segment"
                                      << "best-seg.pt" << true << QString();
        QTest::newRow("the default model") << "classify"
                                           << "yolo11n.pt" << false << QString();
    }

    void modelThatGivesNoBoxes()
    {
        QFETCH(QString, task);
        QFETCH(QString, name);
        QFETCH(bool, chosen);
        QFETCH(QString, hint);
        const auto form = makeRunForm();
        const QByteArray weights = QJsonDocument(QJsonObject{{"task", task}, {"names", QJsonObject{{"0", "tabby"}}}})
                                       .toJson(QJsonDocument::Compact);
        if (chosen) {
            prompts->modelAnswers.push_back(pictures->write(name, weights));
            control<QToolButton>(*form, "Button3")->click();
        } else {
            programFolder->write(name, weights);
        }
        choosePicture(*form, pictureWith(QStringLiteral("cat.png"), {{10, 10, 60, 60, 0.9, 0}}));
        detect(*form);
        const bool boxes = task == u"detect" || task == u"segment";
        QStringList log{u"[09:05:03] YOLO検出を開始..."_qs,
                        u"[09:05:03] %1個のオブジェクトを検出しました"_qs.arg(int(boxes))};
        if (boxes)
            log << u"[09:05:03] [1] tabby (信頼度: 90.00%) - 座標: (10, 10, 60, 60)"_qs;
        if (!hint.isEmpty())
            log << u"[09:05:03] "_qs + hint;
        QCOMPARE(runLog(*form), log);
        QVERIFY(prompts->boxes.isEmpty());
        // The capture still holds the run's document.
        QCOMPARE(capture->lines().value(0), QStringLiteral("{"));
    }

    // When the run fails, the hint follows the error line.
    void hintAfterTheErrorLine()
    {
        const auto form = makeRunForm();
        prompts->modelAnswers.push_back(
            pictures->write(QStringLiteral("best-cls.pt"), R"({"task": "classify", "names": {"0": "tabby"}})"));
        control<QToolButton>(*form, "Button3")->click();
        const QString path = pictureWith(QStringLiteral("cat.png"), {});
        write(path, QJsonObject{{"error", "no boxes here"}});
        choosePicture(*form, path);
        detect(*form);
        const QString failure = u"YOLO検出エラー: 検出処理でエラーが発生: no boxes here"_qs;
        QCOMPARE(runLog(*form),
                 (QStringList{u"[09:05:03] YOLO検出を開始..."_qs, u"[09:05:03] エラー: "_qs + failure,
                              u"[09:05:03] モデル best-cls.pt は分類 (classify) のモデルで、枠を出力しません。物体検出 "
                              "(detect)、セグメンテーション (segment)、姿勢推定 (pose) のモデルを選んでください"_qs}));
        QCOMPARE(prompts->boxTexts(), QStringList{u"検出中にエラーが発生しました: "_qs + failure});
    }

    void nothingDetected()
    {
        const auto form = makeRunForm();
        const QString path = pictureWith(QStringLiteral("empty.png"), {{10, 10, 50, 50, 0.1, 0}});
        choosePicture(*form, path);
        detect(*form);
        QCOMPARE(runLog(*form),
                 (QStringList{u"[09:05:03] YOLO検出を開始..."_qs, u"[09:05:03] 0個のオブジェクトを検出しました"_qs}));
        QVERIFY(prompts->boxes.isEmpty());
        // Reloaded, nothing drawn: still the file's format and pixels.
        QCOMPARE(control<PictureArea>(*form, "Image1")->picture().kind, Picture::Kind::Png);
        QCOMPARE(shown(*form).pixel(30, 10), grey);
        QVERIFY(control<QPushButton>(*form, "btnDetect")->isEnabled());
    }

    void twoDetectionsLoggedAndDrawn()
    {
        const auto form = makeRunForm();
        choosePicture(*form, pictureWith(QStringLiteral("street.png"),
                                         {{40.5, 60.5, 120.5, 130.5, 0.9123, 0}, {10, 100.4, 30.6, 140, 0.125, 17}}));
        control<QSlider>(*form, "TrackBar1")->setValue(10);
        detect(*form);
        QCOMPARE(runLog(*form),
                 (QStringList{u"[09:05:03] YOLO検出を開始..."_qs, u"[09:05:03] 2個のオブジェクトを検出しました"_qs,
                              u"[09:05:03] [1] person (信頼度: 91.23%) - 座標: (40, 60, 120, 130)"_qs,
                              u"[09:05:03] [2] 猫 (信頼度: 12.50%) - 座標: (10, 100, 31, 140)"_qs}));
        QVERIFY(prompts->boxes.isEmpty());

        const Picture &picture = control<PictureArea>(*form, "Image1")->picture();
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

    void thresholdComesFromTheSlider()
    {
        const auto form = makeRunForm();
        choosePicture(*form, pictureWith(QStringLiteral("faint.png"), {{10, 30, 50, 70, 0.2, 2}}));
        detect(*form);
        QCOMPARE(runLog(*form).value(1), u"[09:05:03] 0個のオブジェクトを検出しました"_qs);
        control<QSlider>(*form, "TrackBar1")->setValue(15);
        detect(*form);
        QCOMPARE(runLog(*form).mid(2),
                 (QStringList{u"[09:05:03] YOLO検出を開始..."_qs, u"[09:05:03] 1個のオブジェクトを検出しました"_qs,
                              u"[09:05:03] [1] car (信頼度: 20.00%) - 座標: (10, 30, 50, 70)"_qs}));
    }

    void onlyTheLatestRunsBoxes()
    {
        const auto form = makeRunForm();
        const QString path = pictureWith(QStringLiteral("twice.png"), {{20, 40, 60, 80, 0.9, 16}});
        choosePicture(*form, path);
        detect(*form);
        QCOMPARE(shown(*form).pixel(20, 60), outlineColour);
        see(path, {{100, 60, 180, 120, 0.8, 16}});
        detect(*form);
        QCOMPARE(shown(*form).pixel(20, 60), grey);
        QCOMPARE(shown(*form).pixel(100, 90), outlineColour);
        QCOMPARE(runLog(*form).size(), 6);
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
        const QStringList found{u"[09:05:03] 1個のオブジェクトを検出しました"_qs,
                                u"[09:05:03] [1] dog (信頼度: 90.00%) - 座標: (20, 40, 60, 80)"_qs};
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
        QTest::newRow("download attempts before the package's failure")
            << QJsonObject{{"boxes", seen}} << false << false
            << QStringList{u"[09:05:03] エラー: YOLO検出エラー: 検出処理でエラーが発生: ❌  Download failure for "
                           "https://github.com/ultralytics/assets/releases/download/v8.3.0/yolo11n.pt. "
                           "Environment is not online."_qs};
    }

    void documentAmongThePackagesLines()
    {
        QFETCH(QJsonObject, fixture);
        QFETCH(bool, newUser);
        QFETCH(bool, weights);
        QFETCH(QStringList, log);

        QTemporaryDir configuration;
        if (newUser)
            reimportStandIn(configuration.path());
        const auto form = makeRunForm();
        if (!weights)
            QFile::remove(programFolder->filePath(QStringLiteral("yolo11n.pt")));
        const QString path = pictureWith(QStringLiteral("street.png"), {});
        write(path, fixture);
        choosePicture(*form, path);
        detect(*form);
        if (newUser) {
            reimportStandIn(QString());
            QVERIFY(QFile::exists(configuration.filePath(QStringLiteral("settings.json"))));
        }
        QCOMPARE(runLog(*form), QStringList{u"[09:05:03] YOLO検出を開始..."_qs} + log);
        QStringList boxes;
        if (log.constLast().contains(u"エラー: "_qs))
            boxes << u"検出中にエラーが発生しました: "_qs + log.constLast().section(u"エラー: "_qs, 1);
        QCOMPARE(prompts->boxTexts(), boxes);
        QCOMPARE(capture->lines().value(0), QStringLiteral("{"));
        QVERIFY(control<QPushButton>(*form, "btnDetect")->isEnabled());
    }

    void scriptWithoutADocumentFailsToParse()
    {
        // No line is exactly "{": the first three lines go, as they always
        // did, and what is left does not parse.
        const auto form = makeRunForm();
        const QString document = QStringLiteral(R"({"success": true, "detections": [], "count": 0})");
        control<QPlainTextEdit>(*form, "Memo1")
            ->setPlainText(
                QStringLiteral("print('Ultralytics 8.3.28')\nprint()\nprint('image 1/1')\nprint('Speed')\nprint('%1')")
                    .arg(document));
        choosePicture(*form, pictureWith(QStringLiteral("flat.png"), {}));
        detect(*form);
        const QString message = u"YOLO検出エラー: JSON の解析に失敗しました"_qs;
        QCOMPARE(runLog(*form), (QStringList{u"[09:05:03] YOLO検出を開始..."_qs, u"[09:05:03] エラー: "_qs + message}));
        QCOMPARE(prompts->boxTexts(), QStringList{u"検出中にエラーが発生しました: "_qs + message});
        QCOMPARE(control<PictureArea>(*form, "Image1")->picture().kind, Picture::Kind::Png);
        QCOMPARE(capture->lines(), (QStringList{QStringLiteral("Speed"), document}));
    }

    void failureInsideTheDetectionCall()
    {
        const auto form = makeRunForm();
        const QString path = pictureWith(QStringLiteral("x.png"), {});
        write(path, QJsonObject{{"before", QJsonArray{"", "image 1/1", "Speed"}}, {"error", "CUDA out of memory"}});
        choosePicture(*form, path);
        detect(*form);
        const QString message = u"YOLO検出エラー: 検出処理でエラーが発生: CUDA out of memory"_qs;
        QCOMPARE(runLog(*form).value(1), u"[09:05:03] エラー: "_qs + message);
        QCOMPARE(prompts->boxTexts(), QStringList{u"検出中にエラーが発生しました: "_qs + message});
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

        const auto form = makeRunForm();
        QImage picture(200, 150, QImage::Format_RGB32);
        picture.fill(grey);
        const QString path =
            picturePath(QStringLiteral("kept.") + QString::fromLatin1(format.toLower()), picture, format.constData());
        see(path, {{20, 40, 60, 80, 0.9, 16}});
        choosePicture(*form, path);
        detect(*form);
        QCOMPARE(shown(*form).pixel(20, 60), outlineColour);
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
        detect(*form);
        QCOMPARE(decodedPictures, decodes);
        QCOMPARE(runLog(*form).size(), 6);
        QCOMPARE(shown(*form).pixel(20, 60), inside); // the first run's box is gone
        QCOMPARE(shown(*form).pixel(100, 90), outlineColour);
        QVERIFY(prompts->boxes.isEmpty());
    }

    void pictureSpoiledAfterItWasChosen()
    {
        const auto form = makeRunForm();
        const QString path = pictureWith(QStringLiteral("spoiled.png"), {{20, 40, 60, 80, 0.9, 16}});
        choosePicture(*form, path);
        pictures->write(QStringLiteral("spoiled.png"), "this is not a picture any more");
        detect(*form);
        const QString message =
            QStringLiteral("画像ファイル %1 を PNG 画像として読み込めません (Unable to read image data)").arg(path);
        QCOMPARE(runLog(*form),
                 (QStringList{u"[09:05:03] YOLO検出を開始..."_qs, u"[09:05:03] 1個のオブジェクトを検出しました"_qs,
                              u"[09:05:03] [1] dog (信頼度: 90.00%) - 座標: (20, 40, 60, 80)"_qs,
                              u"[09:05:03] エラー: "_qs + message}));
        QCOMPARE(prompts->boxTexts(), QStringList{u"検出中にエラーが発生しました: "_qs + message});
        // The picture as it was chosen stays on screen.
        QCOMPARE(shown(*form).pixel(20, 60), grey);
        QVERIFY(control<QPushButton>(*form, "btnDetect")->isEnabled());
    }

    // The first run of a session takes seconds: the program shows that it
    // works, from the click to the run's end, whichever way the run ends.
    void busyWhileTheScriptRuns_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("boxes");

        QTest::newRow("success") << QString() << 0;
        QTest::newRow("output that does not parse") << QStringLiteral("input()\nprint('not json')") << 1;
        QTest::newRow("a Python exception") << QStringLiteral("input()\nraise ValueError('boom')") << 1;
    }

    void busyWhileTheScriptRuns()
    {
        QFETCH(QString, script);
        QFETCH(int, boxes);

        const auto form = makeRunForm();
        showAndWait(*form);
        const QString path = pictureWith(QStringLiteral("busy.png"), {});
        write(path, QJsonObject{{"ask", true}, {"boxes", QJsonArray{QJsonArray{20, 40, 60, 80, 0.9, 16}}}});
        choosePicture(*form, path);
        if (!script.isEmpty())
            control<QPlainTextEdit>(*form, "Memo1")->setPlainText(script);
        auto *button = control<QPushButton>(*form, "btnDetect");
        PaintCounter buttonPaints(button);

        // The script asks a question on its way: what the user sees then.
        QList<std::optional<Qt::CursorShape>> pointers;
        QStringList logThen;
        bool enabledThen = true;
        bool menuItemThen = false;
        bool modelRowThen = true;
        int paintsThen = 0;
        const auto seen = [&] {
            const QCursor *pointer = QGuiApplication::overrideCursor();
            pointers.append(pointer ? std::optional(pointer->shape()) : std::nullopt);
            if (pointers.size() == 1) {
                logThen = runLog(*form);
                enabledThen = button->isEnabled();
                menuItemThen = control<QAction>(*form, "execute1")->isEnabled();
                modelRowThen = control<QWidget>(*form, "ComboBox1")->isEnabled()
                               || control<QWidget>(*form, "Button3")->isEnabled();
                paintsThen = buttonPaints.count;
            }
        };
        hostPrompts->onPrompt = seen;
        prompts->onPrompt = seen;
        hostPrompts->questions.clear();
        buttonPaints.count = 0;
        detect(*form);
        hostPrompts->onPrompt = nullptr;

        QCOMPARE(hostPrompts->questions, QStringList{"Query from Python|Enter text"});
        QCOMPARE(pointers.value(0), std::optional(Qt::WaitCursor));
        QCOMPARE(logThen, QStringList{u"[09:05:03] YOLO検出を開始..."_qs});
        QVERIFY(!enabledThen);
        QVERIFY(!menuItemThen); // no second run from the menu either
        QVERIFY(!modelRowThen);
        QVERIFY2(paintsThen > 0, "the disabled button was not painted before the script ran");
        // The error box comes with the ordinary pointer, and the run leaves it so.
        QCOMPARE(prompts->boxes.size(), boxes);
        for (qsizetype i = 1; i < pointers.size(); ++i)
            QCOMPARE(pointers[i], std::nullopt);
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        QVERIFY(button->isEnabled());
        QVERIFY(control<QAction>(*form, "execute1")->isEnabled());
        QVERIFY(control<QWidget>(*form, "ComboBox1")->isEnabled());
        QVERIFY(control<QWidget>(*form, "Button3")->isEnabled());
    }

    // The package works for a while: the window keeps handling its events,
    // shows how long the run has gone on and what the package printed last,
    // and refuses whatever could start another run or change this one.
    void longRunKeepsTheWindowLiving()
    {
        const auto form = makeRunForm();
        showAndWait(*form);
        const QString path = pictureWith(QStringLiteral("long.png"), {});
        write(path, QJsonObject{{"work", 1.6}, {"boxes", QJsonArray{QJsonArray{20, 40, 60, 80, 0.9, 16}}}});
        choosePicture(*form, path);
        auto *edit = control<QLineEdit>(*form, "Edit1");
        auto *status = control<QLabel>(*form, "lblStatus");
        auto *cancel = control<QPushButton>(*form, "btnCancel");
        const QString modulePath = edit->text();

        QTimer ticker;
        ticker.setInterval(20);
        int ticks = 0;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        QString statusThen;
        bool cancelShown = false;
        QStringList enabledThen;
        QTimer::singleShot(1300, [&] {
            statusThen = status->isVisible() ? status->text() : QStringLiteral("<hidden>");
            cancelShown = cancel->isVisible();
            for (const char *name :
                 {"Button1", "btnDetect", "TrackBar1", "Edit1", "SpeedButton1", "ComboBox1", "Button3"}) {
                if (control<QWidget>(*form, name)->isEnabled())
                    enabledThen << QLatin1StringView(name);
            }
            for (const char *name : {"file1", "execute1"}) {
                if (control<QAction>(*form, name)->isEnabled())
                    enabledThen << QLatin1StringView(name);
            }
            // What the user tries meanwhile does nothing, then or later.
            QTest::mouseClick(control<QPushButton>(*form, "btnDetect"), Qt::LeftButton);
            control<QAction>(*form, "execute1")->trigger();
            QTest::mouseClick(control<QPushButton>(*form, "Button1"), Qt::LeftButton);
            QTest::keyClicks(edit, QStringLiteral("x"));
            QTest::mouseClick(control<QToolButton>(*form, "SpeedButton1"), Qt::LeftButton);
        });
        QElapsedTimer elapsed;
        elapsed.start();
        ticker.start();
        detect(*form);
        const qint64 took = elapsed.elapsed();
        QCoreApplication::processEvents();

        QVERIFY2(ticks >= took / 100, qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(took)));
        QVERIFY2(QRegularExpression(u"^検出中 \\d 秒: working \\d$"_qs).match(statusThen).hasMatch(),
                 qPrintable(statusThen));
        QVERIFY(cancelShown);
        QCOMPARE(enabledThen, QStringList());
        QCOMPARE(runLog(*form),
                 (QStringList{u"[09:05:03] YOLO検出を開始..."_qs, u"[09:05:03] 1個のオブジェクトを検出しました"_qs,
                              u"[09:05:03] [1] dog (信頼度: 90.00%) - 座標: (20, 40, 60, 80)"_qs}));
        QCOMPARE(edit->text(), modulePath);
        QVERIFY(prompts->pictureDialogs.size() == 1);
        QVERIFY(prompts->boxes.isEmpty());
        QCOMPARE(shown(*form).pixel(40, 40), outlineColour);
        QVERIFY(!status->isVisible());
        QVERIFY(!cancel->isVisible());
        QVERIFY(control<QPushButton>(*form, "btnDetect")->isEnabled());
        QVERIFY(control<QAction>(*form, "execute1")->isEnabled());
    }

    // Escape or 「中止」 cancels a run: the script stops at once, the log says
    // so, nothing is drawn and no box is shown; the next run works.
    void cancelledRunEndsQuietly_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Escape") << true;
        QTest::newRow("the cancel button") << false;
    }

    void cancelledRunEndsQuietly()
    {
        QFETCH(bool, escape);
        const auto form = makeRunForm();
        showAndWait(*form);
        const QString path = pictureWith(QStringLiteral("cancelled.png"), {});
        write(path, QJsonObject{{"work", 5}, {"boxes", QJsonArray{QJsonArray{20, 40, 60, 80, 0.9, 16}}}});
        choosePicture(*form, path);
        QTimer::singleShot(700, [&] {
            if (escape)
                QTest::keyClick(control<QLineEdit>(*form, "Edit1"), Qt::Key_Escape);
            else
                QTest::mouseClick(control<QPushButton>(*form, "btnCancel"), Qt::LeftButton);
        });
        QElapsedTimer elapsed;
        elapsed.start();
        detect(*form);
        QVERIFY(elapsed.elapsed() < 4000);

        QCOMPARE(runLog(*form), (QStringList{u"[09:05:03] YOLO検出を開始..."_qs, u"[09:05:03] 検出を中止しました"_qs}));
        QVERIFY(prompts->boxes.isEmpty());
        QCOMPARE(shown(*form).pixel(40, 40), grey);
        QVERIFY(form->isVisible());
        QVERIFY(!control<QLabel>(*form, "lblStatus")->isVisible());

        see(path, {{20, 40, 60, 80, 0.9, 16}});
        detect(*form);
        QCOMPARE(runLog(*form).mid(2),
                 (QStringList{u"[09:05:03] YOLO検出を開始..."_qs, u"[09:05:03] 1個のオブジェクトを検出しました"_qs,
                              u"[09:05:03] [1] dog (信頼度: 90.00%) - 座標: (20, 40, 60, 80)"_qs}));
        QCOMPARE(shown(*form).pixel(40, 40), outlineColour);
    }

    // Closing the window during a run cancels it, then closes the window as
    // usual, which writes the settings.
    void closingDuringARunCancelsIt()
    {
        auto form = makeRunForm();
        showAndWait(*form);
        const QString path = pictureWith(QStringLiteral("closed.png"), {});
        write(path, QJsonObject{{"work", 5}});
        choosePicture(*form, path);
        QTimer::singleShot(300, [&] { form->close(); });
        detect(*form);
        QCOMPARE(runLog(*form), (QStringList{u"[09:05:03] YOLO検出を開始..."_qs, u"[09:05:03] 検出を中止しました"_qs}));
        QVERIFY(!form->isVisible());
        QVERIFY(prompts->boxes.isEmpty());
        form.reset();
        QCOMPARE(readModulePath(programFolder->filePath(QStringLiteral("Orvisk.ini")), QString()), standIn);
    }

    // A script that does not answer the cancel: after five seconds the status
    // line says so, and closing again writes the settings and ends the
    // program at once.
    void closingAgainEndsAStuckRun()
    {
        const auto form = makeRunForm();
        showAndWait(*form);
        choosePicture(*form, pictureWith(QStringLiteral("stuck.png"), {}));
        control<QPlainTextEdit>(*form, "Memo1")
            ->setPlainText(QStringLiteral("import time\n"
                                          "while threshold.value >= 0:\n"
                                          "    try:\n"
                                          "        time.sleep(0.01)\n"
                                          "    except KeyboardInterrupt:\n"
                                          "        pass"));
        const QString settings = programFolder->filePath(QStringLiteral("Orvisk.ini"));
        auto *status = control<QLabel>(*form, "lblStatus");
        QString statusThen;
        bool writtenBefore = true;
        int endedThen = -1;
        QTimer::singleShot(200, [&] { form->close(); });
        // Waits for the stuck status rather than a fixed time, so a loaded
        // machine cannot read the line a tick before it changes; the deadline
        // keeps a missing status from hanging the test.
        QElapsedTimer waited;
        waited.start();
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            const QString now = status->toolTip();
            if (!now.endsWith(u"中止に応答がありません。もう一度閉じると設定を保存してすぐに終了します"_qs)
                && waited.elapsed() < 20000)
                return;
            poll.stop();
            statusThen = now;
            writtenBefore = QFile::exists(settings);
            form->close();
            endedThen = endedAtOnce;
            // As if the program had ended: the script may return now.
            host->setVariable(ScriptHost::Variable::Threshold, -1.0);
        });
        poll.start();
        detect(*form);
        QVERIFY2(statusThen.endsWith(u"中止に応答がありません。もう一度閉じると設定を保存してすぐに終了します"_qs),
                 qPrintable(statusThen));
        QVERIFY(!writtenBefore);
        QCOMPARE(endedThen, 1);
        QCOMPARE(readModulePath(settings, QString()), standIn);
    }

    // The first run of a session imports the package; cancelled there, the
    // next run imports it again and works.
    void cancelDuringThePackagesImport()
    {
        forgetStandInModules(QStringLiteral("os.environ['ORVISK_STAND_IN_IMPORT_SECONDS'] = '5'"));
        const auto form = makeRunForm();
        showAndWait(*form);
        const QString path = pictureWith(QStringLiteral("first.png"), {{20, 40, 60, 80, 0.9, 16}});
        choosePicture(*form, path);
        QTimer::singleShot(400, [&] { QTest::keyClick(form.get(), Qt::Key_Escape); });
        detect(*form);
        host->executeScript(
            {QStringLiteral("import os"), QStringLiteral("del os.environ['ORVISK_STAND_IN_IMPORT_SECONDS']")},
            QStringLiteral("<test>"));
        QCOMPARE(runLog(*form), (QStringList{u"[09:05:03] YOLO検出を開始..."_qs, u"[09:05:03] 検出を中止しました"_qs}));
        detect(*form);
        QCOMPARE(runLog(*form).mid(2),
                 (QStringList{u"[09:05:03] YOLO検出を開始..."_qs, u"[09:05:03] 1個のオブジェクトを検出しました"_qs,
                              u"[09:05:03] [1] dog (信頼度: 90.00%) - 座標: (20, 40, 60, 80)"_qs}));
    }

    void japaneseFileNameAndCommaLocale()
    {
        const auto form = makeRunForm(QLocale(QLocale::German));
        choosePicture(*form, pictureWith(u"駐車場の写真 1.png"_qs, {{5.5, 6.5, 70, 80, 0.5, 2}}));
        detect(*form);
        QCOMPARE(runLog(*form).mid(1), (QStringList{u"[09:05:03] 1個のオブジェクトを検出しました"_qs,
                                                    u"[09:05:03] [1] car (信頼度: 50,00%) - 座標: (6, 6, 70, 80)"_qs}));
    }

    // 300 boxes of all 80 kinds: the package's summary line names every kind
    // (about 900 characters), so the capture holds it in four pieces.
    void crowdedPictureReachesTheParserWhole()
    {
        const auto form = makeRunForm();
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
        choosePicture(*form, pictureWith(QStringLiteral("stadium.png"), boxes, {}, {640, 500}));
        detect(*form);
        const QStringList log = runLog(*form);
        QCOMPARE(log.size(), 2 + 300);
        QCOMPARE(log[1], u"[09:05:03] 300個のオブジェクトを検出しました"_qs);
        QCOMPARE(log[2], u"[09:05:03] [1] person (信頼度: 50.00%) - 座標: (10, 30, 30, 50)"_qs);
        QCOMPARE(log.last(), u"[09:05:03] [300] bed (信頼度: 79.90%) - 座標: (580, 450, 600, 470)"_qs);
        QVERIFY(prompts->boxes.isEmpty());
        const QImage image = shown(*form);
        QCOMPARE(image.pixel(590, 470), outlineColour); // bottom edge of the last box
        QCOMPARE(image.pixel(20, 30), outlineColour);   // top edge of the first
    }

    void metafileCannotBeDrawnOn()
    {
        const auto form = makeRunForm();
        const QString path = pictures->filePath(QStringLiteral("plan.emf"));
        QVERIFY(QFile::copy(QStringLiteral(ORVISK_METAFILE_SAMPLES "/sink.emf"), path));
        see(path, {{10, 30, 50, 70, 0.9, 0}});
        choosePicture(*form, path);
        QCOMPARE(control<PictureArea>(*form, "Image1")->picture().kind, Picture::Kind::Metafile);
        detect(*form);
        const QString message = u"メタファイルはビットマップに変換できません"_qs;
        QCOMPARE(runLog(*form),
                 (QStringList{u"[09:05:03] YOLO検出を開始..."_qs, u"[09:05:03] 1個のオブジェクトを検出しました"_qs,
                              u"[09:05:03] [1] person (信頼度: 90.00%) - 座標: (10, 30, 50, 70)"_qs,
                              u"[09:05:03] エラー: "_qs + message}));
        QCOMPARE(prompts->boxTexts(), QStringList{u"検出中にエラーが発生しました: "_qs + message});
        // The reloaded metafile stays on screen, undrawn.
        QCOMPARE(control<PictureArea>(*form, "Image1")->picture().kind, Picture::Kind::Metafile);
        QVERIFY(control<QPushButton>(*form, "btnDetect")->isEnabled());
    }

    // A run on the same picture keeps the zoom, so that runs can be compared;
    // another picture is shown fitted.
    void runKeepsTheZoomNewPictureFits()
    {
        const auto form = makeRunForm();
        showAndWait(*form);
        auto *area = control<PictureArea>(*form, "Image1");
        choosePicture(*form, pictureWith(QStringLiteral("wide.png"), {{100, 100, 300, 250, 0.9, 0}}, {}, {1600, 1200}));
        QVERIFY(area->isFitted());
        control<QAction>(*form, "actualSize1")->trigger();
        const QPointF moved(-123, -45);
        QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
        QTest::mouseMove(area, QPoint(300, 300) + (moved / area->devicePixelRatioF()).toPoint());
        QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier,
                            QPoint(300, 300) + (moved / area->devicePixelRatioF()).toPoint());
        const PictureZoom zoomed = area->zoom();
        QCOMPARE(zoomed.scale, 1.0);

        detect(*form);
        QCOMPARE(shown(*form).pixel(200, 100), outlineColour);
        QVERIFY(!area->isFitted());
        QCOMPARE(area->zoom(), zoomed);
        detect(*form);
        QCOMPARE(area->zoom(), zoomed);

        choosePicture(*form, pictureWith(QStringLiteral("other.png"), {}, {}, {1600, 1200}));
        QVERIFY(area->isFitted());
    }

    // A folder run over pictures in natural order: one unreadable, one the
    // script fails on, a bitmap written as PNG; the annotated copies, both
    // results files, one log line a picture and the summary; afterwards the
    // last picture with its boxes, and a step back shows the previous one's
    // boxes without a run.
    void folderRunWritesEveryPicture()
    {
        const auto form = makeRunForm();
        const QString first =
            pictureWith(QStringLiteral("IMG_2.png"), {{20, 40, 60, 80, 0.875, 16}, {100, 50, 150, 90, 0.5, 0}});
        QImage jpeg(200, 150, QImage::Format_RGB32);
        jpeg.fill(grey);
        const QString second = picturePath(QStringLiteral("IMG_10.jpg"), jpeg, "JPEG");
        see(second, {{30, 30, 90, 100, 0.75, 2}});
        pictures->write(QStringLiteral("IMG_11.png"), "not a picture");
        const QString failing = pictureWith(QStringLiteral("IMG_12.png"), {});
        write(failing, QJsonObject{{"error", "the model choked"}});
        const QString last = pictureWith(QStringLiteral("IMG_20.bmp"), {{10, 30, 50, 70, 0.625, 17}});
        QImage bitmap(200, 150, QImage::Format_RGB32);
        bitmap.fill(grey);
        bitmap.save(last, "BMP");
        const FixtureFolder outputs;
        const QString output = outputs.filePath(QStringLiteral("out"));
        prompts->folderAnswers = {pictures->path(), output};
        control<QAction>(*form, "folderRun1")->trigger();

        QCOMPARE(prompts->folderDialogs.size(), 2);
        QCOMPARE(prompts->folderDialogs[1].initialFolder, pictures->path() + QStringLiteral("_detected"));
        QVERIFY(prompts->folderDialogs[1].mayBeNew);
        QCOMPARE(QDir(output).entryList(QDir::Files),
                 (QStringList{u"IMG_10.jpg"_qs, u"IMG_2.png"_qs, u"IMG_20.bmp.png"_qs, u"results.csv"_qs,
                              u"results.json"_qs}));
        QCOMPARE(QImageReader(output + u"/IMG_10.jpg"_qs).format(), QByteArray("jpeg"));
        QCOMPARE(QImage(output + u"/IMG_2.png"_qs).pixel(40, 40), outlineColour);
        QCOMPARE(QImage(output + u"/IMG_20.bmp.png"_qs).pixel(30, 30), outlineColour);

        QFile csv(output + u"/results.csv"_qs);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        QCOMPARE(csv.readAll(), QByteArray("file,class_id,class_name,confidence,left,top,right,bottom\r\n"
                                           "IMG_2.png,16,dog,0.875,20.0,40.0,60.0,80.0\r\n"
                                           "IMG_2.png,0,person,0.5,100.0,50.0,150.0,90.0\r\n"
                                           "IMG_10.jpg,2,car,0.75,30.0,30.0,90.0,100.0\r\n"
                                           "IMG_20.bmp,17,猫,0.625,10.0,30.0,50.0,70.0\r\n"));
        QFile json(output + u"/results.json"_qs);
        QVERIFY(json.open(QIODevice::ReadOnly));
        const QJsonArray documents = QJsonDocument::fromJson(json.readAll()).array();
        QCOMPARE(documents.size(), 3);
        QCOMPARE(documents[0][u"picture"_qs].toString(), QFileInfo(first).absoluteFilePath());
        QCOMPARE(documents[1][u"detections"_qs][0][u"box"_qs], (QJsonArray{30, 30, 90, 100}));
        QCOMPARE(documents[2][u"picture"_qs].toString(), QFileInfo(last).absoluteFilePath());

        QStringList log = runLog(*form);
        QVERIFY(!log.isEmpty());
        const QString summary = log.takeLast();
        QVERIFY2(QRegularExpression(
                     u"^\\[09:05:03\\] 一括検出が終わりました: 画像 5 枚、検出 4 個、失敗 2 枚、\\d+\\.\\d 秒$"_qs)
                     .match(summary)
                     .hasMatch(),
                 qPrintable(summary));
        QCOMPARE(log.size(), 6);
        QCOMPARE(log[0], u"[09:05:03] フォルダーの一括検出を開始: %1 (5 枚) → %2"_qs.arg(pictures->path(), output));
        QCOMPARE(log.mid(1, 2), (QStringList{u"[09:05:03] IMG_2.png: 2個"_qs, u"[09:05:03] IMG_10.jpg: 1個"_qs}));
        QVERIFY2(log[3].startsWith(u"[09:05:03] IMG_11.png: エラー: "_qs), qPrintable(log[3]));
        QCOMPARE(log[4], u"[09:05:03] IMG_12.png: エラー: YOLO検出エラー: 検出処理でエラーが発生: the model choked"_qs);
        QCOMPARE(log[5], u"[09:05:03] IMG_20.bmp: 1個"_qs);
        QVERIFY(prompts->boxes.isEmpty());

        QCOMPARE(form->picturePath(), QFileInfo(last).absoluteFilePath());
        QCOMPARE(shown(*form).pixel(30, 30), outlineColour);
        QCOMPARE(control<PictureArea>(*form, "Image1")->boxes().size(), 1);
        QCOMPARE(control<QLabel>(*form, "lblPosition")->text(), u"5 / 5"_qs);
        QVERIFY(control<QAction>(*form, "saveResults1")->isEnabled());
        QVERIFY(control<QPushButton>(*form, "btnDetect")->isEnabled());

        const QStringList before = logLines(*form);
        control<QAction>(*form, "previousPicture1")->trigger(); // the failing one: no boxes
        QCOMPARE(control<PictureArea>(*form, "Image1")->boxes().size(), 0);
        control<QAction>(*form, "previousPicture1")->trigger(); // unreadable: its box
        QCOMPARE(prompts->boxes.size(), 1);
        control<QAction>(*form, "previousPicture1")->trigger();
        QCOMPARE(form->picturePath(), QFileInfo(second).absoluteFilePath());
        QCOMPARE(control<PictureArea>(*form, "Image1")->boxes().size(), 1);
        QCOMPARE(control<QLabel>(*form, "lblPosition")->text(), u"2 / 5"_qs);
        QVERIFY(control<QAction>(*form, "saveResults1")->isEnabled());
        control<QAction>(*form, "previousPicture1")->trigger();
        QCOMPARE(shown(*form).pixel(40, 40), outlineColour);
        QCOMPARE(shown(*form).pixel(125, 50), outlineColour);
        QCOMPARE(logLines(*form), before); // no run
    }

    // Cancelled while the third picture's script runs: the files written
    // list the two pictures done, whole, and the log says so.
    void folderRunCancelledKeepsWhatWasDone()
    {
        const auto form = makeRunForm();
        showAndWait(*form);
        for (const char *name : {"a1.png", "a2.png", "a4.png"})
            pictureWith(QString::fromLatin1(name), {{20, 40, 60, 80, 0.875, 16}});
        const QString slow = pictureWith(QStringLiteral("a3.png"), {});
        write(slow, QJsonObject{{"work", 5}});
        const FixtureFolder outputs;
        const QString output = outputs.filePath(QStringLiteral("out"));
        prompts->folderAnswers = {pictures->path(), output};
        QString statusSeen;
        QTimer waiting;
        waiting.setInterval(20);
        connect(&waiting, &QTimer::timeout, [&] {
            const QString status = control<QLabel>(*form, "lblStatus")->text();
            if (status.startsWith(u"3 / 4: a3.png"_qs)) {
                waiting.stop();
                statusSeen = status;
                QTimer::singleShot(
                    300, [&] { QTest::mouseClick(control<QPushButton>(*form, "btnCancel"), Qt::LeftButton); });
            }
        });
        waiting.start();
        QElapsedTimer elapsed;
        elapsed.start();
        control<QAction>(*form, "folderRun1")->trigger();
        QVERIFY(elapsed.elapsed() < 4000);
        QVERIFY2(QRegularExpression(u"^3 / 4: a3\\.png \\(残り約 \\d+ 秒\\)$"_qs).match(statusSeen).hasMatch(),
                 qPrintable(statusSeen));

        QCOMPARE(QDir(output).entryList(QDir::Files),
                 (QStringList{u"a1.png"_qs, u"a2.png"_qs, u"results.csv"_qs, u"results.json"_qs}));
        QFile csv(output + u"/results.csv"_qs);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        QCOMPARE(csv.readAll(), QByteArray("file,class_id,class_name,confidence,left,top,right,bottom\r\n"
                                           "a1.png,16,dog,0.875,20.0,40.0,60.0,80.0\r\n"
                                           "a2.png,16,dog,0.875,20.0,40.0,60.0,80.0\r\n"));
        QFile json(output + u"/results.json"_qs);
        QVERIFY(json.open(QIODevice::ReadOnly));
        QJsonParseError error{};
        QCOMPARE(QJsonDocument::fromJson(json.readAll(), &error).array().size(), 2);
        QCOMPARE(error.error, QJsonParseError::NoError);

        const QStringList log = runLog(*form);
        QCOMPARE(log.mid(1, 3), (QStringList{u"[09:05:03] a1.png: 1個"_qs, u"[09:05:03] a2.png: 1個"_qs,
                                             u"[09:05:03] 検出を中止しました"_qs}));
        QVERIFY2(
            log.size() == 5
                && log[4].startsWith(u"[09:05:03] 一括検出を中止しました: 画像 2 / 4 枚、検出 2 個、失敗 0 枚、"_qs),
            qPrintable(log.join(u'\n')));
        QVERIFY(prompts->boxes.isEmpty());
        QVERIFY(!control<QLabel>(*form, "lblStatus")->isVisible());
        QVERIFY(control<QAction>(*form, "folderRun1")->isEnabled());
    }

    // What stops a folder run before it starts: a box and the same log line,
    // and nothing written.
    void folderRunRefused_data()
    {
        QTest::addColumn<QString>("output"); // "=": the folder itself; "file/": under a file
        QTest::addColumn<bool>("empty");
        QTest::addColumn<QString>("message");
        QTest::newRow("no pictures") << "out" << true << u"フォルダー <folder> に画像がありません"_qs;
        QTest::newRow("the folder itself")
            << "=" << false << u"画像のフォルダー自身には書き出せません。別の出力先を選んでください: <output>"_qs;
        QTest::newRow("cannot be made") << "file/out" << false << u"出力先のフォルダー <output> を作成できません"_qs;
    }

    void folderRunRefused()
    {
        QFETCH(QString, output);
        QFETCH(bool, empty);
        QFETCH(QString, message);
        const auto form = makeRunForm();
        if (!empty)
            pictureWith(QStringLiteral("one.png"), {});
        else
            pictures->write(QStringLiteral("notes.txt"), "no picture");
        const FixtureFolder outputs;
        outputs.write(QStringLiteral("file"), "a file");
        const QString target = output == u"=" ? pictures->path() + u"/."_qs : outputs.filePath(output);
        prompts->folderAnswers = {pictures->path(), target};
        control<QAction>(*form, "folderRun1")->trigger();
        const QString expected =
            QString(message).replace(u"<folder>"_qs, pictures->path()).replace(u"<output>"_qs, target);
        QCOMPARE(prompts->boxTexts(), QStringList{expected});
        QCOMPARE(runLog(*form), QStringList{u"[09:05:03] "_qs + expected});
        QCOMPARE(QDir(outputs.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
                 QStringList{u"file"_qs});
        QVERIFY(!QFileInfo::exists(pictures->filePath(u"results.csv"_qs)));
    }

    // What is saved or copied is the picture as shown: with its boxes after a
    // run, at its full size.
    void savedAndCopiedWithTheBoxes()
    {
        const auto form = makeRunForm();
        const QString path = pictureWith(QStringLiteral("street.png"), {{40, 60, 120, 130, 0.9123, 0}});
        choosePicture(*form, path);
        detect(*form);
        const QImage drawn = shown(*form);
        QCOMPARE(drawn.pixel(80, 60), outlineColour);

        const QString saved = pictures->filePath(QStringLiteral("street_detected.png"));
        prompts->saveAnswers.push_back(saved);
        control<QAction>(*form, "savePicture1")->trigger();
        QCOMPARE(prompts->saveDialogs.last().initialFile, saved);
        QCOMPARE(QImage(saved).convertToFormat(QImage::Format_RGB32), drawn);

        control<QAction>(*form, "copyPicture1")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), drawn);
        QVERIFY(prompts->boxes.isEmpty());
    }

    // After a run, a box tells what it is on hover (the smallest where boxes
    // overlap), a record line of the log outlines its box and a double click
    // on a box selects its line; the results can be saved and copied until a
    // new picture is chosen or a run fails.
    void resultsPointedAtSavedAndCopied()
    {
        const auto form = makeRunForm();
        showAndWait(*form);
        auto *area = control<PictureArea>(*form, "Image1");
        auto *log = control<QPlainTextEdit>(*form, "Memo2");
        auto *save = control<QAction>(*form, "saveResults1");
        auto *copy = control<QAction>(*form, "copyResults1");
        const QString path =
            pictureWith(u"街 1.png"_qs, {{20, 20, 180, 130, 0.9123, 0}, {60.25, 50, 100, 90.5, 0.5, 2}});
        choosePicture(*form, path);
        QVERIFY(!save->isEnabled());
        QVERIFY(!copy->isEnabled());
        detect(*form);
        QVERIFY(save->isEnabled());
        QVERIFY(copy->isEnabled());
        const QString person = u"[1] person (信頼度: 91.23%) - 座標: (20, 20, 180, 130)"_qs;
        const QString car = u"[2] car (信頼度: 50.00%) - 座標: (60, 50, 100, 90)"_qs;
        QCOMPARE(runLog(*form).mid(2), (QStringList{u"[09:05:03] "_qs + person, u"[09:05:03] "_qs + car}));

        const auto hint = [&](const QPointF &inPicture) {
            const QPoint at = area->pictureToArea().map(inPicture).toPoint();
            QHelpEvent hover(QEvent::ToolTip, at, area->mapToGlobal(at));
            QCoreApplication::sendEvent(area, &hover);
            const QString text = QToolTip::isVisible() ? QToolTip::text() : QString();
            QToolTip::hideText();
            return text;
        };
        QCOMPARE(hint({30, 100}), person);
        QCOMPARE(hint({80, 70}), car);
        QCOMPARE(hint({190, 140}), QStringLiteral("Image Space"));

        // A click on the car's line outlines the car in magenta; one on another line, nothing.
        const auto clickLine = [&](int block) {
            const QRect line = log->cursorRect(QTextCursor(log->document()->findBlockByNumber(block)));
            QTest::mouseClick(log->viewport(), Qt::LeftButton, Qt::NoModifier, line.center());
        };
        const int carLine = log->document()->blockCount() - 1;
        const auto magentaAt = [&](const QPointF &inPicture) {
            const QImage screen = area->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QPoint at = (area->pictureToArea().map(inPicture) * screen.devicePixelRatio()).toPoint();
            for (int dy = -6; dy <= 6; ++dy) {
                if (screen.pixel(at + QPoint(0, dy)) == qRgb(255, 0, 255))
                    return true;
            }
            return false;
        };
        QVERIFY(!magentaAt({80, 49}));
        clickLine(carLine);
        QCOMPARE(area->highlighted(), 1);
        QVERIFY(magentaAt({80, 49}));
        QVERIFY(!magentaAt({100, 19}));
        clickLine(carLine - 1);
        QCOMPARE(area->highlighted(), 0);
        clickLine(0);
        QCOMPARE(area->highlighted(), -1);
        QVERIFY(!magentaAt({80, 49}));

        const QPoint onCar = area->pictureToArea().map(QPointF(62, 80)).toPoint();
        QTest::mouseDClick(area, Qt::LeftButton, Qt::NoModifier, onCar);
        QCOMPARE(log->textCursor().selectedText(), u"[09:05:03] "_qs + car);
        QCOMPARE(area->highlighted(), 1);

        // Saved in the chosen format, beside the picture unless told otherwise;
        // the confidence as the script printed the package's 32-bit value.
        save->trigger(); // cancelled
        QCOMPARE(prompts->resultDialogs.size(), 1);
        QCOMPARE(prompts->resultDialogs.first().initialFile, pictures->filePath(u"街 1_detected.json"_qs));
        QCOMPARE(prompts->resultDialogs.first().filters, savedResultsFilters());
        const QString csv = pictures->filePath(QStringLiteral("street.csv"));
        prompts->resultAnswers.push_back(csv);
        save->trigger();
        QFile saved(csv);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("class_id,class_name,confidence,left,top,right,bottom\r\n"
                                             "0,person,0.9122999906539917,20.0,20.0,180.0,130.0\r\n"
                                             "2,car,0.5,60.25,50.0,100.0,90.5\r\n"));
        const QString json = pictures->filePath(QStringLiteral("street.json"));
        prompts->resultAnswers.push_back(json);
        save->trigger();
        QFile savedJson(json);
        QVERIFY(savedJson.open(QIODevice::ReadOnly));
        const QJsonObject root = QJsonDocument::fromJson(savedJson.readAll()).object();
        QCOMPARE(root.value(u"picture").toString(), path);
        QCOMPARE(root.value(u"width").toInt(), 200);
        QCOMPARE(root.value(u"model").toString(), programFolder->filePath(QStringLiteral("yolo11n.pt")));
        QCOMPARE(root.value(u"threshold").toDouble(), 0.25);
        const QDateTime time = QDateTime::fromString(root.value(u"time").toString(), Qt::ISODate);
        QVERIFY(std::abs(time.secsTo(QDateTime::currentDateTime())) < 60);
        QCOMPARE(root.value(u"detections").toArray().size(), 2);

        prompts->resultAnswers.push_back(QStringLiteral("/sys/orvisk-result.json"));
        save->trigger();
        QCOMPARE(prompts->boxTexts(),
                 QStringList{u"結果ファイル /sys/orvisk-result.json を保存できません (Permission denied)"_qs});
        QCOMPARE(prompts->boxes.first().icon, Prompts::Icon::Error);

        copy->trigger();
        QCOMPARE(
            QGuiApplication::clipboard()->text(),
            QStringLiteral(
                "0\tperson\t0.9122999906539917\t20.0\t20.0\t180.0\t130.0\n2\tcar\t0.5\t60.25\t50.0\t100.0\t90.5\n"));

        // A failed run leaves none; a new picture has none.
        QVERIFY(QFile::remove(programFolder->filePath(QStringLiteral("yolo11n.pt"))));
        detect(*form);
        QCOMPARE(prompts->boxes.size(), 2);
        QVERIFY(!save->isEnabled());
        QVERIFY(!copy->isEnabled());
        programFolder->write(QStringLiteral("yolo11n.pt"), R"({"0": "person", "2": "car"})");
        detect(*form);
        QVERIFY(save->isEnabled());
        choosePicture(*form, pictureWith(QStringLiteral("other.png"), {}));
        QVERIFY(!save->isEnabled());
        QVERIFY(!copy->isEnabled());
        QVERIFY(area->boxes().isEmpty());
    }

    // A metafile is saved as drawn on screen, also after a run that could
    // not draw on it.
    void metafileSavedAsItsRaster()
    {
        const auto form = makeRunForm();
        const QString path = pictures->filePath(QStringLiteral("plan.emf"));
        QVERIFY(QFile::copy(QStringLiteral(ORVISK_METAFILE_SAMPLES "/sink.emf"), path));
        see(path, {{10, 30, 50, 70, 0.9, 0}});
        choosePicture(*form, path);
        detect(*form);
        const Picture &picture = control<PictureArea>(*form, "Image1")->picture();
        QCOMPARE(picture.kind, Picture::Kind::Metafile);

        const QString saved = pictures->filePath(QStringLiteral("plan_detected.png"));
        prompts->saveAnswers.push_back(saved);
        control<QAction>(*form, "savePicture1")->trigger();
        const QImage back(saved);
        QVERIFY(!back.isNull());
        QCOMPARE(back.convertToFormat(QImage::Format_ARGB32), picture.image.convertToFormat(QImage::Format_ARGB32));
    }

    void boxesLandOnTheUprightPicture()
    {
        // Stored 40 x 20 with its right half blue; the tag turns it a quarter
        // clockwise, so the picture shows 20 x 40 with blue at the bottom.
        const auto form = makeRunForm();
        const QString path =
            pictures->write(QStringLiteral("phone.jpg"), jpegWithOrientation(redLeftBlueRight().scaled(400, 200), 6));
        see(path, {{20, 250, 180, 380, 0.9, 0}});
        choosePicture(*form, path);
        detect(*form);
        const QImage image = shown(*form);
        QCOMPARE(image.size(), QSize(200, 400));
        QCOMPARE(image.pixel(100, 250), outlineColour);
        QVERIFY(qBlue(image.pixel(100, 300)) > 200); // inside the box: the blue half
    }
};

int main(int argc, char *argv[])
{
    return WindowTest::run<TestDetectionRun>(argc, argv);
}

#include "tst_detectionrun.moc"
