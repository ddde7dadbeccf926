/*
 * Checks, row by row, the text made from detection results: a short label, a numbered log line,
 * and the full set of log lines for a model's task. Each test is a pair: a `_data` slot fills a
 * table with inputs and the exact expected text, and the slot of the same base name runs once per
 * row and compares. The rows share one helper that builds a result, and expected strings are
 * compared character for character, so a change of wording, spacing or rounding shows up here.
 */
#include "detection/detectiontext.h"

#include <QTest>

#include <limits>

// QTest columns store values as QVariant, so the types are declared at global scope before the
// first addColumn or QFETCH names them. QList columns build on these element declarations.
Q_DECLARE_METATYPE(TDetectionResult)
Q_DECLARE_METATYPE(ClassResult)

namespace {

// Fills just the fields shared by the tasks; Polygon, Keypoints and Corners keep their defaults,
// and a row that needs them sets them afterwards.
TDetectionResult record(const QString &name, double confidence, TRect rect = {})
{
    TDetectionResult result;
    result.ClassName = name;
    result.Confidence = confidence;
    result.Rect = rect;
    return result;
}

} // namespace

// QTest finds the private slots through the meta-object and pairs them by name, so renaming a test
// means renaming its `_data` slot too.
class TestDetectionText : public QObject
{
    Q_OBJECT

private slots:
    void label_data();
    void label();
    void logLine_data();
    void logLine();
    void linesOfEachTask_data();
    void linesOfEachTask();
};

void TestDetectionText::label_data()
{
    // clang-format off
    QTest::addColumn<TDetectionResult>("result");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");

    // The fraction becomes a percentage with one decimal: 0.9123 is 91.23, shown as 91.2%.
    QTest::newRow("one decimal") << record("person", 0.9123) << "C" << "person: 91.2%";
    QTest::newRow("certain") << record("dog", 1.0) << "C" << "dog: 100.0%";
    QTest::newRow("comma") << record("car", 0.5) << "de_DE" << "car: 50,0%";
    QTest::newRow("japanese name") << record("猫", 0.875) << "C" << "猫: 87.5%";
    // The name must come through as plain text; substituting into it in a later arg() step would
    // replace its %1.
    QTest::newRow("percent signs kept") << record("%1 %s", 0.25) << "C" << "%1 %s: 25.0%";
    // clang-format on
}

void TestDetectionText::label()
{
    QFETCH(TDetectionResult, result);
    QFETCH(QString, locale);
    QFETCH(QString, expected);
    // The locale is passed in explicitly, so the result doesn't depend on the settings of the
    // machine running the test.
    QCOMPARE(detectionLabel(result, QLocale(locale)), expected);
}

void TestDetectionText::logLine_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<TDetectionResult>("result");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");

    QTest::newRow("first") << 1 << record("person", 0.9123, {10, 20, 30, 40}) << "C"
                           << "[1] person (信頼度: 91.23%) - 座標: (10, 20, 30, 40)";
    // 0.12125 is 12.125 percent, a tie at two decimals, expected to go up to 12.13.
    QTest::newRow("half up") << 2 << record("dog", 0.12125, {-5, -1, 0, 7}) << "C"
                             << "[2] dog (信頼度: 12.13%) - 座標: (-5, -1, 0, 7)";
    // The locale affects the percentage but not the coordinates: German grouping would turn 1234
    // into 1.234. The lowest 32-bit value also has to print in full.
    QTest::newRow("comma, ungrouped coordinates")
        << 12 << record("car", 1.0, {1234, 5678, 12345, std::numeric_limits<std::int32_t>::min()}) << "de_DE"
        << "[12] car (信頼度: 100,00%) - 座標: (1234, 5678, 12345, -2147483648)";
    QTest::newRow("placeholders in name stay") << 3 << record("%3 %7", 0.5, {1, 2, 3, 4}) << "C"
                                               << "[3] %3 %7 (信頼度: 50.00%) - 座標: (1, 2, 3, 4)";
    // The line stays one line and shows what the name holds.
    QTest::newRow("a line break in the name") << 4 << record("traffic\nlight", 0.5, {1, 2, 3, 4}) << "C"
                                              << u"[4] traffic⏎light (信頼度: 50.00%) - 座標: (1, 2, 3, 4)"_qs;
    // CR LF counts as one break and gives one symbol, so the pair has to be matched before a lone
    // CR or LF.
    QTest::newRow("CR LF, CR and a paragraph separator")
        << 5 << record(u"a\r\nb\rc\u2029d"_qs, 0.5, {1, 2, 3, 4}) << "C"
        << u"[5] a⏎b⏎c⏎d (信頼度: 50.00%) - 座標: (1, 2, 3, 4)"_qs;
    // Tab, escape and DEL have their own visible symbols, while the C1 control becomes the
    // replacement character. A \x escape takes in all hex digits that follow, so a letter from a
    // to f placed right after one would change the input.
    QTest::newRow("a tab, an escape, DEL and a C1 control")
        << 6 << record(u"a\tb\x1b\x7f\u0090"_qs, 0.5, {1, 2, 3, 4}) << "C"
        << u"[6] a␉b␛␡� (信頼度: 50.00%) - 座標: (1, 2, 3, 4)"_qs;
}

