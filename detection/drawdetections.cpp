#include "detection/drawdetections.h"

#include "common/failure.h"
#include "detection/detectiontext.h"
#include "picture/rastermemory.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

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

// The canvas's pixels, where lines other than a box's are drawn straight:
// Qt's stroker takes a third longer for the edges of 100 outlines of 200
// points (measured), and gives a line's pixels by its own rules. 32 bits a
// pixel (rasterFormat).
struct Raster
{
    // Pixels are taken a hair above and left of their centres, as a fill
    // takes its shape's top and left edges but not its bottom and right
    // ones: a line along a pixel edge covers three pixels, not four.
    static constexpr double hair = 1e-9;

    quint32 *bits;
    qsizetype stride; // in pixels
    int width;
    int height;

    // The pixels of row `y` whose centres, taken a hair to the left (see
    // hair), lie in [left, right], clipped: [first, last) of the row, empty
    // where none.
    std::pair<quint32 *, quint32 *> span(int y, double left, double right) const
    {
        if (y < 0 || y >= height || !(left <= right))
            return {};
        const double first = std::max(std::ceil(left - 0.5 + hair), 0.0);
        const double last = std::min(std::floor(right - 0.5 + hair) + 1, double(width));
        quint32 *line = bits + y * stride;
        return first < last ? std::pair(line + qsizetype(first), line + qsizetype(last))
                            : std::pair<quint32 *, quint32 *>();
    }

    void fill(int y, double left, double right) const
    {
        const auto [first, last] = span(y, left, right);
        std::fill(first, last, outlineColour);
    }
};

// A point of a shape in reach of the arithmetic: the package's coordinates
// are pixels of the picture, never near these bounds.
QPointF bounded(const QPointF &point)
{
    constexpr double far = 1e15;
    return {std::clamp(point.x(), -far, far), std::clamp(point.y(), -far, far)};
}

// Every pixel whose centre is within `radius` of the segment from `a` to `b`
// (a round-ended line `radius` * 2 wide; a dot where they are one point).
// Row by row: the capsule is convex, so its row is one interval, the hull of
// those of the two end discs and of the rectangle between them.
void drawCapsule(const Raster &raster, QPointF a, QPointF b, double radius)
{
    a = bounded(a);
    b = bounded(b);
    const QPointF along = b - a;
    const double length = std::sqrt(along.x() * along.x() + along.y() * along.y());
    const QPointF normal = length > 0 ? QPointF(-along.y(), along.x()) * (radius / length) : QPointF();
    const std::array<QPointF, 4> body{a + normal, b + normal, b - normal, a - normal};
    const int top = int(std::max(std::floor(std::min(a.y(), b.y()) - radius), -1.0));
    const int bottom = int(std::min(std::ceil(std::max(a.y(), b.y()) + radius), double(raster.height)));
    for (int y = std::max(top, 0); y <= std::min(bottom, raster.height - 1); ++y) {
        const double centre = y + 0.5 - Raster::hair;
        double left = std::numeric_limits<double>::infinity(), right = -left;
        for (const QPointF &end : {a, b}) {
            const double rise = centre - end.y();
            if (std::abs(rise) <= radius) {
                const double half = std::sqrt(radius * radius - rise * rise);
                left = std::min(left, end.x() - half);
                right = std::max(right, end.x() + half);
            }
        }
        for (int i = 0; length > 0 && i < 4; ++i) {
            const QPointF &from = body[i], &to = body[(i + 1) % 4];
            if ((centre - from.y()) * (centre - to.y()) > 0 || from.y() == to.y())
                continue;
            const double x = from.x() + (to.x() - from.x()) * (centre - from.y()) / (to.y() - from.y());
            left = std::min(left, x);
            right = std::max(right, x);
        }
        raster.fill(y, left, right);
    }
}

// A closed polygon's edges as lines as wide as a box's.
void drawEdges(const Raster &raster, const QList<QPointF> &points)
{
    for (qsizetype i = 0; i < points.size(); ++i)
        drawCapsule(raster, points.at(i), points.at((i + 1) % points.size()), outlineWidth / 2.0);
}

// The part of `points` (a closed polygon) inside `bounds`, one side at a
// time (Sutherland and Hodgman): the rasteriser's fixed point does not reach
// far beyond the picture, and pulling a far point in would bend the edges
// that are seen. Where the polygon leaves the bounds the result runs along
// them, outside the picture.
QPolygonF clipped(const QList<QPointF> &points, const QRectF &bounds)
{
    QPolygonF polygon;
    polygon.reserve(points.size());
    for (const QPointF &point : points)
        polygon.append(bounded(point));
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

// All that the closed polygon encloses (pieces of a mask arrive joined into
// one outline), in the outlines' colour at outlineFillAlpha: Qt's blending
// of a translucent brush, which is vectorised.
void tintInside(QPainter &painter, const Clamp &clamp, const QList<QPointF> &points)
{
    const QPolygonF polygon =
        clipped(points, QRectF(QPointF(-8, -8), QPointF(double(clamp.width) + 8, double(clamp.height) + 8)));
    if (polygon.size() < 3)
        return;
    QColor tint = outlinePaint;
    tint.setAlpha(outlineFillAlpha);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawPolygon(polygon, Qt::WindingFill);
    painter.restore();
}

// The mask's outline: its inside tinted, then its edge as wide as a box's.
void drawMaskOutline(QPainter &painter, const Clamp &clamp, const Raster &raster, const QList<QPointF> &outline)
{
    tintInside(painter, clamp, outline);
    drawEdges(raster, outline);
}

bool shown(const Keypoint &keypoint)
{
    return keypoint.Confidence.value_or(1.0) >= keypointShownFrom;
}

void drawKeypoints(const Raster &raster, const QList<Keypoint> &keypoints)
{
    if (keypoints.size() == 17) {
        for (const KeypointPair &pair : personSkeleton) {
            const Keypoint &from = keypoints.at(pair.from), &to = keypoints.at(pair.to);
            if (shown(from) && shown(to))
                drawCapsule(raster, QPointF(from.X, from.Y), QPointF(to.X, to.Y), outlineWidth / 2.0);
        }
    }
    for (const Keypoint &keypoint : keypoints) {
        if (shown(keypoint))
            drawCapsule(raster, QPointF(keypoint.X, keypoint.Y), QPointF(keypoint.X, keypoint.Y), keypointRadius);
    }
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
    const Raster raster{reinterpret_cast<quint32 *>(canvas.bits()), canvas.bytesPerLine() / 4, canvas.width(),
                        canvas.height()};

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
                drawMaskOutline(painter, clamp, raster, result.Polygon);
            if (result.Corners.size() == 4)
                drawEdges(raster, result.Corners);
            else
                drawOutline(painter, clamp, result.Rect);
            if (!result.Keypoints.isEmpty())
                drawKeypoints(raster, result.Keypoints);
            drawLabel(painter, clamp, metrics, labelPosition(result), detectionLabel(result, locale));
        }
        for (qsizetype k = 0; k < classes.size(); ++k)
            drawLabel(painter, clamp, metrics, QPoint(0, int(k + 1) * bandHeight),
                      detectionLabel(classes.at(k), locale));
    }
    return Picture{std::move(canvas), Picture::Kind::Bitmap};
}
