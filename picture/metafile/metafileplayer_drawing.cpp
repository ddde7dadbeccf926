/*
 * Turns line, shape, arc, region and bitmap records into QPainter calls on the image. Most shapes
 * are built as paths in logical units and pass through emitShape, which either adds them to the
 * path being recorded or maps and draws them. Lines that continue from the current position go
 * through strokeFromCurrent, so that they join the open figure during recording. prepareDraw
 * charges for the work and sets the painter up. Code that changes the composition mode puts
 * SourceOver back, because later painting counts on it.
 */
#include "picture/metafile/metafile_p.h"

#include <algorithm>
#include <cmath>

namespace metafile {

// Returns false when there is nothing to draw: the shape reaches outside m_sane, neither pen nor
// brush paints, or the mix mode leaves the picture as it is. On true the composition mode may have
// changed, and the caller has to reset it after drawing.
bool Player::prepareDraw(const QPainterPath &devicePath, bool fill, bool stroke, QPen *pen)
{
    // The control points enclose the curves, so their rectangle is a cheap outer bound.
    const QRectF bounds = devicePath.controlPointRect();
    if (!m_sane.contains(bounds))
        return false;
    *pen = stroke ? makePen() : QPen(Qt::NoPen);
    QBrush brush = fill ? makeBrush(m_dc.brush) : QBrush(Qt::NoBrush);
    if (pen->style() == Qt::NoPen && brush.style() == Qt::NoBrush)
        return false;
    if (!applyRop2(pen, &brush))
        return false;

    // A hairline pen has width 0 but still covers a pixel, so at least 1 is counted.
    const double penWidth = pen->style() == Qt::NoPen ? 0.0 : std::max(1.0, pen->widthF());
    const QRectF area = bounds.adjusted(-penWidth, -penWidth, penWidth, penWidth).intersected(QRectF(m_image->rect()));
    double work = brush.style() == Qt::NoBrush ? 0.0 : area.width() * area.height();
    if (pen->style() != Qt::NoPen) {
        // A segment costs its horizontal plus vertical length times the pen width plus one: 100
        // pixels across with a hairline give 100 * 2 = 200. The cap keeps a segment that runs far
        // outside the image from counting in full.
        const double cap = 2.0 * (m_image->width() + m_image->height());
        for (int i = 1; i < devicePath.elementCount(); ++i) {
            const auto a = devicePath.elementAt(i - 1);
            const auto b = devicePath.elementAt(i);
            work += std::min(std::abs(a.x - b.x) + std::abs(a.y - b.y), cap) * (penWidth + 1);
        }
        // Limits the estimate to four times the visible area plus 16 per element, so a stroked
        // shape wholly off the image is charged for its elements alone.
        work = std::min(work, area.width() * area.height() * 4 + devicePath.elementCount() * 16.0);
    }
    // The bound of 1e15 keeps the conversion from double within qint64.
    charge(qint64(std::min(work, 1e15)) + devicePath.elementCount());

    m_painter.setPen(*pen);
    m_painter.setBrush(brush);
    m_painter.setBackgroundMode(m_dc.opaqueBackground ? Qt::OpaqueMode : Qt::TransparentMode);
    m_painter.setBackground(m_dc.bkColor);
    return true;
}

void Player::emitShape(const QPainterPath &shape, bool fill, bool stroke)
{
    // During recording the shape is kept unmapped, and `fill` and `stroke` are ignored; both are
    // settled when the finished path is used.
    if (m_pathOpen) {
        m_path.addPath(shape);
        // A separate shape ends the open figure, so the next line starts a new one with its own
        // moveTo.
        m_figureOpen = false;
        return;
    }
    QPainterPath device = total().map(shape);
    device.setFillRule(m_dc.winding ? Qt::WindingFill : Qt::OddEvenFill);
    QPen pen;
    if (prepareDraw(device, fill, stroke, &pen))
        m_painter.drawPath(device);
    m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// `segments` starts at the current position and continues the open figure.
void Player::strokeFromCurrent(const QPainterPath &segments)
{
    if (m_pathOpen) {
        // A moveTo is added just at the start of a figure. Later segments are joined to its end by
        // connectPath, so that closeFigure can close the whole run.
        if (!m_figureOpen) {
            m_path.moveTo(m_dc.current);
            m_figureOpen = true;
        }
        m_path.connectPath(segments);
        return;
    }
    emitShape(segments, false, true);
}

void Player::lineTo(QPointF p)
{
    QPainterPath s(m_dc.current);
    s.lineTo(p);
    strokeFromCurrent(s);
    // Moved last, because strokeFromCurrent still needs the old position to start a figure.
    m_dc.current = p;
}

// Unlike polylineTo, this neither reads nor moves the current position.
void Player::polyline(const QPolygonF &points)
{
    if (points.size() < 2)
        return;
    QPainterPath s;
    s.addPolygon(points);
    emitShape(s, false, true);
}

void Player::polylineTo(const QPolygonF &points)
{
    if (points.isEmpty())
        return;
    QPainterPath s(m_dc.current);
    for (QPointF p : points)
        s.lineTo(p);
    strokeFromCurrent(s);
    m_dc.current = points.last();
}

void Player::polyPolyline(const QList<QPolygonF> &lines)
{
    QPainterPath s;
    for (const QPolygonF &line : lines)
        if (line.size() >= 2)
            s.addPolygon(line);
    emitShape(s, false, true);
}

// All polygons share one path, so the fill rule works across them: with odd-even filling, a square
// inside another leaves a hole.
void Player::polyPolygon(const QList<QPolygonF> &polygons)
{
    QPainterPath s;
    for (const QPolygonF &polygon : polygons) {
        if (polygon.size() < 2)
            continue;
        s.addPolygon(polygon);
        s.closeSubpath();
    }
    emitShape(s, true, true);
}

// Each curve takes two control points and an end point. Without `fromCurrent` the first point is
// the start, so two curves need 7 points; with it they need 6. Left-over points that fill no
// triple are ignored.
void Player::polyBezier(const QPolygonF &points, bool fromCurrent)
{
    qsizetype i = 0;
    QPainterPath s;
    if (fromCurrent) {
        s.moveTo(m_dc.current);
    } else {
        if (points.isEmpty())
            return;
        s.moveTo(points.first());
        i = 1;
    }
    for (; i + 2 < points.size(); i += 3)
        s.cubicTo(points[i], points[i + 1], points[i + 2]);
    if (fromCurrent) {
        strokeFromCurrent(s);
        m_dc.current = s.currentPosition();
    } else {
        emitShape(s, false, true);
    }
}

// Each type byte holds a kind plus the CloseFigure bit, so 3 is a line that also closes its
// figure. An unknown kind or an incomplete Bezier triple drops the whole record: nothing is drawn
// and the current position stays.
void Player::polyDraw(const QPolygonF &points, const QByteArray &types)
{
    enum { CloseFigure = 1, LineTo = 2, BezierTo = 4, MoveTo = 6 };
    QPainterPath s(m_dc.current);
    QPointF figureStart = m_dc.current;
    for (qsizetype i = 0; i < points.size() && i < types.size(); ++i) {
        const int type = quint8(types[i]);
        switch (type & ~CloseFigure) {
        case MoveTo:
            s.moveTo(points[i]);
            figureStart = points[i];
            break;
        case LineTo:
            s.lineTo(points[i]);
            break;
        case BezierTo:
            if (i + 2 >= points.size())
                return;
            s.cubicTo(points[i], points[i + 1], points[i + 2]);
            i += 2;
            break;
        default:
            return;
        }
        // After a Bezier, `i` stands on its last point, whose byte carries the close bit. It has
        // moved by two, so it is checked against the size of `types` again.
        if (i < types.size() && (quint8(types[i]) & CloseFigure)) {
            s.closeSubpath();
            // Further segments, and the final current position, continue from the start of the
            // closed figure.
            s.moveTo(figureStart);
        }
    }
    m_dc.current = s.currentPosition();
    emitShape(s, false, true);
}

void Player::rectangle(const QRectF &r)
{
    QPainterPath s;
    s.addRect(r.normalized());
    emitShape(s, true, true);
}

void Player::roundRect(const QRectF &r, QSizeF corner)
{
    const QRectF n = r.normalized();
    QPainterPath s;
    // `corner` gives the full size of the corner ellipse while Qt takes radii, which may not
    // exceed half a side: a 20 by 10 box with a 30 by 4 corner gets radii 10 and 2.
    s.addRoundedRect(n, std::min(std::abs(corner.width()) / 2, n.width() / 2),
                     std::min(std::abs(corner.height()) / 2, n.height() / 2));
    emitShape(s, true, true);
}

void Player::ellipse(const QRectF &r)
{
    QPainterPath s;
    s.addEllipse(r.normalized());
    emitShape(s, true, true);
}

// Windows names an arc's ends by radials through two points; Qt by the
// angle of the ellipse's parameter.
QPainterPath Player::arcPath(ArcKind kind, const QRectF &box, QPointF start, QPointF end) const
{
    const QRectF r = box.normalized();
    QPainterPath s;
    // The empty path tells arc() that there is nothing to draw, and the divisions by `a` and `b`
    // below need sides above zero.
    if (r.width() <= 0 || r.height() <= 0)
        return s;
    const QPointF c = r.center();
    const double a = r.width() / 2;
    const double b = r.height() / 2;
    // Dividing by the half axes turns the direction of the radial into the ellipse's parameter,
    // and y is negated because Qt counts angles counter-clockwise. In a 200 by 100 box, a point
    // 100 right of and 50 below the centre gives -45 degrees, though the radial itself slopes at
    // about -27.
    const auto angleOf = [&](QPointF p) {
        const double dx = p.x() - c.x();
        const double dy = p.y() - c.y();
        if (dx == 0 && dy == 0)
            return 0.0;
        return std::atan2(-dy / b, dx / a) * 180 / M_PI;
    };
    const double from = angleOf(start);
    double sweep = angleOf(end) - from;
    // Windows counts the direction on the device: a mirrored mapping turns it round.
    const QTransform t = total();
    bool clockwise = m_dc.clockwise;
    if (t.m11() * t.m22() - t.m12() * t.m21() < 0)
        clockwise = !clockwise;
    // Brings the sweep to the wanted sign. From 0 to 90 degrees it is 90 counter-clockwise and
    // -270 clockwise; equal ends give a full turn.
    if (clockwise) {
        while (sweep >= 0)
            sweep -= 360;
    } else {
        while (sweep <= 0)
            sweep += 360;
    }
    switch (kind) {
    case ArcKind::Pie:
        s.moveTo(c);
        s.arcTo(r, from, sweep);
        s.closeSubpath();
        break;
    case ArcKind::Chord:
        s.arcMoveTo(r, from);
        s.arcTo(r, from, sweep);
        s.closeSubpath();
        break;
    case ArcKind::Arc:
    case ArcKind::ArcTo:
        s.arcMoveTo(r, from);
        s.arcTo(r, from, sweep);
        break;
    }
    return s;
}

void Player::arc(ArcKind kind, const QRectF &box, QPointF start, QPointF end)
{
    const QPainterPath s = arcPath(kind, box, start, end);
    if (kind == ArcKind::ArcTo) {
        if (s.isEmpty())
            return;
        // connectPath adds the line from the current position to the start of the arc. Of the arc
        // kinds, ArcTo alone moves the current position.
        QPainterPath joined(m_dc.current);
        joined.connectPath(s);
        strokeFromCurrent(joined);
        m_dc.current = s.currentPosition();
        return;
    }
    if (!s.isEmpty())
        emitShape(s, kind != ArcKind::Arc, true);
}

void Player::angleArc(QPointF center, double radius, double startDeg, double sweepDeg)
{
    if (!std::isfinite(startDeg) || !std::isfinite(sweepDeg) || radius <= 0)
        return;
    startDeg = std::fmod(startDeg, 360.0);
    // At most ten turns either way are kept.
    sweepDeg = std::clamp(sweepDeg, -3600.0, 3600.0);
    QPainterPath s(m_dc.current);
    // arcTo itself adds the line from the current position to the start of the arc.
    s.arcTo(QRectF(center.x() - radius, center.y() - radius, 2 * radius, 2 * radius), startDeg, sweepDeg);
    strokeFromCurrent(s);
    m_dc.current = s.currentPosition();
}

// Fills the one image pixel that holds the mapped point, however large a logical unit is. Pen,
// brush and mix mode play no part, and the pixel is not added to a path being recorded.
void Player::setPixel(QPointF p, const QColor &color)
{
    const QPointF d = total().map(p);
    if (!m_sane.contains(d))
        return;
    charge(1);
    m_painter.fillRect(QRectF(std::floor(d.x()), std::floor(d.y()), 1, 1), color);
}

void Player::fillRegion(const QList<QRect> &deviceRects, const Brush &brush)
{
    QPainterPath path;
    // The rectangles are in device units, so the world and page mapping are left out.
    for (const QRect &r : deviceRects)
        path.addPolygon(m_deviceToImage.map(QPolygonF(QRectF(r))));
    // With odd-even filling, overlapping rectangles would leave holes.
    path.setFillRule(Qt::WindingFill);
    // prepareDraw takes its brush from the drawing state, so the given one is swapped in for the
    // call.
    const Brush saved = m_dc.brush;
    m_dc.brush = brush;
    QPen pen;
    if (prepareDraw(path, true, false, &pen))
        m_painter.drawPath(path);
    m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    m_dc.brush = saved;
}

void Player::drawBitmap(const QImage &bitmap, const QRectF &dst, const QRectF &src, quint32 rop, int constantAlpha)
{
    const QRectF source = src.normalized().intersected(QRectF(bitmap.rect()));
    if (bitmap.isNull() || source.isEmpty() || src.width() == 0 || src.height() == 0)
        return;
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    // Bits 16 to 23 choose the operation; codes not listed are drawn as a plain copy.
    switch ((rop >> 16) & 0xFF) {
    case 0xCC:
        break; // SRCCOPY
    case 0x88:
        mode = QPainter::RasterOp_SourceAndDestination;
        break;
    case 0xEE:
        mode = QPainter::RasterOp_SourceOrDestination;
        break;
    case 0x66:
        mode = QPainter::RasterOp_SourceXorDestination;
        break;
    case 0x33:
        mode = QPainter::RasterOp_NotSource;
        break;
    case 0x44:
        mode = QPainter::RasterOp_SourceAndNotDestination;
        break;
    case 0x11:
        mode = QPainter::RasterOp_NotSourceAndNotDestination;
        break;
    case 0xBB:
        mode = QPainter::RasterOp_NotSourceOrDestination;
        break;
    case 0xAA:
        return; // the destination stays
    // These results do not depend on the bitmap's pixels, so patBlt paints them.
    case 0x00:
    case 0xFF:
    case 0xF0:
    case 0x5A:
    case 0x55:
        patBlt(dst, rop);
        return;
    default:
        break;
    }
    // Built from the untrimmed `src`, so that a trimmed source keeps its place: for a `src` 100
    // wide over a bitmap 50 wide, drawn to a width of 200, the bitmap fills the first 100. A
    // negative width or height in one of the two rectangles mirrors the picture.
    const QTransform map = QTransform::fromTranslate(-src.x(), -src.y())
                           * QTransform::fromScale(dst.width() / src.width(), dst.height() / src.height())
                           * QTransform::fromTranslate(dst.x(), dst.y()) * total();
    if (!isFinite(map))
        return;
    const QRectF device = map.mapRect(source);
    if (!m_sane.contains(device))
        return;
    const QRectF area = device.intersected(QRectF(m_image->rect()));
    // Source pixels count for a quarter, so a large bitmap shrunk to a few pixels still has a
    // price.
    charge(qint64(area.width() * area.height()) + qint64(source.width() * source.height()) / 4);
    m_painter.setTransform(map);
    m_painter.setCompositionMode(mode);
    // A negative value means that no constant alpha applies.
    if (constantAlpha >= 0)
        m_painter.setOpacity(constantAlpha / 255.0);
    // The transform does all the placing, so source and target are the same rectangle.
    m_painter.drawImage(source, bitmap, source);
    m_painter.setOpacity(1);
    m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    m_painter.resetTransform();
}

void Player::patBlt(const QRectF &dst, quint32 rop)
{
    QPainterPath path;
    path.addPolygon(total().map(QPolygonF(dst.normalized())));
    const QRectF bounds = path.controlPointRect();
    if (!m_sane.contains(bounds))
        return;
    QBrush brush = makeBrush(m_dc.brush);
    switch ((rop >> 16) & 0xFF) {
    case 0x00:
        brush = QBrush(Qt::black);
        break;
    case 0xFF:
        brush = QBrush(Qt::white);
        break;
    case 0x55:
        // The operation inverts the destination whatever the colour; the brush is set so that a
        // null brush in the drawing state does not skip the fill.
        brush = QBrush(Qt::white);
        m_painter.setCompositionMode(QPainter::RasterOp_NotDestination);
        break;
    case 0x5A:
        m_painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        break;
    case 0xAA:
        return;
    default:
        break;
    }
    if (brush.style() != Qt::NoBrush) {
        const QRectF area = bounds.intersected(QRectF(m_image->rect()));
        charge(qint64(area.width() * area.height()));
        m_painter.setBackgroundMode(m_dc.opaqueBackground ? Qt::OpaqueMode : Qt::TransparentMode);
        m_painter.setBackground(m_dc.bkColor);
        m_painter.fillPath(path, brush);
    }
    m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

} // namespace metafile
