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

    // The window opens whole on the screen's free area, centred: at its
    // design size where that fits with its frame, else as large as fits.
    void firstWindowPlace_data()
    {
        QTest::addColumn<QSize>("client");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("place");
        const QSize design(1025, 810); // with the menu bar
        const QMargins frame(4, 30, 4, 4);
        QTest::newRow("room to spare") << design << frame << QRect(0, 0, 1920, 1040)
                                       << QRect(443 + 4, 98 + 30, 1025, 810);
        QTest::newRow("1280 x 1024 at 150 %: too low and too narrow")
            << design << frame << QRect(0, 0, 853, 683) << QRect(4, 30, 845, 649);
        QTest::newRow("too low only, a panel above")
            << design << frame << QRect(0, 32, 1366, 736) << QRect(166 + 4, 32 + 30, 1025, 702);
        QTest::newRow("exactly the size") << design << frame << QRect(0, 0, 1033, 844) << QRect(4, 30, 1025, 810);
        QTest::newRow("on a second screen")
            << design << QMargins() << QRect(1920, 0, 800, 600) << QRect(1920, 0, 800, 600);
        QTest::newRow("smaller than the frame") << design << frame << QRect(0, 0, 6, 20) << QRect(3, 23, 0, 0);
    }

    void firstWindowPlace()
    {
        QFETCH(QSize, client);
        QFETCH(QMargins, frame);
        QFETCH(QRect, available);
        QFETCH(QRect, place);
        QCOMPARE(::firstWindowPlace(client, frame, available), place);
    }

    // The log takes what the panel gains beyond its design height; a lower
    // panel keeps the design.
    void panelGrowth_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("growth");
        QTest::newRow("design") << 786 << 0;
        QTest::newRow("taller") << 1000 << 214;
        QTest::newRow("one more") << 787 << 1;
        QTest::newRow("lower") << 600 << 0;
        QTest::newRow("none") << 0 << 0;
    }

    void panelGrowth()
    {
        QFETCH(int, height);
        QFETCH(int, growth);
        QCOMPARE(::panelGrowth(height), growth);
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
