// Where the window lands on the screen, and where its panel and picture area
// lie as the window grows and shrinks.

#include "app/placement.h"

#include <QTest>

class TestPlacement : public QObject
{
    Q_OBJECT

private slots:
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

    // The distances to the right and bottom edges stay as designed; the left
    // and top edges never move.
    void anchoredToAllSides_data()
    {
        QTest::addColumn<QRect>("design");
        QTest::addColumn<QSize>("designParent");
        QTest::addColumn<QSize>("parent");
        QTest::addColumn<QRect>("placed");
        const QRect box(10, 20, 30, 40); // 60 from the right, 40 from the bottom of 100 by 100
        const QSize square(100, 100);
        QTest::newRow("design size") << box << square << square << box;
        QTest::newRow("grown") << box << square << QSize(150, 120) << QRect(10, 20, 80, 60);
        QTest::newRow("shrunk") << box << square << QSize(90, 80) << QRect(10, 20, 20, 20);
        QTest::newRow("grown on one axis, shrunk on the other")
            << box << square << QSize(101, 61) << QRect(10, 20, 31, 1);
        QTest::newRow("just too small: nothing left") << box << square << QSize(70, 60) << QRect(10, 20, 0, 0);
        QTest::newRow("smaller than the margins") << box << square << QSize(30, 10) << QRect(10, 20, 0, 0);
        QTest::newRow("zero") << box << square << QSize(0, 0) << QRect(10, 20, 0, 0);
        QTest::newRow("filling its parent")
            << QRect(0, 0, 100, 100) << square << QSize(640, 480) << QRect(0, 0, 640, 480);
    }

    void anchoredToAllSides()
    {
        QFETCH(QRect, design);
        QFETCH(QSize, designParent);
        QFETCH(QSize, parent);
        QFETCH(QRect, placed);
        QCOMPARE(::anchoredToAllSides(design, designParent, parent), placed);
    }

    // The panel keeps its width at full height; the picture area takes every
    // pixel the window gains or loses.
    void clientLayout_data()
    {
        QTest::addColumn<QSize>("client");
        QTest::addColumn<QRect>("panel");
        QTest::addColumn<QRect>("picture");
        QTest::newRow("design size") << QSize(1025, 786) << QRect(0, 0, 361, 786) << QRect(375, 32, 594, 697);
        QTest::newRow("larger") << QSize(1225, 886) << QRect(0, 0, 361, 886) << QRect(375, 32, 794, 797);
        QTest::newRow("smaller") << QSize(725, 586) << QRect(0, 0, 361, 586) << QRect(375, 32, 294, 497);
        QTest::newRow("narrower than the panel") << QSize(325, 786) << QRect(0, 0, 361, 786) << QRect(375, 32, 0, 697);
        QTest::newRow("lower than the picture's top")
            << QSize(1025, 20) << QRect(0, 0, 361, 20) << QRect(375, 32, 594, 0);
        QTest::newRow("zero") << QSize(0, 0) << QRect(0, 0, 361, 0) << QRect(375, 32, 0, 0);
    }

    void clientLayout()
    {
        QFETCH(QSize, client);
        QFETCH(QRect, panel);
        QFETCH(QRect, picture);
        const ClientLayout layout = ::clientLayout(client);
        QCOMPARE(layout.panel, panel);
        QCOMPARE(layout.picture, picture);
    }
};

QTEST_GUILESS_MAIN(TestPlacement)

#include "tst_placement.moc"
