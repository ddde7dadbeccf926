/*
 * Checks how TDetectionResult::Create turns a list of doubles into a rectangle of whole numbers:
 * halves go to the even neighbour, values outside 32 bits are clamped and NaN becomes 0. The rows
 * state the four sides as left, top, right, bottom, and each row is run under four floating-point
 * rounding modes. The remaining slot checks that Create fills in nothing but the rectangle.
 */
#include "detection/detectionresult.h"

#include <QScopeGuard>
#include <QTest>

#include <cfenv>
#include <cmath>
#include <limits>

class TestDetectionResult : public QObject
{
    Q_OBJECT

private slots:
    void create_data();
    void create();
    void createLeavesOtherFields();
};

void TestDetectionResult::create_data()
{
    QTest::addColumn<QList<double>>("data");
    QTest::addColumn<TRect>("rect");

    // 10.5 lies between 10 and 11 and goes to the even 10; in the next row 11.5 goes up to 12.
    QTest::newRow("halves to even, down") << QList<double>{10.5, 20.5, 30.5, 40.5} << TRect{10, 20, 30, 40};
    QTest::newRow("halves to even, up") << QList<double>{11.5, 21.5, 31.5, 41.5} << TRect{12, 22, 32, 42};
    QTest::newRow("12.5 and 13.5") << QList<double>{12.5, 13.5, 12.5, 13.5} << TRect{12, 14, 12, 14};
    QTest::newRow("near halves") << QList<double>{0.49, 2.51, 2.4999999, 2.5000001} << TRect{0, 3, 2, 3};
    QTest::newRow("negative halves") << QList<double>{-0.5, -1.5, -2.5, -3.5} << TRect{0, -2, -2, -4};
    QTest::newRow("integral values") << QList<double>{0, 7, 640, 480} << TRect{0, 7, 640, 480};
    // Left exceeds right and top exceeds bottom; the sides are rounded but not swapped.
    QTest::newRow("wrong order stored unchanged")
        << QList<double>{300.2, 400.7, 100.1, 50.5} << TRect{300, 401, 100, 50};
    QTest::newRow("fifth element ignored") << QList<double>{1, 2, 3, 4, 5} << TRect{1, 2, 3, 4};
    QTest::newRow("beyond 32 bits clamped")
        << QList<double>{1e12, -1e12, std::numeric_limits<double>::infinity(), 2147483647.4}
        << TRect{2147483647, -2147483647 - 1, 2147483647, 2147483647};
    // The limits apply after rounding: 2147483646.5 goes to the even 2147483646, and -2147483647.5
    // to -2147483648, which still fits.
    QTest::newRow("32-bit limits kept") << QList<double>{2147483646.6, -2147483648.0, -2147483647.5, 2147483646.5}
                                        << TRect{2147483647, -2147483647 - 1, -2147483647 - 1, 2147483646};
    QTest::newRow("not a number is zero") << QList<double>{std::nan(""), 1, 2, 3} << TRect{0, 1, 2, 3};
}

void TestDetectionResult::create()
{
    QFETCH(QList<double>, data);
    QFETCH(TRect, rect);

    // The same under every rounding mode: the embedded interpreter's
    // extension modules may leave another one behind.
    const int previousMode = std::fegetround();
    // A failing comparison returns from inside the loop, and the next row must not inherit its
    // mode.
    const auto restore = qScopeGuard([previousMode] { std::fesetround(previousMode); });
    for (const int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        // fesetround returns 0 on success; without this check a refused mode would go untested
        // unnoticed.
        QCOMPARE(std::fesetround(mode), 0);
        const TRect actual = TDetectionResult::Create(data).Rect;
        QCOMPARE(QList<int>({actual.Left, actual.Top, actual.Right, actual.Bottom}),
                 QList<int>({rect.Left, rect.Top, rect.Right, rect.Bottom}));
    }
}

void TestDetectionResult::createLeavesOtherFields()
{
    const TDetectionResult result = TDetectionResult::Create({1.5, 2.5, 3.5, 4.5});
    QCOMPARE(result.Confidence, 0.0);
    QCOMPARE(result.ClassID, 0);
    QVERIFY(result.ClassName.isEmpty());
}

QTEST_GUILESS_MAIN(TestDetectionResult)
#include "tst_detectionresult.moc"
