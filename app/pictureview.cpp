/*
 * Works out the geometry behind a zoomable picture and turns detection results into boxes that can
 * be pointed at. A view is a scale and an origin, the place of the picture's top-left corner in
 * the area; each function that moves or scales one takes the old view and returns a new one, with
 * its origin passed through limitedOrigin. Hit testing works in the coordinates of the boxes
 * themselves, so a pointer position has to be mapped back through the view before boxAt is asked.
 * Nothing is kept between calls.
 */
#include "app/pictureview.h"

#include "detection/detectiontext.h"
#include "detection/drawdetections.h"

#include <algorithm>
#include <cmath>

namespace {

// Content that fits is centred and the origin asked for is ignored. Larger content may move only
// until one of its edges meets the area's: 1000 in an area of 400 allows origins from -600 to 0.
// The early return also keeps the clamp's bounds in order.
double limitedAxis(double origin, double content, double area)
{
    if (content <= area)
        return (area - content) / 2;
    return std::clamp(origin, area - content, 0.0);
}

} // namespace

double fittedZoom(const QSize &picture, const QSizeF &area)
{
    // The 0 tells callers that there is nothing to scale; zoomedAbout gets it through smallestZoom
    // and leaves the view alone.
    if (picture.isEmpty() || area.isEmpty())
        return 0;
    return std::min(area.width() / picture.width(), area.height() / picture.height());
}

double smallestZoom(const QSize &picture, const QSizeF &area)
{
    // A picture smaller than the area can still go down to 100%, though its fitted scale is above
    // 1.
    return std::min(fittedZoom(picture, area), 1.0);
}

PictureZoom fittedView(const QSize &picture, const QSizeF &area)
{
    const double scale = fittedZoom(picture, area);
    return {scale, limitedOrigin({}, scale, picture, area)};
}

QPointF limitedOrigin(const QPointF &origin, double scale, const QSize &picture, const QSizeF &area)
{
    return {limitedAxis(origin.x(), picture.width() * scale, area.width()),
            limitedAxis(origin.y(), picture.height() * scale, area.height())};
}

PictureZoom zoomedAbout(const PictureZoom &view, double scale, const QPointF &point, const QSize &picture,
                        const QSizeF &area)
{
    const double smallest = smallestZoom(picture, area);
    if (smallest <= 0 || view.scale <= 0)
        return view;
    // Clamped before the origin is derived, so that the origin belongs to the scale really used.
    scale = std::clamp(scale, smallest, largestZoom);
    // Keeps the spot of the picture under the point where it is: from origin 0 at scale 0.5,
    // doubling about 100 gives 100 - 100 * 2 = -100. The limit below may still shift it at the
    // picture's edges.
    const QPointF origin = point - (point - view.origin) * (scale / view.scale);
    return {scale, limitedOrigin(origin, scale, picture, area)};
}

PictureZoom pannedBy(const PictureZoom &view, const QPointF &offset, const QSize &picture, const QSizeF &area)
{
    return {view.scale, limitedOrigin(view.origin + offset, view.scale, picture, area)};
}

double steppedZoom(double scale, double steps, double fitted, double smallest)
{
    double next = scale * std::pow(zoomStep, steps);
    const double near = 1e-9 * fitted; // a step that lands a rounding error short still reaches it
    // A step that would pass the fitted scale stops on it: from 0.3 towards 0.45 with 0.4 fitted
    // gives 0.4. Starting at the fitted scale, neither case holds, so the next step leaves it.
    if ((scale < fitted - near && next > fitted - near) || (scale > fitted + near && next < fitted + near))
        next = fitted;
    return std::clamp(next, std::min(smallest, largestZoom), largestZoom);
}

bool areaDrawsLabels(double scale)
{
    return drawnLabelHeight * scale < readableLabelHeight;
}

QRectF outlineBounds(const MarkedBox &box)
{
    const int half = outlineWidth / 2;
    if (!box.shape.isEmpty())
        return box.shape.boundingRect().adjusted(-half - 1, -half - 1, half + 1, half + 1);
    // The line runs along the outermost pixels of columns left to right - 1,
    // half the pen (rounded down) on either side.
    const double x1 = box.left, x2 = double(box.right) - 1, y1 = box.top, y2 = double(box.bottom) - 1;
    // The right and bottom edges are exclusive, hence the + 1. The min and max cope with an empty
    // box: left = right = 10 gives x2 = 9, and the bounds still run from left to right.
    return QRectF(QPointF(std::min(x1, x2) - half, std::min(y1, y2) - half),
                  QPointF(std::max(x1, x2) + half + 1, std::max(y1, y2) + half + 1));
}

