#include "detection/drawdetections.h"

#include "common/failure.h"
#include "detection/detectiontext.h"
#include "picture/rastermemory.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cstdint>

namespace {

const QColor outlinePaint(outlineColour);
constexpr int bandHeight = labelBandHeight;
constexpr int textOffsetX = 2;
constexpr int textOffsetY = 18;

// Coordinates come as any 32-bit value; everything more than a few pixels
// outside the picture is invisible, so it is pulled in before it reaches the
// rasteriser, whose fixed-point arithmetic does not cover the whole range.
struct Clamp
{
    std::int64_t width;
    std::int64_t height;

    int x(std::int64_t v) const { return int(std::clamp<std::int64_t>(v, -8, width + 8)); }
    int y(std::int64_t v) const { return int(std::clamp<std::int64_t>(v, -8, height + 8)); }

    // Fills columns [x1, x2) and rows [y1, y2).
    void fill(QPainter &painter, std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2) const
    {
        const int left = x(x1), top = y(y1), right = x(x2), bottom = y(y2);
        if (left < right && top < bottom)
            painter.fillRect(QRect(left, top, right - left, bottom - top), outlinePaint);
    }
};

// The line runs along the rectangle's outermost pixels, as a fill of it would
// cover them (columns Left to Right - 1, rows Top to Bottom - 1), one pixel of
// the 3-pixel pen on either side, with square corners. Drawn as four fills so
// that every pixel is exact; a box stored with Left > Right or Top > Bottom
// gets its lines where those values put them.
void drawOutline(QPainter &painter, const Clamp &clamp, const TRect &rect)
{
    const std::int64_t left = rect.Left, top = rect.Top;
    const std::int64_t right = std::int64_t(rect.Right) - 1, bottom = std::int64_t(rect.Bottom) - 1;
    const std::int64_t half = outlineWidth / 2;
    const std::int64_t spanLeft = std::min(left, right) - half, spanRight = std::max(left, right) + half + 1;
    const std::int64_t spanTop = std::min(top, bottom) - half, spanBottom = std::max(top, bottom) + half + 1;
    clamp.fill(painter, spanLeft, top - half, spanRight, top + half + 1);
    clamp.fill(painter, spanLeft, bottom - half, spanRight, bottom + half + 1);
    clamp.fill(painter, left - half, spanTop, left + half + 1, spanBottom);
    clamp.fill(painter, right - half, spanTop, right + half + 1, spanBottom);
}

void drawLabel(QPainter &painter, const Clamp &clamp, const QFontMetrics &metrics, const QPoint &at,
               const QString &label)
{
    const std::int64_t x = at.x(), y = at.y();
    const std::int64_t width = metrics.horizontalAdvance(label);
    clamp.fill(painter, x, y - bandHeight, x + width + 4, y);

    // The text's cell (its advance by the font's ascent plus descent) is lime
    // too, also where it reaches past the band, as with an opaque background.
    const std::int64_t cellLeft = x + textOffsetX, cellTop = y - textOffsetY;
    const std::int64_t cellRight = cellLeft + width, cellBottom = cellTop + metrics.height();
    if (cellRight <= 0 || cellBottom <= 0 || cellLeft >= clamp.width || cellTop >= clamp.height)
        return;
    clamp.fill(painter, cellLeft, cellTop, cellRight, cellBottom);
    painter.drawText(QPoint(int(cellLeft), int(cellTop) + metrics.ascent()), label);
}

// The part of `points` (a closed polygon) inside `bounds`, one side at a
// time (Sutherland and Hodgman): the rasteriser's fixed point does not reach
// far beyond the picture, and pulling a far point in would bend the edges
// that are seen. Where the polygon leaves the bounds the result runs along
// them, outside the picture.
QPolygonF clipped(const QList<QPointF> &points, const QRectF &bounds)
{
    QPolygonF polygon(points);
    const auto side = [&polygon](auto inside, auto crossing) {
        if (polygon.isEmpty())
            return;
        QPolygonF kept;
        kept.reserve(polygon.size() + 4);
        QPointF previous = polygon.constLast();
        for (const QPointF &point : std::as_const(polygon)) {
            if (inside(point)) {
                if (!inside(previous))
                    kept.append(crossing(previous, point));
                kept.append(point);
            } else if (inside(previous)) {
                kept.append(crossing(previous, point));
            }
            previous = point;
        }
        polygon = std::move(kept);
    };
    const auto atX = [](double x) {
        return [x](const QPointF &a, const QPointF &b) {
            return QPointF(x, a.y() + (b.y() - a.y()) * (x - a.x()) / (b.x() - a.x()));
        };
    };
    const auto atY = [](double y) {
        return [y](const QPointF &a, const QPointF &b) {
            return QPointF(a.x() + (b.x() - a.x()) * (y - a.y()) / (b.y() - a.y()), y);
        };
    };
    side([&](const QPointF &p) { return p.x() >= bounds.left(); }, atX(bounds.left()));
    side([&](const QPointF &p) { return p.x() <= bounds.right(); }, atX(bounds.right()));
    side([&](const QPointF &p) { return p.y() >= bounds.top(); }, atY(bounds.top()));
    side([&](const QPointF &p) { return p.y() <= bounds.bottom(); }, atY(bounds.bottom()));
    return polygon;
}

QRectF drawingBounds(const Clamp &clamp)
{
    return QRectF(QPointF(-8, -8), QPointF(double(clamp.width) + 8, double(clamp.height) + 8));
}

QPen edgePen()
{
    return QPen(outlinePaint, outlineWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
}

// The mask's outline: its inside tinted, then its edge as wide as a box's.
// Pieces of a mask arrive joined into one outline, so all that they enclose
// is inside.
void drawMaskOutline(QPainter &painter, const Clamp &clamp, const QList<QPointF> &outline)
{
    const QPolygonF polygon = clipped(outline, drawingBounds(clamp));
    if (polygon.size() < 3)
        return;
    painter.save();
    painter.setPen(Qt::NoPen);
    QColor tint = outlinePaint;
    tint.setAlpha(outlineFillAlpha);
    painter.setBrush(tint);
    painter.drawPolygon(polygon, Qt::WindingFill);
    painter.setPen(edgePen());
    painter.setBrush(Qt::NoBrush);
    painter.drawPolygon(polygon);
    painter.restore();
}

void drawRotatedBox(QPainter &painter, const Clamp &clamp, const QList<QPointF> &corners)
{
    const QPolygonF polygon = clipped(corners, drawingBounds(clamp));
    if (polygon.size() < 2)
        return;
    painter.save();
    painter.setPen(edgePen());
    painter.setBrush(Qt::NoBrush);
    painter.drawPolygon(polygon);
    painter.restore();
}

bool shown(const Keypoint &keypoint, const QRectF &bounds)
{
    return keypoint.Confidence.value_or(1.0) >= keypointShownFrom && bounds.contains(keypoint.X, keypoint.Y);
}

void drawKeypoints(QPainter &painter, const Clamp &clamp, const QList<Keypoint> &keypoints)
{
    const QRectF bounds = drawingBounds(clamp);
    painter.save();
    if (keypoints.size() == 17) {
        painter.setPen(edgePen());
        for (const KeypointPair &pair : personSkeleton) {
            const Keypoint &from = keypoints.at(pair.from), &to = keypoints.at(pair.to);
            if (shown(from, bounds) && shown(to, bounds))
                painter.drawLine(QPointF(from.X, from.Y), QPointF(to.X, to.Y));
        }
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(outlinePaint);
    for (const Keypoint &keypoint : keypoints) {
        if (shown(keypoint, bounds))
            painter.drawEllipse(QPointF(keypoint.X, keypoint.Y), keypointRadius, keypointRadius);
    }
    painter.restore();
}

} // namespace

QFont detectionLabelFont()
{
    QFont font;
    const QString preferred = QStringLiteral("Segoe UI");
    if (QFontDatabase::hasFamily(preferred)) {
        font.setFamily(preferred);
    } else {
        font.setFamily(QStringLiteral("sans-serif"));
        font.setStyleHint(QFont::SansSerif);
    }
    font.setPixelSize(13);
    font.setBold(true);
    return font;
}

const std::array<KeypointPair, 19> personSkeleton{{
    {15, 13}, {13, 11}, {16, 14}, {14, 12}, {11, 12}, {5, 11}, {6, 12}, {5, 6}, {5, 7}, {6, 8},
    {7, 9},   {8, 10},  {1, 2},   {0, 1},   {0, 2},   {1, 3},  {2, 4},  {3, 5}, {4, 6},
}};

QPoint labelPosition(const TDetectionResult &result)
{
    if (result.Corners.size() != 4)
        return QPoint(result.Rect.Left, result.Rect.Top);
    const QPointF *top = &result.Corners.first();
    for (const QPointF &corner : result.Corners) {
        if (corner.y() < top->y() || (corner.y() == top->y() && corner.x() < top->x()))
            top = &corner;
    }
    return QPoint(roundCoordinate(top->x()), roundCoordinate(top->y()));
}

Picture DrawDetections(const Picture &picture, const QList<TDetectionResult> &results, const QLocale &locale)
{
    return DrawDetections(Picture(picture), results, {}, locale);
}

Picture DrawDetections(const Picture &picture, const QList<TDetectionResult> &results,
                       const QList<ClassResult> &classes, const QLocale &locale)
{
    return DrawDetections(Picture(picture), results, classes, locale);
}

Picture DrawDetections(Picture &&picture, const QList<TDetectionResult> &results, const QLocale &locale)
{
    return DrawDetections(std::move(picture), results, {}, locale);
}

Picture DrawDetections(Picture &&picture, const QList<TDetectionResult> &results, const QList<ClassResult> &classes,
                       const QLocale &locale)
{
    if (results.isEmpty() && classes.isEmpty())
        return std::move(picture);
    if (picture.kind == Picture::Kind::Metafile)
        throw Failure(QStringLiteral("メタファイルはビットマップに変換できません"));
    if (!picture.isRaster() || picture.image.isNull())
        throw Failure(QStringLiteral("画像が読み込まれていないため、ビットマップに変換できません"));

    const QImage::Format format = rasterFormat(picture.image);
    QImage canvas = drawingCanvas(std::move(picture.image), format);
    if (canvas.isNull())
        throw Failure(QStringLiteral("メモリが不足しているため、ビットマップを作成できません"));
    // A file named like "cat@2x.png" is read with a device pixel ratio of 2,
    // which would halve every coordinate the painter is given.
    canvas.setDevicePixelRatio(1.0);

    {
        QPainter painter(&canvas);
        if (!painter.isActive())
            throw Failure(QStringLiteral("メモリが不足しているため、ビットマップを作成できません"));
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        painter.setFont(detectionLabelFont());
        painter.setPen(Qt::black);
        const QFontMetrics metrics = painter.fontMetrics();
        const Clamp clamp{canvas.width(), canvas.height()};
        for (const TDetectionResult &result : results) {
            if (!result.Polygon.isEmpty())
                drawMaskOutline(painter, clamp, result.Polygon);
            if (result.Corners.size() == 4)
                drawRotatedBox(painter, clamp, result.Corners);
            else
                drawOutline(painter, clamp, result.Rect);
            if (!result.Keypoints.isEmpty())
                drawKeypoints(painter, clamp, result.Keypoints);
            drawLabel(painter, clamp, metrics, labelPosition(result), detectionLabel(result, locale));
        }
        for (qsizetype k = 0; k < classes.size(); ++k)
            drawLabel(painter, clamp, metrics, QPoint(0, int(k + 1) * bandHeight),
                      detectionLabel(classes.at(k), locale));
    }
    return Picture{std::move(canvas), Picture::Kind::Bitmap};
}
