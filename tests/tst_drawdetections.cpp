/*
 * Paints made-up detection records on pictures of one flat colour and checks single pixels of what
 * comes back: lime for outlines, label bands and keypoints, near black for text, the flat colour
 * where nothing may be drawn. A usual test goes from record() through draw() to isLime,
 * isBackground or isDark; those concerned with kind, format, failure or sharing call
 * DrawDetections themselves. Expected places follow from the record's coordinates, and label
 * widths from the font and text the drawing itself uses. The tests share constants and helpers but
 * no changing state, so none depends on another having run.
 */
#include "common/failure.h"
#include "detection/detectiontext.h"
#include "detection/drawdetections.h"

#include <QFontMetrics>
#include <QTest>

#include <limits>

// Values of these types travel through addColumn and QFETCH, which need types known to Qt's
// metatype system. The macro has to stand at global scope, so these lines stay outside the
// namespace below.
Q_DECLARE_METATYPE(Picture::Kind)
Q_DECLARE_METATYPE(Picture)
Q_DECLARE_METATYPE(QList<QPointF>)

namespace {

// Red, green and blue all differ, so a result with its channels swapped would not pass for
// unchanged. In a gray format the fill becomes a gray, so tests on such pictures compare with the
// source's own pixel instead of this colour.
const QColor background(50, 100, 150);
// In the order Left, Top, Right, Bottom. Right and Bottom count as one past the box: its last
// column is 120 - 1 = 119 and its last row 130 - 1 = 129.
const TRect box{40, 60, 120, 130};

// Kind and pixel format are chosen independently, so a test can give a metafile kind real pixels
// and see that the kind alone decides.
Picture makePicture(QImage::Format format = QImage::Format_RGB32, Picture::Kind kind = Picture::Kind::Png,
                    QSize size = {200, 150})
{
    QImage image(size, format);
    image.fill(background);
    return Picture{image, kind};
}

TDetectionResult record(const QString &name, double confidence, TRect rect)
{
    TDetectionResult result;
    result.ClassName = name;
    result.Confidence = confidence;
    result.Rect = rect;
    return result;
}

bool isLime(QRgb pixel)
{
    // Compares the whole 32-bit value, alpha included: lime that is blended or partly transparent
    // does not count. This is why probes stay off antialiased glyph edges.
    return pixel == outlineColour;
}

bool isBackground(QRgb pixel)
{
    return pixel == background.rgb();
}

// Text is antialiased: its core pixels are near black, its edges blend into lime.
bool isDark(QRgb pixel)
{
    // The limit of 80 keeps both flat colours out: the background has green 100 and blue 150, and
    // lime has full green.
    return qRed(pixel) < 80 && qGreen(pixel) < 80 && qBlue(pixel) < 80;
}

// Measures the label instead of assuming a width, since the font found on a machine decides it.
// Text and locale must be the ones draw() uses, or the band edges computed from this width would
// be off.
int labelWidth(const TDetectionResult &result)
{
    return QFontMetrics(detectionLabelFont()).horizontalAdvance(detectionLabel(result, QLocale::c()));
}

QImage draw(const QList<TDetectionResult> &results, const Picture &picture = makePicture())
{
    // The C locale fixes the decimal point, so the label reads "person: 91.2%" whatever the
    // machine's settings are.
    return DrawDetections(picture, results, QLocale::c()).image;
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot of the same name without the suffix, which then runs once per row, so the two names must be
// changed together.
class TestDrawDetections : public QObject
{
    Q_OBJECT

private slots:
    void emptyListReturnsPictureAsLoaded_data();
    void emptyListReturnsPictureAsLoaded();
    void notARasterFails_data();
    void notARasterFails();
    void resultIsBitmapOfSourceSize_data();
    void resultIsBitmapOfSourceSize();
    void outline_data();
    void outline();
    void interiorAndSurroundingsUnchanged();
    void band();
    void textIsDarkInsideItsCell();
    void labelCutOffAtTopEdge();
    void laterBoxPaintsOverEarlier();
    void swappedBoxDrawnFromStoredValues();
    void coordinatesFarOutsideAreClipped();
    void transparentPictureGetsOpaqueLime();
    void devicePixelRatioDoesNotScale();
    void movedPictureDrawnAlikeWithoutTouchingSharers();
    void maskOutline_data();
    void maskOutline();
    void outlineFarOutsideIsClipped();
    void keypoints_data();
    void keypoints();
    void rotatedBox();
    void labelAtTheTopCorner_data();
    void labelAtTheTopCorner();
    void classLines();
};

// With no records there is nothing to draw, so even a metafile and an unloaded picture come back
// as they are, kind and format included, instead of failing as they do in notARasterFails.
void TestDrawDetections::emptyListReturnsPictureAsLoaded_data()
{
    QTest::addColumn<Picture::Kind>("kind");
    QTest::addColumn<int>("format");

    QTest::newRow("jpeg") << Picture::Kind::Jpeg << int(QImage::Format_RGB32);
    QTest::newRow("gray png") << Picture::Kind::Png << int(QImage::Format_Grayscale8);
    QTest::newRow("metafile") << Picture::Kind::Metafile << int(QImage::Format_ARGB32);
    QTest::newRow("nothing loaded") << Picture::Kind::None << int(QImage::Format_Invalid);
}

void TestDrawDetections::emptyListReturnsPictureAsLoaded()
{
    QFETCH(Picture::Kind, kind);
    QFETCH(int, format);
    // Format_Invalid marks the row for a picture that was never loaded. An image cannot be filled
    // in that format, so the row takes a default Picture.
    const Picture picture = format == QImage::Format_Invalid ? Picture{} : makePicture(QImage::Format(format), kind);

    const Picture drawn = DrawDetections(picture, {}, QLocale::c());
    QCOMPARE(drawn.kind, kind);
    QCOMPARE(drawn.image.format(), picture.image.format());
    QCOMPARE(drawn.image, picture.image);
}

void TestDrawDetections::notARasterFails_data()
{
    QTest::addColumn<Picture>("picture");
    QTest::addColumn<QString>("message");

    QTest::newRow("metafile") << makePicture(QImage::Format_ARGB32, Picture::Kind::Metafile)
                              << "メタファイルはビットマップに変換できません";
    QTest::newRow("nothing loaded") << Picture{} << "画像が読み込まれていないため、ビットマップに変換できません";
    // The kind says raster but the image is null: the pixels are checked as well as the kind, with
    // the same message as for nothing loaded.
    QTest::newRow("raster kind without pixels")
        << Picture{QImage(), Picture::Kind::Png} << "画像が読み込まれていないため、ビットマップに変換できません";
}

void TestDrawDetections::notARasterFails()
{
    QFETCH(Picture, picture);
    QFETCH(QString, message);
    try {
        // One record is needed here, as an empty list would return the picture before it matters
        // whether it is a raster.
        DrawDetections(picture, {record("person", 0.9, box)}, QLocale::c());
        // QFAIL records the failure and returns from the test, so a call that does not throw
        // cannot pass silently.
        QFAIL("no failure");
    } catch (const Failure &failure) {
        QCOMPARE(failure.message(), message);
    }
}

void TestDrawDetections::resultIsBitmapOfSourceSize_data()
{
    QTest::addColumn<Picture::Kind>("kind");
    QTest::addColumn<int>("format");

    QTest::newRow("jpeg") << Picture::Kind::Jpeg << int(QImage::Format_RGB32);
    QTest::newRow("24-bit bmp") << Picture::Kind::Bitmap << int(QImage::Format_RGB888);
    QTest::newRow("gray png") << Picture::Kind::Png << int(QImage::Format_Grayscale8);
    QTest::newRow("icon") << Picture::Kind::Icon << int(QImage::Format_ARGB32);
    // The 16-bit channels are compared through pixel(), which gives 8 bits per channel for source
    // and result alike.
    QTest::newRow("tiff 16-bit") << Picture::Kind::Tiff << int(QImage::Format_RGBX64);
}

void TestDrawDetections::resultIsBitmapOfSourceSize()
{
    QFETCH(Picture::Kind, kind);
    QFETCH(int, format);
    // At a width of 321 a 24-bit row takes 963 bytes, which QImage pads to 964, so code taking
    // width times 3 for the row length would skew the picture. The height of 123 also leaves the
    // box's bottom line, around row 129, outside.
    const Picture source = makePicture(QImage::Format(format), kind, {321, 123});

    const Picture drawn = DrawDetections(source, {record("person", 0.9123, box)}, QLocale::c());
    QCOMPARE(drawn.kind, Picture::Kind::Bitmap);
    QCOMPARE(drawn.image.size(), source.image.size());
    // Lime in the result of a gray source shows that the picture was converted to a colour format
    // before drawing.
    QVERIFY(isLime(drawn.image.pixel(40, 100)));
    // (300, 10) lies above the label band and far right of the box, so it must keep the source's
    // colour through any conversion.
    QCOMPARE(drawn.image.pixel(300, 10), source.image.pixel(300, 10));
    // The source is a copy the picture area may still show.
    QCOMPARE(source.image.pixel(40, 100), source.image.pixel(300, 10));
}

void TestDrawDetections::outline_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<bool>("lime");

    // box: Left 40, Top 60, Right 120, Bottom 130; the line is centred on
    // column 40, column 119, row 60 and row 129.
    QTest::newRow("left border") << QPoint(40, 100) << true;
    // The line is three pixels wide, so each side is probed at its centre, one pixel either way
    // (lime) and two either way (untouched). For the left side that is 39 to 41 lime, 38 and 42
    // background.
    QTest::newRow("left, 1 outside") << QPoint(39, 100) << true;
    QTest::newRow("left, 1 inside") << QPoint(41, 100) << true;
    QTest::newRow("left, 2 inside") << QPoint(42, 100) << false;
    QTest::newRow("left, 2 outside") << QPoint(38, 100) << false;
    QTest::newRow("right border") << QPoint(119, 100) << true;
    QTest::newRow("right, 1 inside") << QPoint(118, 100) << true;
    QTest::newRow("right, 1 outside") << QPoint(120, 100) << true;
    QTest::newRow("right, 2 inside") << QPoint(117, 100) << false;
    QTest::newRow("right, 2 outside") << QPoint(121, 100) << false;
    // The top side has no probe outside: the label band fills rows 40 to 59 above the box, so row
    // 59 is lime whether or not the outline reaches it.
    QTest::newRow("top border") << QPoint(80, 60) << true;
    QTest::newRow("top, 1 inside") << QPoint(80, 61) << true;
    QTest::newRow("top, 2 inside") << QPoint(80, 62) << false;
    QTest::newRow("bottom border") << QPoint(80, 129) << true;
    QTest::newRow("bottom, 1 inside") << QPoint(80, 128) << true;
    QTest::newRow("bottom, 1 outside") << QPoint(80, 130) << true;
    QTest::newRow("bottom, 2 inside") << QPoint(80, 127) << false;
    QTest::newRow("bottom, 2 outside") << QPoint(80, 131) << false;
    // The corners are square: the pixel one step out in both directions, (39, 130), is still lime.
    // Rounded or bevelled joins would leave it out.
    QTest::newRow("bottom-left corner") << QPoint(39, 130) << true;
    QTest::newRow("bottom-right corner") << QPoint(120, 130) << true;
    QTest::newRow("past bottom-left corner") << QPoint(38, 131) << false;
    QTest::newRow("past bottom-right corner") << QPoint(121, 131) << false;
}

void TestDrawDetections::outline()
{
    QFETCH(QPoint, point);
    QFETCH(bool, lime);
    const QImage image = draw({record("person", 0.9123, box)});
    const QRgb pixel = image.pixel(point);
    if (lime)
        QVERIFY2(isLime(pixel), qPrintable(QString::number(pixel, 16)));
    else
        QVERIFY2(isBackground(pixel), qPrintable(QString::number(pixel, 16)));
}

// Scans the whole picture, so a stray pixel the single probes miss is found. Left unjudged are the
// outline, the band's rows, and the strip right of the box as far as the band reaches.
void TestDrawDetections::interiorAndSurroundingsUnchanged()
{
    const TDetectionResult result = record("person", 0.9123, box);
    const int bandRight = box.Left + labelWidth(result) + 3;
    const QImage image = draw({result});
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The first columns and rows clear of the three-pixel lines: 40 + 2 = 42 to 119 - 2 =
            // 117 across, 60 + 2 = 62 to 129 - 2 = 127 down.
            const bool inside = x >= 42 && x <= 117 && y >= 62 && y <= 127;
            const bool beside = x < 39 || x > std::max(120, bandRight) || y < 40 || y > 130;
            if (inside || beside)
                QVERIFY2(isBackground(image.pixel(x, y)), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        }
    }
}

