// The size a picture is shown at, in the picture area and in the open-picture
// dialog's preview.

#include "picture/fit.h"

#include <QTest>

// Each _data function fills a table that the test of the same name runs through, one row at a
// time; QFETCH finds a column by its name and type.
class TestFit : public QObject
{
    Q_OBJECT

private slots:
    void fitsWithTheAspectRatioKept_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QSize>("fitted");
        QTest::newRow("same shape") << QSize(100, 50) << QSize(200, 100) << QSize(200, 100);
        QTest::newRow("wide in a square") << QSize(200, 100) << QSize(100, 100) << QSize(100, 50);
        QTest::newRow("tall in a square") << QSize(100, 200) << QSize(100, 100) << QSize(50, 100);
        // 100 * 2 / 3 is 66.67 and the fraction is dropped; rounding would give 67.
        QTest::newRow("height truncated") << QSize(3, 2) << QSize(100, 100) << QSize(100, 66);
        QTest::newRow("width truncated") << QSize(2, 3) << QSize(100, 100) << QSize(66, 100);
        QTest::newRow("small one scaled up") << QSize(1, 1) << QSize(594, 697) << QSize(594, 594);
        QTest::newRow("exact fit") << QSize(594, 697) << QSize(594, 697) << QSize(594, 697);
        // 594 * 1 / 1000 truncates to 0, so a real picture can come out with an empty side.
        QTest::newRow("one pixel high stripe") << QSize(1000, 1) << QSize(594, 697) << QSize(594, 0);
        QTest::newRow("one pixel wide stripe") << QSize(1, 1000) << QSize(697, 594) << QSize(0, 594);
        // 2000000000 * 99999 is about 2e14, far past an int, before the division by 100000 brings
        // it back to 1999980000.
        QTest::newRow("beyond 32 bits on the way")
            << QSize(100000, 99999) << QSize(2000000000, 2000000000) << QSize(2000000000, 1999980000);
        // QSize() is -1 by -1, an invalid size and not an empty one of 0 by 0. One zero side, in
        // the picture or the box, is enough.
        QTest::newRow("no picture") << QSize(0, 0) << QSize(594, 697) << QSize();
        QTest::newRow("no width") << QSize(0, 10) << QSize(594, 697) << QSize();
        QTest::newRow("no box") << QSize(10, 10) << QSize(0, 697) << QSize();
    }

    void fitsWithTheAspectRatioKept()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, box);
        QFETCH(QSize, fitted);
        QCOMPARE(fittedSize(size, box), fitted);
    }
};

QTEST_APPLESS_MAIN(TestFit)
#include "tst_fit.moc"
