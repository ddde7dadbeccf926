#pragma once

#include "detection/detectionresult.h"
#include "detection/resultexport.h"

#include <QList>
#include <QLocale>
#include <QPoint>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

// The display arithmetic of a zoomed picture. Sizes and points are in screen
// pixels of the area (device pixels), pictures in their own pixels; a scale
// of 1 shows each pixel of the picture on one pixel of the screen.
struct PictureZoom
{
    double scale = 1; // screen pixels per picture pixel
    QPointF origin;   // where the picture's top-left corner lies in the area

    // Where the picture of size `picture` lies in the area.
    QRectF placement(const QSize &picture) const { return {origin, QSizeF(picture) * scale}; }
    friend bool operator==(const PictureZoom &, const PictureZoom &) = default;
};

// Eight screen pixels for each pixel of the picture at most.
constexpr double largestZoom = 8;
// One turn step of the wheel (120 eighths of a degree) zooms by this factor.
constexpr double zoomStep = 1.25;

// The scale at which the picture just fits the area, its aspect ratio kept;
// 0 when either is empty.
double fittedZoom(const QSize &picture, const QSizeF &area);

// The smallest scale zooming reaches: the fitted one or 1, whichever is less.
double smallestZoom(const QSize &picture, const QSizeF &area);

// The picture fitted and centred.
PictureZoom fittedView(const QSize &picture, const QSizeF &area);

// `origin` moved as little as possible so that, on each axis, a picture larger
// than the area leaves no gap at either edge and a smaller one lies centred.
QPointF limitedOrigin(const QPointF &origin, double scale, const QSize &picture, const QSizeF &area);

// `view` at `scale` (held between smallestZoom and largestZoom), the picture's
// point under `point` staying under it as far as the limits of limitedOrigin
// allow.
PictureZoom zoomedAbout(const PictureZoom &view, double scale, const QPointF &point, const QSize &picture,
                        const QSizeF &area);

// `view` moved by `offset` screen pixels within the limits of limitedOrigin.
PictureZoom pannedBy(const PictureZoom &view, const QPointF &offset, const QSize &picture, const QSizeF &area);

// The scale after `steps` wheel steps (negative: out) from `scale`: zoomStep
// per step, stopping at `fitted` when it passes it, held between `smallest`
// and largestZoom.
double steppedZoom(double scale, double steps, double fitted, double smallest);

// One detection as the picture area knows it, in the picture's pixels.
struct MarkedBox
{
    MarkedBox() = default;
    MarkedBox(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, QString label,
              QString record)
        : left(left), top(top), right(right), bottom(bottom), label(std::move(label)), record(std::move(record))
    {
    }

    // As the record gives them, in any order: the label hangs above the
    // point (left, top) whatever the order, as it is drawn.
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    QString label;  // the text drawn above it
    QString record; // its line in the log
    // What the pointer finds it by where that is not the box: a
    // segmentation's outline, an oriented box's corners; the line drawn
    // along it counts too.
    QPolygonF shape;
    // Where its label hangs (the bottom-left corner of its band) where that is
    // not (left, top): an oriented box's corner nearest the top.
    std::optional<QPoint> labelAt;
    // A classifier's class: its line at the picture's top-left, this many
    // lines down, which the area finds and shows by itself; -1 for a record.
    qsizetype cornerLine = -1;
};

// The boxes of `results` as the picture area shows them, with their labels
// and log lines: the records in order, then a classifier's classes.
QList<MarkedBox> markedBoxes(const DetectionResults &results, const QLocale &locale);

// The drawn labels' text is 13 pixels of the picture high; below 11 on the
// screen, "person" and "car" look alike.
constexpr double drawnLabelHeight = 13;
constexpr double readableLabelHeight = 11;

// Whether at `scale` (screen pixels per picture pixel) the area draws each
// box's label itself at a readable size: where the drawn one would be less
// than readableLabelHeight screen pixels high.
bool areaDrawsLabels(double scale);

// What the box's outline covers, its line (outlineWidth) included, in the
// picture's coordinates: from the left edge of its first pixel column to the
// right edge of its last, and so down. For a shape, the rectangle around it
// and its line.
QRectF outlineBounds(const MarkedBox &box);

// The box whose outline covers the picture's point `point`, or whose shape
// or the line along it does: the smallest by area where several do, the
// later of equal ones (drawn over the other); -1 for none. A classifier's
// lines are not looked at.
qsizetype boxAt(const QList<MarkedBox> &boxes, const QPointF &point);

// `view` moved so that `box` (screen pixels of the area) is in view:
// unchanged when it lies wholly in the area, else centred on it within the
// limits of limitedOrigin.
PictureZoom revealed(const PictureZoom &view, const QRectF &box, const QSize &picture, const QSizeF &area);