// The band is 20 rows high, from y - 20 to y - 1, and w + 4 columns wide: two of padding on either
// side of the text. For the box at (40, 60) it covers rows 40 to 59, starting at column 40.
void TestDrawDetections::band()
{
    const TDetectionResult result = record("person", 0.9123, box);
    const int w = labelWidth(result);
    const int x = box.Left, y = box.Top;
    QVERIFY(x + w + 4 > 121); // the band's right edge must not meet the outline
    const QImage image = draw({result});

    // Rows y - 20 and y - 19 lie above the text's cell, columns x, x + 1 left
    // of it and x + w + 2, x + w + 3 right of it: pure band.
    for (int col = x; col <= x + w + 3; ++col) {
        QVERIFY(isLime(image.pixel(col, y - 20)));
        QVERIFY(isLime(image.pixel(col, y - 19)));
        QVERIFY(isBackground(image.pixel(col, y - 21)));
    }
    for (int row = y - 20; row <= y - 1; ++row) {
        for (int col : {x, x + 1, x + w + 2, x + w + 3})
            QVERIFY2(isLime(image.pixel(col, row)), qPrintable(QStringLiteral("%1,%2").arg(col).arg(row)));
        if (row < y - 1) // the outline's left line starts on row y - 1
            QVERIFY(isBackground(image.pixel(x - 1, row)));
        // The first column right of the band. On row y - 1 the outline's top line is present too,
        // as far as column 120, which is why the width is checked at the start.
        QVERIFY(isBackground(image.pixel(x + w + 4, row)));
    }
}