namespace {

// Projects the point onto the segment and clamps to its ends; a segment of no length counts as the
// point a. The result stays squared, so callers compare it with a squared reach.
double squaredDistance(const QPointF &point, const QPointF &a, const QPointF &b)
{
    const QPointF along = b - a;
    const double length = QPointF::dotProduct(along, along);
    const double t = length > 0 ? std::clamp(QPointF::dotProduct(point - a, along) / length, 0.0, 1.0) : 0.0;
    const QPointF nearest = a + along * t;
    return QPointF::dotProduct(point - nearest, point - nearest);
}

// Inside the shape as it is filled (all that it encloses), or on the line
// drawn along its edge: within half the pen of it, and half a pixel more,
// since a pixel is drawn where its centre lies on the line.
bool shapeCovers(const QPolygonF &shape, const QPointF &point)
{
    if (shape.containsPoint(point, Qt::WindingFill))
        return true;
    const double reach = outlineWidth / 2.0 + 0.5;
    for (qsizetype i = 0; i < shape.size(); ++i) {
        // The modulo joins the last corner to the first, so the closing edge counts too.
        if (squaredDistance(point, shape.at(i), shape.at((i + 1) % shape.size())) <= reach * reach)
            return true;
    }
    return false;
}

// The shoelace formula: the shape's area, whichever way round it runs.
double shapeArea(const QPolygonF &shape)
{
    double twice = 0;
    for (qsizetype i = 0; i < shape.size(); ++i) {
        const QPointF &a = shape.at(i), &b = shape.at((i + 1) % shape.size());
        // The sum is twice the area, with a sign that depends on the direction: a 4 by 3 rectangle
        // gives 24 or -24, hence 12.
        twice += a.x() * b.y() - b.x() * a.y();
    }
    return std::abs(twice) / 2;
}

} // namespace

// The smallest box under the point wins, so one nested in a larger box can still be reached; among
// equals the later in the list wins, as areas 100, 50, 50 give index 2. Returns -1 when none is
// hit.
qsizetype boxAt(const QList<MarkedBox> &boxes, const QPointF &point)
{
    qsizetype found = -1;
    double smallest = 0;
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        const MarkedBox &box = boxes.at(i);
        // A classifier's line has no place of its own in the picture, only an empty rectangle.
        if (box.cornerLine >= 0)
            continue;
        const QRectF bounds = outlineBounds(box);
        if (point.x() < bounds.left() || point.x() >= bounds.right() || point.y() < bounds.top()
            || point.y() >= bounds.bottom())
            continue;
        if (!box.shape.isEmpty() && !shapeCovers(box.shape, point))
            continue;
        // A shape is ranked by its own area, since the bounds of a thin slanted one are far larger
        // than what it covers.
        const double area = box.shape.isEmpty() ? bounds.width() * bounds.height() : shapeArea(box.shape);
        if (found < 0 || area <= smallest) {
            found = i;
            smallest = area;
        }
    }
    return found;
}

PictureZoom revealed(const PictureZoom &view, const QRectF &box, const QSize &picture, const QSizeF &area)
{
    if (QRectF(QPointF(0, 0), area).contains(box))
        return view;
    const QPointF centre(area.width() / 2, area.height() / 2);
    // Moves the box's centre to the area's: with 800 wide and the centre at 900, by -500. Near the
    // picture's edge the limit in pannedBy leaves it off centre.
    return pannedBy(view, centre - box.center(), picture, area);
}

// Records come first, then classes, and a box's position in the list is also its log line's. This
// relies on resultLogLines giving the lines that point at a mark in that same order.
QList<MarkedBox> markedBoxes(const DetectionResults &results, const QLocale &locale)
{
    QList<MarkedBox> boxes;
    boxes.reserve(results.records.size() + results.classes.size());
    QStringList lines;
    for (const ResultLogLine &line : resultLogLines(results.task, results.records, results.classes, locale)) {
        if (line.pointsAtMark)
            lines << line.text;
    }
    for (const TDetectionResult &record : results.records) {
        // The size before appending is the index of the box being made; value() gives an empty
        // text if there are fewer lines.
        MarkedBox box(record.Rect.Left, record.Rect.Top, record.Rect.Right, record.Rect.Bottom,
                      detectionLabel(record, locale), lines.value(boxes.size()));
        // Four corners take precedence over a polygon, and only they set the label's position
        // here.
        if (record.Corners.size() == 4) {
            box.shape = QPolygonF(record.Corners);
            box.labelAt = labelPosition(record);
        } else if (!record.Polygon.isEmpty()) {
            box.shape = QPolygonF(record.Polygon);
        }
        boxes.append(std::move(box));
    }
    for (qsizetype k = 0; k < results.classes.size(); ++k) {
        MarkedBox line(0, 0, 0, 0, detectionLabel(results.classes.at(k), locale), lines.value(boxes.size()));
        // An index of 0 or more marks the entry as a stacked line, which boxAt passes over.
        line.cornerLine = k;
        boxes.append(std::move(line));
    }
    return boxes;
}
