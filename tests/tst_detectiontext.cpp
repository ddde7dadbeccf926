#include "detection/detectiontext.h"

#include <QTest>

#include <limits>

Q_DECLARE_METATYPE(TDetectionResult)

namespace {

TDetectionResult record(const QString &name, double confidence, TRect rect = {})
{
    TDetectionResult result;
    result.ClassName = name;
    result.Confidence = confidence;
    result.Rect = rect;
    return result;
}

} // namespace

class TestDetectionText : public QObject
{
    Q_OBJECT

private slots:
    void label_data();
    void label();
    void logLine_data();
    void logLine();
};

void TestDetectionText::label_data()
{
    // clang-format off
    QTest::addColumn<TDetectionResult>("result");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");

    QTest::newRow("one decimal") << record("person", 0.9123) << "C" << "person: 91.2%";
    QTest::newRow("certain") << record("dog", 1.0) << "C" << "dog: 100.0%";
    QTest::newRow("comma") << record("car", 0.5) << "de_DE" << "car: 50,0%";
    QTest::newRow("japanese name") << record("猫", 0.875) << "C" << "猫: 87.5%";
    QTest::newRow("percent signs kept") << record("%1 %s", 0.25) << "C" << "%1 %s: 25.0%";
    // clang-format on
}

void TestDetectionText::label()
{
    QFETCH(TDetectionResult, result);
    QFETCH(QString, locale);
    QFETCH(QString, expected);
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
    QTest::newRow("half up") << 2 << record("dog", 0.12125, {-5, -1, 0, 7}) << "C"
                             << "[2] dog (信頼度: 12.13%) - 座標: (-5, -1, 0, 7)";
    QTest::newRow("comma, ungrouped coordinates")
        << 12 << record("car", 1.0, {1234, 5678, 12345, std::numeric_limits<std::int32_t>::min()}) << "de_DE"
        << "[12] car (信頼度: 100,00%) - 座標: (1234, 5678, 12345, -2147483648)";
    QTest::newRow("placeholders in name stay") << 3 << record("%3 %7", 0.5, {1, 2, 3, 4}) << "C"
                                               << "[3] %3 %7 (信頼度: 50.00%) - 座標: (1, 2, 3, 4)";
    // The line stays one line and shows what the name holds.
    QTest::newRow("a line break in the name") << 4 << record("traffic\nlight", 0.5, {1, 2, 3, 4}) << "C"
                                              << u"[4] traffic⏎light (信頼度: 50.00%) - 座標: (1, 2, 3, 4)"_qs;
    QTest::newRow("CR LF, CR and a paragraph separator")
        << 5 << record(u"a\r\nb\rc\u2029d"_qs, 0.5, {1, 2, 3, 4}) << "C"
        << u"[5] a⏎b⏎c⏎d (信頼度: 50.00%) - 座標: (1, 2, 3, 4)"_qs;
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

QTEST_GUILESS_MAIN(TestDetectionText)
#include "tst_detectiontext.moc"