void TestDrawDetections::textIsDarkInsideItsCell()
{
    const TDetectionResult result = record("person", 0.9123, box);
    const QFontMetrics metrics(detectionLabelFont());
    // The text cell starts two pixels in from the band's left and two below its top: for this box
    // at (42, 42), as the band starts at (40, 40).
    const QRect cell(box.Left + 2, box.Top - 18, metrics.horizontalAdvance(detectionLabel(result, QLocale::c())),
                     metrics.height());
    const QImage image = draw({result});

    int dark = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!isDark(image.pixel(x, y)))
                continue;
            // The search covers the whole picture, so a glyph pixel that leaves the cell on any
            // side fails here with its position.
            QVERIFY2(cell.contains(x, y), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            ++dark;
        }
    }
    // "person: 91.2%" in 13-pixel bold has far more than 60 near-black pixels.
    QVERIFY2(dark > 60, qPrintable(QString::number(dark)));
    // Glyphs start near the left of the cell and reach its right part.
    int leftmost = image.width(), rightmost = -1;
    // Counting alone would accept text squeezed or cut short; the leftmost and rightmost dark
    // columns show that it spans the measured width. The few pixels allowed are for the blank
    // margins of the first and last glyph.
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x)
            if (isDark(image.pixel(x, y))) {
                leftmost = std::min(leftmost, x);
                rightmost = std::max(rightmost, x);
            }
    QVERIFY(leftmost <= cell.left() + 3);
    QVERIFY(rightmost >= cell.right() - 4);
}

