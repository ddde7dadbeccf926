// The window's arithmetic that needs no window: where the picture lands in
// the picture area, and where the window lands on the screen.

#include "Unit1.h"
#include "picturearea.h"

#include <QTest>

class TestPlacement : public QObject
{
    Q_OBJECT

private slots:
    void displayArithmetic_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("area");
        QTest::addColumn<QRect>("shown");
        QTest::newRow("same shape") << QSize(100, 50) << QSize(200, 100) << QRect(0, 0, 200, 100);
        QTest::newRow("wide in a square") << QSize(200, 100) << QSize(100, 100) << QRect(0, 25, 100, 50);
        QTest::newRow("tall in a square") << QSize(100, 200) << QSize(100, 100) << QRect(25, 0, 50, 100);
        QTest::newRow("height truncated") << QSize(3, 2) << QSize(100, 100) << QRect(0, 17, 100, 66);
        QTest::newRow("width truncated") << QSize(2, 3) << QSize(100, 100) << QRect(17, 0, 66, 100);
        QTest::newRow("odd free space rounded down") << QSize(10, 10) << QSize(101, 100) << QRect(0, 0, 100, 100);
        QTest::newRow("small one scaled up") << QSize(1, 1) << QSize(594, 697) << QRect(0, 51, 594, 594);
        QTest::newRow("large one scaled down") << QSize(40000, 30000) << QSize(594, 697) << QRect(0, 126, 594, 445);
        QTest::newRow("exact fit") << QSize(594, 697) << QSize(594, 697) << QRect(0, 0, 594, 697);
        QTest::newRow("seven by three") << QSize(7, 3) << QSize(10, 10) << QRect(0, 3, 10, 4);
        QTest::newRow("one pixel high stripe") << QSize(1000, 1) << QSize(594, 697) << QRect(0, 348, 594, 0);
        QTest::newRow("no picture") << QSize(0, 0) << QSize(594, 697) << QRect();
        QTest::newRow("no area") << QSize(10, 10) << QSize(0, 697) << QRect();
    }

    void displayArithmetic()
    {
        QFETCH(QSize, picture);
        QFETCH(QSize, area);
        QFETCH(QRect, shown);
        QCOMPARE(fitPicture(picture, area), shown);
    }

    void centredOnTheScreen_data()
    {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QPoint>("position");
        QTest::newRow("even") << QRect(0, 0, 1920, 1080) << QSize(1041, 845) << QPoint(439, 117);
        QTest::newRow("odd rounded down") << QRect(0, 0, 1281, 1025) << QSize(1040, 844) << QPoint(120, 90);
        QTest::newRow("screen not at the origin") << QRect(1920, 0, 1280, 1024) << QSize(1040, 844) << QPoint(2040, 90);
        QTest::newRow("larger than the screen") << QRect(0, 0, 800, 600) << QSize(1041, 845) << QPoint(-121, -123);
    }

    void centredOnTheScreen()
    {
        QFETCH(QRect, screen);
        QFETCH(QSize, window);
        QFETCH(QPoint, position);
        QCOMPARE(centredPosition(screen, window), position);
    }
};

QTEST_GUILESS_MAIN(TestPlacement)

#include "tst_placement.moc"