void TestDetectionText::logLine()
{
    QFETCH(int, position);
    QFETCH(TDetectionResult, result);
    QFETCH(QString, locale);
    QFETCH(QString, expected);
    QCOMPARE(detectionLogLine(position, result, QLocale(locale)), expected);
}

// What the log shows after the count line for a model of each task: the
// record lines of a detection model's, with what the task adds, and a
// classifier's classes.
void TestDetectionText::linesOfEachTask_data()
{
    // The task travels as an int, which QTest can store without a declaration for the enum; the
    // test casts it back.
    QTest::addColumn<int>("task");
    QTest::addColumn<QList<TDetectionResult>>("records");
    QTest::addColumn<QList<ClassResult>>("classes");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("unpointed"); // the lines that point at nothing drawn

    TDetectionResult outlined = record("person", 0.9123, {10, 20, 30, 40});
    outlined.Polygon = {{10, 40}, {20, 20}, {30, 40}, {20, 35}};
    TDetectionResult bare = record("person", 0.5, {1, 2, 3, 4});
    TDetectionResult posed = record("person", 0.875, {0, 0, 50, 90});
    // The third value is just 0.1, yet the expected line counts all 17 points: none is filtered
    // out.
    posed.Keypoints = QList<Keypoint>(17, Keypoint{5, 5, 0.1});
    TDetectionResult turned = record("ship", 0.12125, {50, 20, 151, 120});
    // The corners differ from the box, so the expected line shows which of the two was printed.
    turned.Corners = {{100.5, 20.5}, {150.5, -0.5}, {-2.5, 119.49}, {50, 70.51}};
    TDetectionResult twisted = record("%1 %2", 1.0, {});
    twisted.Corners = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};

    // A record without an outline still gets the suffix, with a count of 0.
    QTest::newRow("segment") << int(DetectionTask::Segment) << QList<TDetectionResult>{outlined, bare}
                             << QList<ClassResult>{}
                             << QStringList{"[1] person (信頼度: 91.23%) - 座標: (10, 20, 30, 40) - 輪郭: 4 点",
                                            "[2] person (信頼度: 50.00%) - 座標: (1, 2, 3, 4) - 輪郭: 0 点"}
                             << QStringList{};
    QTest::newRow("pose") << int(DetectionTask::Pose) << QList<TDetectionResult>{posed} << QList<ClassResult>{}
                          << QStringList{"[1] person (信頼度: 87.50%) - 座標: (0, 0, 50, 90) - 関節: 17 点"}
                          << QStringList{};
    // Rounded as the box's edges are: half to even.
    QTest::newRow("obb") << int(DetectionTask::Obb) << QList<TDetectionResult>{turned, twisted} << QList<ClassResult>{}
                         << QStringList{"[1] ship (信頼度: 12.13%) - 回転枠: (100, 20, 150, 0, -2, 119, 50, 71)",
                                        "[2] %1 %2 (信頼度: 100.00%) - 回転枠: (1, 2, 3, 4, 5, 6, 7, 8)"}
                         << QStringList{};
    // The heading comes first and takes no number, so classes start at [1]. The bracket holds the
    // position in the list, not the class's own number such as 281.
    QTest::newRow("classify") << int(DetectionTask::Classify) << QList<TDetectionResult>{}
                              << QList<ClassResult>{{0.8, 281, "tabby"}, {0.125, 282, "tiger cat"}, {0.005, 0, "%1"}}
                              << QStringList{"分類結果: 上位 3 クラス", "[1] tabby (信頼度: 80.00%)",
                                             "[2] tiger cat (信頼度: 12.50%)", "[3] %1 (信頼度: 0.50%)"}
                              << QStringList{"分類結果: 上位 3 クラス"};
    QTest::newRow("classify, one class") << int(DetectionTask::Classify) << QList<TDetectionResult>{}
                                         << QList<ClassResult>{{1, 1, "a"}}
                                         << QStringList{"分類結果: 上位 1 クラス", "[1] a (信頼度: 100.00%)"}
                                         << QStringList{"分類結果: 上位 1 クラス"};
    // The record has a polygon, but the task decides the suffix, so no outline count appears.
    QTest::newRow("detect: as always") << int(DetectionTask::Detect) << QList<TDetectionResult>{outlined}
                                       << QList<ClassResult>{}
                                       << QStringList{"[1] person (信頼度: 91.23%) - 座標: (10, 20, 30, 40)"}
                                       << QStringList{};
}

void TestDetectionText::linesOfEachTask()
{
    QFETCH(int, task);
    QFETCH(QList<TDetectionResult>, records);
    QFETCH(QList<ClassResult>, classes);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, unpointed);
    QStringList texts, unpointing;
    for (const ResultLogLine &line : resultLogLines(DetectionTask(task), records, classes, QLocale::c())) {
        texts << line.text;
        if (!line.pointsAtMark)
            unpointing << line.text;
    }
    // Comparing whole lists checks the number and order of lines as well as their text.
    QCOMPARE(texts, lines);
    QCOMPARE(unpointing, unpointed);
}

// Starts a core application without a GUI, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestDetectionText)
#include "tst_detectiontext.moc"