// The band keeps its place above the box even where the picture ends: with Top 5 it covers rows
// -15 to 4, so only rows 0 to 4 show. It is not moved inside the box, which the background at (60,
// 30) confirms.
void TestDrawDetections::labelCutOffAtTopEdge()
{
    const TRect high{30, 5, 100, 60};
    const QImage image = draw({record("person", 0.9123, high)});
    for (int row = 0; row <= 4; ++row)
        QVERIFY(isLime(image.pixel(30, row)));
    // The outline is whole: left line down to the bottom line, right line.
    for (int row = 4; row <= 60; ++row) {
        QVERIFY(isLime(image.pixel(29, row)));
        QVERIFY(isLime(image.pixel(31, row)));
        QVERIFY(isLime(image.pixel(99, row)));
    }
    QVERIFY(isLime(image.pixel(60, 58)));
    QVERIFY(isBackground(image.pixel(60, 56)));
    QVERIFY(isBackground(image.pixel(60, 30)));

    // Wholly above the picture: only the outline shows.
    const QImage top = draw({record("person", 0.9123, {30, -30, 100, 60})});
    QVERIFY(isBackground(top.pixel(50, 0)));
    QVERIFY(isLime(top.pixel(30, 0)));
    QVERIFY(isLime(top.pixel(60, 58)));
}

