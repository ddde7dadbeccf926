#pragma once

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>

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
