// The display arithmetic of a zoomed picture: the fitted scale, zooming about
// a point, the limits of panning and the wheel's steps; for a run's boxes,
// the scale below which the area draws the labels, the box under the
// pointer and the pan that brings a box into view.

#include "app/pictureview.h"

#include <QTest>

#include <cmath>

namespace {

// The picture's point under `point` (device pixels of the area).
QPointF pictureAt(const PictureZoom &zoom, const QPointF &point)
{
    // Undoes area point = origin + picture point * scale, where the origin is the place of the
    // picture's top left corner. With origin (-700, -525) and scale 0.7, the point (700, 525)
    // gives (2000, 1500), the middle of a 4000 x 3000 photo. The scale must not be zero.
    return (point - zoom.origin) / zoom.scale;
}

// The tolerance is absolute and taken per axis, so a coordinate that should be 0 still matches
// when rounding leaves a tiny remainder.
bool near(const QPointF &a, const QPointF &b, double tolerance)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

} // namespace

// Qt Test runs a function ending in _data first, then its namesake once for each row. QFETCH finds
// a column by name and type, so both halves must change together.
class TestPictureView : public QObject
{
    Q_OBJECT

private slots:
    void fittedAndSmallestZoom_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSizeF>("area");
        QTest::addColumn<double>("fitted");
        QTest::addColumn<double>("smallest");
        QTest::newRow("phone photo, reduced") << QSize(4000, 3000) << QSizeF(1400, 1050) << 0.35 << 0.35;
        // 600 / 3000 = 0.2 is less than 1400 / 4000 = 0.35; the smaller ratio wins, or the picture
        // would be too high for the area.
        QTest::newRow("height decides") << QSize(4000, 3000) << QSizeF(1400, 600) << 0.2 << 0.2;
        // Fitting enlarges too: 594 / 400 = 1.485 is below 697 / 300. The smallest zoom is the
        // lower of the fitted scale and 1.0, so this picture can still go down to 100%.
        QTest::newRow("small picture, enlarged") << QSize(400, 300) << QSizeF(594, 697) << 1.485 << 1.0;
        QTest::newRow("exact fit") << QSize(700, 525) << QSizeF(700, 600) << 1.0 << 1.0;
        // A default QSize is -1 by -1; it must give 0 and not a negative ratio.
        QTest::newRow("no picture") << QSize() << QSizeF(594, 697) << 0.0 << 0.0;
        QTest::newRow("no area") << QSize(400, 300) << QSizeF(0, 0) << 0.0 << 0.0;
    }

    void fittedAndSmallestZoom()
    {
        QFETCH(QSize, picture);
        QFETCH(QSizeF, area);
        QFETCH(double, fitted);
        QFETCH(double, smallest);
        QCOMPARE(fittedZoom(picture, area), fitted);
        QCOMPARE(smallestZoom(picture, area), smallest);
    }

    void zoomAboutAPoint_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSizeF>("area");
        QTest::addColumn<double>("from");    // 0: the fitted view
        QTest::addColumn<QPointF>("origin"); // of `from`
        QTest::addColumn<double>("to");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QPointF>("expected");
        QTest::addColumn<bool>("still"); // the picture's point under `point` stays under it
        const QSize photo(4000, 3000);
        const QSizeF area(1400, 1050);
        // The fitted photo fills the area, so its origin is (0, 0). The new origin is point -
        // (point - origin) * to / from: 700 - 700 * 2 = -700 and 525 - 525 * 2 = -525.
        QTest::newRow("in about the centre")
            << photo << area << 0.0 << QPointF() << 0.7 << QPointF(700, 525) << 0.7 << QPointF(-700, -525) << true;
        QTest::newRow("in about a corner")
            << photo << area << 0.0 << QPointF() << 2.0 << QPointF(0, 0) << 2.0 << QPointF(0, 0) << true;
        QTest::newRow("to 100% about a point") << photo << area << 0.0 << QPointF() << 1.0 << QPointF(350, 800) << 1.0
                                               << QPointF(-650, 800 - 800 / 0.35) << true;
        // The picture's point under the pointer is (3400 / 2, 2300 / 2) = (1700, 1150), so at 1.0
        // the origin is 400 - 1700 and 300 - 1150.
        QTest::newRow("out, about a point") << photo << area << 2.0 << QPointF(-3000, -2000) << 1.0 << QPointF(400, 300)
                                            << 1.0 << QPointF(-1300, -850) << true;
        // The scale is limited before the origin is worked out; an origin meant for 20 would let
        // the point slide away at 8.
        QTest::newRow("past 8x held at 8x") << photo << area << 0.0 << QPointF() << 20.0 << QPointF(700, 525) << 8.0
                                            << QPointF(700 - 700 * 8 / 0.35, 525 - 525 * 8 / 0.35) << true;
        QTest::newRow("below the fitted size held at it, centred")
            << photo << area << 1.0 << QPointF(-1300, -975) << 0.1 << QPointF(100, 100) << 0.35 << QPointF(0, 0)
            << false;
        // Spare room is split evenly: (594 - 400) / 2 = 97 and (697 - 300) / 2 = 198.5.
        QTest::newRow("small picture held at 100%, centred")
            << QSize(400, 300) << QSizeF(594, 697) << 0.0 << QPointF() << 0.5 << QPointF(10, 10) << 1.0
            << QPointF(97, 198.5) << false;
        // Each axis follows its own rule. Across, 2800 pixels exceed 1400 and the point holds: 100
        // - 100 * 2 = -100. Down, 700 pixels fit into 1050, so (1050 - 700) / 2 = 175 replaces the
        // 100 that zooming about the point would give.
        QTest::newRow("narrow side stays centred") << QSize(4000, 1000) << area << 0.0 << QPointF() << 0.7
                                                   << QPointF(100, 600) << 0.7 << QPointF(-100, 175) << false;
        // Zooming about the corner alone would give (700, 525), a gap at the left and top although
        // the 2000 x 1500 picture can cover the area.
        QTest::newRow("an edge would leave a gap: held at it")
            << photo << area << 1.0 << QPointF(0, 0) << 0.5 << QPointF(1400, 1050) << 0.5 << QPointF(0, 0) << false;
    }

    void zoomAboutAPoint()
    {
        QFETCH(QSize, picture);
        QFETCH(QSizeF, area);
        QFETCH(double, from);
        QFETCH(QPointF, origin);
        QFETCH(double, to);
        QFETCH(QPointF, point);
        QFETCH(double, scale);
        QFETCH(QPointF, expected);
        QFETCH(bool, still);
        // A `from` of 0 is a marker, not a scale; the `origin` column is ignored in those rows.
        const PictureZoom before = from == 0 ? fittedView(picture, area) : PictureZoom{from, origin};
        const PictureZoom after = zoomedAbout(before, to, point, picture, area);
        QCOMPARE(after.scale, scale);
        QVERIFY2(near(after.origin, expected, 1e-6),
                 qPrintable(QStringLiteral("origin %1, %2").arg(after.origin.x()).arg(after.origin.y())));
        // Compared with `still` instead of merely verified, so the rows with false also demand
        // that the point has moved.
        QCOMPARE(near(pictureAt(before, point), pictureAt(after, point), 1e-6), still);
    }

    void panLimits_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QPointF>("origin");
        QTest::addColumn<QPointF>("offset");
        QTest::addColumn<QPointF>("expected");
        const QSize photo(4000, 3000);
        QTest::newRow("within") << photo << 1.0 << QPointF(-1000, -1000) << QPointF(30, -40) << QPointF(-970, -1040);
        QTest::newRow("past the left and top edges")
            << photo << 1.0 << QPointF(-20, -10) << QPointF(50, 50) << QPointF(0, 0);
        // The lower limit is the area less the scaled picture: 1400 - 4000 = -2600 and 1050 - 3000
        // = -1950, where the pan alone would reach -2640 and -1990.
        QTest::newRow("past the right and bottom edges")
            << photo << 1.0 << QPointF(-2590, -1940) << QPointF(-50, -50) << QPointF(-2600, -1950);
        QTest::newRow("at 8x") << photo << 8.0 << QPointF(-30000, -20000) << QPointF(-5000, 100)
                               << QPointF(-30600, -19900);
        // Across, the origin stays at (1400 - 1000) / 2 = 200 whatever the offset; down, the
        // picture still pans by -20.
        QTest::newRow("narrower than the area: centred across")
            << QSize(1000, 3000) << 1.0 << QPointF(200, -100) << QPointF(300, -20) << QPointF(200, -120);
    }

    void panLimits()
    {
        QFETCH(QSize, picture);
        QFETCH(double, scale);
        QFETCH(QPointF, origin);
        QFETCH(QPointF, offset);
        QFETCH(QPointF, expected);
        const PictureZoom panned = pannedBy({scale, origin}, offset, picture, QSizeF(1400, 1050));
        QCOMPARE(panned.scale, scale);
        QCOMPARE(panned.origin, expected);
    }

    void wheelSteps_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("steps");
        QTest::addColumn<double>("fitted");
        QTest::addColumn<double>("smallest");
        QTest::addColumn<double>("expected");
        // A step multiplies the scale by 1.25, and the number of steps is the exponent, so eight
        // eighths of a step make a whole one.
        QTest::newRow("one step in") << 0.35 << 1.0 << 0.35 << 0.35 << 0.4375;
        QTest::newRow("two steps in") << 1.0 << 2.0 << 0.35 << 0.35 << 1.5625;
        QTest::newRow("a fine wheel's eighth of a step") << 1.0 << 0.125 << 0.35 << 0.35 << std::pow(1.25, 0.125);
        QTest::newRow("out to the fitted scale") << 0.4375 << -1.0 << 0.35 << 0.35 << 0.35;
        QTest::newRow("out past it, held") << 0.4 << -3.0 << 0.35 << 0.35 << 0.35;
        // 1.0 * 1.25 * 1.25 = 1.5625 would jump over 1.485. A turn that crosses the fitted scale
        // ends on it, from either side.
        QTest::newRow("in past the fitted scale stops there") << 1.0 << 2.0 << 1.485 << 1.0 << 1.485;
        QTest::newRow("out past it stops there") << 2.0 << -2.0 << 1.485 << 1.0 << 1.485;
        // Starting on the fitted scale is no crossing, or the wheel could not leave it. Three
        // steps out give about 0.76, which is held at 1.0.
        QTest::newRow("out from it to 100%") << 1.485 << -3.0 << 1.485 << 1.0 << 1.0;
        QTest::newRow("in past 8x, held") << 7.0 << 1.0 << 0.35 << 0.35 << 8.0;
    }

    void wheelSteps()
    {
        QFETCH(double, scale);
        QFETCH(double, steps);
        QFETCH(double, fitted);
        QFETCH(double, smallest);
        QFETCH(double, expected);
        QCOMPARE(steppedZoom(scale, steps, fitted, smallest), expected);
    }

    // The drawn text is 13 pixels high: below 11/13 it would show less than
    // 11 screen pixels high.
    void labelRule_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("drawnByTheArea");
        QTest::newRow("phone photo fitted, about 1/7") << 1 / 7.0 << true;
        // 0.846 * 13 = 10.998 and 0.847 * 13 = 11.011, so this row and the next enclose the limit
        // closely.
        QTest::newRow("just below 11/13") << 0.846 << true;
        QTest::newRow("just above 11/13") << 0.847 << false;
        QTest::newRow("100%") << 1.0 << false;
        QTest::newRow("8x") << 8.0 << false;
    }

    void labelRule()
    {
        QFETCH(double, scale);
        QFETCH(bool, drawnByTheArea);
        QCOMPARE(areaDrawsLabels(scale), drawnByTheArea);
    }

    // The outline's 3-pixel line counts as the box; where boxes overlap, the
    // smallest is meant, and of two alike the one drawn over the other.
    void boxUnderThePointer_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<qsizetype>("box");
        QTest::newRow("inside the large box only") << QPointF(20.5, 20.5) << qsizetype(0);
        QTest::newRow("inside the small box within it") << QPointF(50, 50) << qsizetype(1);
        QTest::newRow("on the outer pixel of the line") << QPointF(-0.5, 50) << qsizetype(0);
        // The rows at the two sides fix the reach: a box from 0 to 100 takes x = -0.5 and 100.9,
        // but not -1.01 and 101.
        QTest::newRow("just beyond the line") << QPointF(-1.01, 50) << qsizetype(-1);
        QTest::newRow("right line's outer pixel") << QPointF(100.9, 50) << qsizetype(0);
        QTest::newRow("beyond the right line") << QPointF(101, 50) << qsizetype(-1);
        // This box runs from x = 200 to 150; unless its edges are put in order first, no x lies
        // between them.
        QTest::newRow("a box stored right to left") << QPointF(170, 30) << qsizetype(2);
        QTest::newRow("two boxes alike: the later") << QPointF(305, 305) << qsizetype(4);
        QTest::newRow("nowhere") << QPointF(130, 200) << qsizetype(-1);
    }

    void boxUnderThePointer()
    {
        QFETCH(QPointF, point);
        QFETCH(qsizetype, box);
        // The rows name these entries by position, so a new one belongs at the end.
        const QList<MarkedBox> boxes{
            {0, 0, 100, 100, {}, {}},     {40, 40, 60, 60, {}, {}},     {200, 10, 150, 60, {}, {}},
            {300, 300, 310, 310, {}, {}}, {300, 300, 310, 310, {}, {}},
        };
        QCOMPARE(boxAt(boxes, point), box);
    }

    // An outline or a rotated box is found by its own area and the line
    // along its edge, not by the box around it; where it overlaps a box,
    // the smaller is meant. A classifier's lines are the area's to find.
    void shapeUnderThePointer_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<qsizetype>("box");
        QTest::newRow("inside the triangle") << QPointF(50, 80) << qsizetype(0);
        QTest::newRow("in its box, beside it") << QPointF(10, 10) << qsizetype(-1);
        // At y = 50 the triangle's left edge is at x = 25. As it slants, (24, 50) is about 0.9
        // away from it and (22, 50) in the next row about 2.7, on either side of half the line's
        // width.
        QTest::newRow("on its edge's line, outside") << QPointF(24, 50) << qsizetype(0);
        QTest::newRow("just beyond the line") << QPointF(22, 50) << qsizetype(-1);
        QTest::newRow("the small box inside it") << QPointF(50, 90) << qsizetype(1);
        QTest::newRow("inside the diamond") << QPointF(300, 300) << qsizetype(2);
        // The diamond's nearest edge runs along x + y = 500, and 215 + 215 = 430 lies well outside
        // it.
        QTest::newRow("in the diamond's box, outside it") << QPointF(215, 215) << qsizetype(-1);
        QTest::newRow("where a classifier's line would be") << QPointF(5, 5) << qsizetype(-1);
    }

    void shapeUnderThePointer()
    {
        QFETCH(QPointF, point);
        QFETCH(qsizetype, box);
        MarkedBox triangle(0, 0, 100, 100, {}, {});
        triangle.shape = QPolygonF({{0, 100}, {50, 0}, {100, 100}});
        MarkedBox diamond(200, 200, 400, 400, {}, {});
        diamond.shape = QPolygonF({{300, 200}, {400, 300}, {300, 400}, {200, 300}});
        MarkedBox line(0, 0, 0, 0, {}, {});
        line.cornerLine = 0;
        const QList<MarkedBox> boxes{triangle, MarkedBox(45, 85, 55, 95, {}, {}), diamond, line};
        QCOMPARE(boxAt(boxes, point), box);
    }

    // A box already in view stays where it is; another is centred as far as
    // the picture's edges allow.
    void boxBroughtIntoView_data()
    {
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<QPointF>("origin");
        const QPointF start(-1000, -1000);
        QTest::newRow("in view") << QRectF(100, 100, 200, 200) << start;
        // The box is given in area pixels. Its centre (1400, 550) goes to the area's centre (700,
        // 525), which moves the origin by -700 and -25.
        QTest::newRow("partly beyond the right edge") << QRectF(1300, 500, 200, 100) << QPointF(-1700, -1025);
        QTest::newRow("larger than the area") << QRectF(-100, -100, 1600, 1200) << QPointF(-1000, -975);
        // Centring alone would put the origin at (675, 500); the picture's edges hold it at (0,
        // 0).
        QTest::newRow("near the picture's corner") << QRectF(-1000, -1000, 50, 50) << QPointF(0, 0);
    }

    void boxBroughtIntoView()
    {
        QFETCH(QRectF, box);
        QFETCH(QPointF, origin);
        // This origin must stay equal to `start` in the data function, from which the expected
        // values are worked out.
        const PictureZoom after = revealed({1, {-1000, -1000}}, box, QSize(4000, 3000), QSizeF(1400, 1050));
        QCOMPARE(after.scale, 1.0);
        QCOMPARE(after.origin, origin);
    }
};

// No application object is created, so the tests here must keep to plain values and arithmetic.
QTEST_APPLESS_MAIN(TestPictureView)
#include "tst_pictureview.moc"