// Records are painted in list order, each with its label, so a later band hides an earlier text.
// Drawing the same two in reverse order is the counter-check: the first label's text then stays
// visible.
void TestDrawDetections::laterBoxPaintsOverEarlier()
{
    const TDetectionResult first = record("person", 0.9123, {20, 60, 180, 140});
    const TDetectionResult second = record("cat", 0.5, {60, 70, 170, 130});
    // Rows 50 and 51 are inside the first label's text and inside the second
    // band above the second text's cell.
    const int secondBandRight = 60 + labelWidth(second) + 3;
    // The first label's text starts at column 20 + 2 = 22. The overlap is cut at the nearer of the
    // two right ends, so that each counted pixel lies both under the first text and in the second
    // band.
    const int firstTextRight = 22 + labelWidth(first);
    const auto darkInOverlap = [&](const QImage &image) {
        int dark = 0;
        for (int y = 50; y <= 51; ++y)
            for (int x = 60; x <= std::min(secondBandRight, firstTextRight); ++x)
                dark += isDark(image.pixel(x, y));
        return dark;
    };

    // Makes sure that there is dark text in the overlap to begin with; otherwise the zero expected
    // below would prove nothing.
    QVERIFY(darkInOverlap(draw({first})) > 0);
    const QImage both = draw({first, second});
    QCOMPARE(darkInOverlap(both), 0);
    QVERIFY(darkInOverlap(draw({second, first})) > 0);

    // The second outline crosses the first label's band and box.
    QVERIFY(isLime(both.pixel(60, 100)));
    QVERIFY(isBackground(both.pixel(62, 100)));
    QVERIFY(isLime(both.pixel(100, 70)));
}

// The corners are not put in order: the left line stays on Left and the right line on Right - 1,
// even though that gives columns 120 and 39.
void TestDrawDetections::swappedBoxDrawnFromStoredValues()
{
    // Left 120 > Right 40: lines on columns 120 and 39.
    const QImage image = draw({record("person", 0.9123, {120, 60, 40, 130})});
    for (int col : {119, 120, 121, 38, 39, 40})
        QVERIFY2(isLime(image.pixel(col, 100)), qPrintable(QString::number(col)));
    for (int col : {118, 122, 37, 41, 80})
        QVERIFY2(isBackground(image.pixel(col, 100)), qPrintable(QString::number(col)));
    QVERIFY(isLime(image.pixel(80, 129)));
}

void TestDrawDetections::coordinatesFarOutsideAreClipped()
{
    constexpr std::int32_t low = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t high = std::numeric_limits<std::int32_t>::max();
    const Picture picture = makePicture();

    // The edges are the extreme 32-bit values, so Right - Left or Top - 20 would overflow in
    // 32-bit arithmetic. All four lines lie outside, and the picture must come back with no pixel
    // changed.
    const QImage around = draw({record("person", 0.9123, {low, low, high, high})}, picture);
    QCOMPARE(around, picture.image.convertToFormat(QImage::Format_RGB32));

    // Only the first box shows: its left line on column 10 and its top line on row 30 run to the
    // picture's edges. The second is swapped with its corners at the extremes, and the third
    // surrounds the picture, with its horizontal lines near rows 1999 and -8.
    const QImage reaching =
        draw({record("person", 0.9123, {10, 30, high, high}), record("person", 0.9123, {high, high, low, low}),
              record("person", 0.9123, {-500, 2000, 5000, -7})},
             picture);
    QVERIFY(isLime(reaching.pixel(10, 149)));
    QVERIFY(isLime(reaching.pixel(199, 30)));
    QVERIFY(isBackground(reaching.pixel(100, 100)));
}

void TestDrawDetections::transparentPictureGetsOpaqueLime()
{
    QImage image(200, 150, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    const QImage drawn = draw({record("person", 0.9123, box)}, Picture{image, Picture::Kind::Png});
    QVERIFY(drawn.hasAlphaChannel());
    // Compared with alpha: lime on a transparent pixel must be fully opaque, while the box's
    // inside keeps alpha 0.
    QCOMPARE(drawn.pixel(40, 100), outlineColour);
    QCOMPARE(qAlpha(drawn.pixel(80, 100)), 0);
}

void TestDrawDetections::devicePixelRatioDoesNotScale()
{
    Picture picture = makePicture();
    picture.image.setDevicePixelRatio(2.0);
    const QImage drawn = draw({record("person", 0.9123, box)}, picture);
    QVERIFY(isLime(drawn.pixel(40, 100)));
    QVERIFY(isBackground(drawn.pixel(20, 80)));
}

// A picture that is moved in may be drawn on directly, but the result must equal that of a copy.
// QImage shares its pixels between copies, so an image still held elsewhere must keep them.
void TestDrawDetections::movedPictureDrawnAlikeWithoutTouchingSharers()
{
    const QList<TDetectionResult> results{record("person", 0.9123, box), record("cat", 0.5, {10, 30, 90, 100})};
    const Picture source = makePicture();
    const QImage copied = DrawDetections(source, results, QLocale::c()).image;

    Picture unshared = makePicture();
    const Picture moved = DrawDetections(std::move(unshared), results, QLocale::c());
    QCOMPARE(moved.kind, Picture::Kind::Bitmap);
    QCOMPARE(moved.image, copied);

    Picture shared = makePicture();
    const QImage sharer = shared.image;
    QCOMPARE(DrawDetections(std::move(shared), results, QLocale::c()).image, copied);
    // The sharer was taken before the move and is compared with a freshly made picture, so drawing
    // into the common pixels would show here.
    QCOMPARE(sharer, makePicture().image);

    // A gray picture cannot hold lime, so moving it in must still lead to a conversion.
    Picture gray = makePicture(QImage::Format_Grayscale8, Picture::Kind::Tiff);
    QVERIFY(isLime(DrawDetections(std::move(gray), results, QLocale::c()).image.pixel(40, 100)));
}

// The background with the outlines' colour over it at a third of its
// strength, within one step of each channel as blending rounds.
bool isTinted(QRgb pixel)
{
    const auto near = [](int channel, int base, int lime) {
        // Ordinary blending, lime by its alpha and the background by the rest. At an alpha of 85,
        // for example, red 50 becomes 33, green 100 becomes 151 and blue 150 becomes 100.
        return std::abs(channel - (base * (255 - outlineFillAlpha) + lime * outlineFillAlpha) / 255) <= 1;
    };
    return near(qRed(pixel), background.red(), 0) && near(qGreen(pixel), background.green(), 255)
           && near(qBlue(pixel), background.blue(), 0);
}

QString at(const QPoint &point)
{
    return QStringLiteral("(%1, %2)").arg(point.x()).arg(point.y());
}

// A segmentation's outline, a box beside it: the inside tinted, the edge and
// the box in lime, the rest of the box left as it was.
void TestDrawDetections::maskOutline_data()
{
    QTest::addColumn<QList<QPointF>>("outline");
    QTest::addColumn<QList<QPoint>>("tinted");
    QTest::addColumn<QList<QPoint>>("edge");
    QTest::addColumn<QList<QPoint>>("untouched");

    // A triangle on the box's bottom edge, tip at the top edge's middle.
    QTest::newRow("triangle") << QList<QPointF>{{40, 129}, {80, 60}, {119, 129}}
                              << QList<QPoint>{{80, 100}, {80, 75}, {50, 124}, {110, 124}}
                              << QList<QPoint>{{60, 95}, {100, 95}, {80, 128}}
                              << QList<QPoint>{{50, 70}, {110, 70}, {45, 90}};
    // Two pieces of one mask joined into one outline, as the package gives them.
    QTest::newRow("two pieces") << QList<QPointF>{{45, 65}, {45, 125}, {75, 125},  {75, 65},
                                                  {85, 65}, {85, 125}, {115, 125}, {115, 65}}
                                << QList<QPoint>{{60, 100}, {100, 100}}
                                << QList<QPoint>{{44, 100}, {45, 100}, {46, 100}, {75, 100}, {85, 100}, {115, 100}}
                                << QList<QPoint>{{43, 100}, {80, 100}, {117, 100}};
    // Drawn only where it reaches into the picture: its inside still tinted.
    QTest::newRow("crossing the picture's edge")
        << QList<QPointF>{{150, 50}, {260, 50}, {260, 140}, {150, 140}} << QList<QPoint>{{180, 100}, {199, 100}}
        << QList<QPoint>{{150, 100}, {180, 50}} << QList<QPoint>{{147, 100}};
}

void TestDrawDetections::maskOutline()
{
    QFETCH(QList<QPointF>, outline);
    QFETCH(QList<QPoint>, tinted);
    QFETCH(QList<QPoint>, edge);
    QFETCH(QList<QPoint>, untouched);
    TDetectionResult result = record("person", 0.9123, box);
    // Adds the polygon to an ordinary detection. The box's outline and label are still expected,
    // and the polygon's inside and edge come on top.
    result.Polygon = outline;
    const QImage image = draw({result});
    for (const QPoint &point : tinted)
        QVERIFY2(isTinted(image.pixel(point)), qPrintable(at(point)));
    for (const QPoint &point : edge)
        QVERIFY2(isLime(image.pixel(point)), qPrintable(at(point)));
    for (const QPoint &point : untouched)
        QVERIFY2(isBackground(image.pixel(point)), qPrintable(at(point)));
    // The box and its label as a detection's.
    QVERIFY(isLime(image.pixel(40, 100)));
    // (41, 41) is in the band but above and left of the text cell, which starts at (42, 42), so no
    // glyph can darken it.
    QVERIFY(isLime(image.pixel(41, 41)));
}

void TestDrawDetections::outlineFarOutsideIsClipped()
{
    // A right angle at (10, 10) whose other corners lie far beyond the
    // picture: the visible edges keep their direction.
    TDetectionResult result = record("person", 0.9123, {10, 10, 11, 11});
    // Corners at 1e9 and 1e12 exceed what integer or fixed-point drawing can hold. Pulling each
    // corner in to the border by itself would tilt the long edges, so the probes at (190, 10) and
    // (10, 140) check that they stay straight.
    result.Polygon = {{10, 10}, {1e9, 10}, {10, 1e12}};
    const QImage image = draw({result});
    QVERIFY(isTinted(image.pixel(150, 100)));
    QVERIFY(isTinted(image.pixel(199, 149)));
    QVERIFY(isLime(image.pixel(190, 10)));
    QVERIFY(isLime(image.pixel(10, 140)));
    QVERIFY(isBackground(image.pixel(5, 140)));
}

// Each keypoint as sure as the threshold or surer, or without a confidence,
// is a dot 7 pixels across; a person's 17 are joined.
void TestDrawDetections::keypoints_data()
{
    // The count decides whether lines are drawn between the points: the same three special
    // keypoints give a line through (80, 80) with 17 points and none with eight.
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<QPoint>>("lime");
    QTest::addColumn<QList<QPoint>>("untouched");
    // Keypoints 5 and 6 (the shoulders) at (60, 80) and (100, 80); 7 (the
    // left elbow) at (60, 110), too unsure; the others at (150, 20).
    QTest::newRow("a person's 17") << 17 << QList<QPoint>{{60, 80},  {57, 80}, {63, 80}, {60, 77},
                                                          {100, 82}, {80, 80}, {80, 79}, {80, 81}}
                                   << QList<QPoint>{{56, 80}, {60, 84}, {60, 110}, {60, 95}, {80, 77}, {80, 83}};
    QTest::newRow("eight: no skeleton") << 8 << QList<QPoint>{{60, 80}, {100, 80}}
                                        << QList<QPoint>{{80, 80}, {60, 110}};
}

void TestDrawDetections::keypoints()
{
    QFETCH(int, count);
    QFETCH(QList<QPoint>, lime);
    QFETCH(QList<QPoint>, untouched);
    TDetectionResult result = record("person", 0.9123, {10, 10, 190, 140});
    // The count must be at least 8, as indexes 5 to 7 are overwritten next. The three cover a
    // confidence exactly at the threshold (shown), none given (shown) and one below it (no dot,
    // and no line to it, hence the background at (60, 95)).
    result.Keypoints = QList<Keypoint>(count, Keypoint{150, 20, 0.9});
    result.Keypoints[5] = {60, 80, keypointShownFrom};
    result.Keypoints[6] = {100, 80, std::nullopt};
    result.Keypoints[7] = {60, 110, 0.49};
    const QImage image = draw({result});
    for (const QPoint &point : lime)
        QVERIFY2(isLime(image.pixel(point)), qPrintable(at(point)));
    for (const QPoint &point : untouched)
        QVERIFY2(isBackground(image.pixel(point)), qPrintable(at(point)));
}

// An oriented box: its four edges, no upright box around them.
void TestDrawDetections::rotatedBox()
{
    TDetectionResult result = record("ship", 0.9123, {50, 30, 150, 130});
    result.Corners = {{100, 30}, {150, 80}, {100, 130}, {50, 80}};
    const QImage image = draw({result});
    // Points halfway along the four edges, such as (125, 55) between (100, 30) and (150, 80), and
    // two just inside the top and right corners.
    for (const QPoint &point : QList<QPoint>{{125, 55}, {125, 105}, {75, 105}, {75, 55}, {100, 31}, {149, 80}})
        QVERIFY2(isLime(image.pixel(point)), qPrintable(at(point)));
    // (51, 100), (60, 31) and (148, 128) would be lime if the upright box from (50, 30) to (150,
    // 130) were drawn as well. The others are the centre and a point some five pixels off an edge.
    for (const QPoint &point : QList<QPoint>{{100, 80}, {51, 100}, {148, 128}, {60, 31}, {128, 51}})
        QVERIFY2(isBackground(image.pixel(point)), qPrintable(at(point)));
}

void TestDrawDetections::labelAtTheTopCorner_data()
{
    QTest::addColumn<QList<QPointF>>("corners");
    QTest::addColumn<QPoint>("position");
    QTest::newRow("top corner") << QList<QPointF>{{150, 80}, {100, 130}, {50, 80}, {100, 30}} << QPoint(100, 30);
    QTest::newRow("two at the top: the left one")
        << QList<QPointF>{{150, 40}, {150, 120}, {50, 120}, {50, 40}} << QPoint(50, 40);
    // Halves go down here: 80.5 and 60.5 give (80, 60), where rounding them up would give (81,
    // 61).
    QTest::newRow("rounded as the box's edges")
        << QList<QPointF>{{80.5, 60.5}, {120, 90}, {81.5, 120}, {40, 90}} << QPoint(80, 60);
}

void TestDrawDetections::labelAtTheTopCorner()
{
    QFETCH(QList<QPointF>, corners);
    QFETCH(QPoint, position);
    // The rectangle deliberately disagrees with the corners: a label placed by it would sit at (0,
    // 0), so only the corners can give the expected position.
    TDetectionResult result = record("ship", 0.9123, {0, 0, 199, 149});
    result.Corners = corners;
    QCOMPARE(labelPosition(result), position);
    // The band lies above that corner, as a box's above its top-left one.
    const QImage image = draw({result});
    QVERIFY(isLime(image.pixel(position.x() + 1, position.y() - 1)));
    QVERIFY(isLime(image.pixel(position.x() + 1, position.y() - labelBandHeight)));
    // One row above the band, which fixes its height as labelBandHeight rows ending just above the
    // corner.
    QVERIFY(isBackground(image.pixel(position.x() + 1, position.y() - labelBandHeight - 1)));
}

// A classifier's classes, most likely first, as labels stacked at the
// picture's top-left; records before them.
void TestDrawDetections::classLines()
{
    const QList<ClassResult> classes{{0.8, 281, "tabby"}, {0.125, 282, "tiger cat"}};
    // No records, only classes. Unlike an empty detection list by itself, this still draws: one
    // band of 20 rows per class, on rows 0 to 19 and 20 to 39.
    const QImage image = DrawDetections(makePicture(), {}, classes, QLocale::c()).image;
    const int first = QFontMetrics(detectionLabelFont()).horizontalAdvance(u"tabby: 80.0%"_qs);
    const int second = QFontMetrics(detectionLabelFont()).horizontalAdvance(u"tiger cat: 12.5%"_qs);
    QVERIFY(isLime(image.pixel(0, 0)));
    QVERIFY(isLime(image.pixel(first + 3, 19)));
    // Row 10 belongs to the first band alone, so a longer second label cannot reach this pixel.
    // The band ends at column first + 3, as a detection's does.
    QVERIFY(isBackground(image.pixel(first + 4, 10)));
    QVERIFY(isLime(image.pixel(0, 20)));
    QVERIFY(isLime(image.pixel(second + 3, 39)));
    QVERIFY(isBackground(image.pixel(second + 4, 30)));
    QVERIFY(isBackground(image.pixel(0, 40)));
    int dark = 0;
    // Leaves out the band's two-pixel padding, so the dark pixels counted are the second label's
    // own text.
    for (int y = 22; y < 38; ++y)
        for (int x = 2; x < second; ++x)
            dark += isDark(image.pixel(x, y));
    QVERIFY(dark > 20);
}

// Fonts need a GUI application object, which this main function creates. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestDrawDetections)
#include "tst_drawdetections.moc"
