/*
 * Keeps the clip of the drawing state as an optional region in image pixels and mirrors it into
 * the painter. Rectangles, region records and paths are mapped to the image, cut to a frame two
 * pixels larger than it, and combined with the current clip. No clip and an empty clip differ: the
 * first lets everything through, the second nothing. The stored clip is changed here through
 * setClip, which charges for the region, stores it and applies it.
 */
#include "picture/metafile/metafile_p.h"

#include <algorithm>
#include <cmath>

namespace metafile {

namespace {

enum { RgnAnd = 1, RgnOr, RgnXor, RgnDiff, RgnCopy };

// A missing current clip stands for `whole`, so xor or difference without a clip works on the full
// frame. Modes outside 1 to 4, RgnCopy among them, drop the current clip and take `with`.
QRegion combine(const std::optional<QRegion> &current, const QRegion &with, int mode, const QRegion &whole)
{
    const QRegion base = current ? *current : whole;
    switch (mode) {
    case RgnAnd:
        return base.intersected(with);
    case RgnOr:
        return base.united(with);
    case RgnXor:
        return base.xored(with);
    case RgnDiff:
        return base.subtracted(with);
    default:
        return with;
    }
}

// Unites many rectangles pairwise, so that the cost grows with n log n.
QRegion uniteAll(QList<QRegion> parts)
{
    if (parts.isEmpty())
        return QRegion();
    // Each pass about halves the list: five parts become three, then two, then one.
    while (parts.size() > 1) {
        QList<QRegion> next;
        next.reserve(parts.size() / 2 + 1);
        for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
            next.append(parts[i].united(parts[i + 1]));
        if (parts.size() % 2)
            next.append(parts.last());
        parts = std::move(next);
    }
    return parts.first();
}

} // namespace

// QPainter maps a clip through its current transform, so this has to run with the transform reset.
void Player::applyClip()
{
    if (m_dc.clip)
        m_painter.setClipRegion(*m_dc.clip);
    else
        m_painter.setClipping(false);
}

void Player::setClip(std::optional<QRegion> clip)
{
    if (clip)
        charge(qint64(clip->rectCount()) * 16);
    m_dc.clip = std::move(clip);
    applyClip();
}

QRegion Player::regionOf(const QPolygonF &imagePolygon, Qt::FillRule rule) const
{
    const QRectF bounds = QRectF(m_image->rect()).adjusted(-2, -2, 2, 2);
    QPolygonF p = imagePolygon;
    for (QPointF &pt : p) {
        if (!std::isfinite(pt.x()) || !std::isfinite(pt.y()))
            return QRegion();
        pt.setX(std::clamp(pt.x(), -kCoordLimit, kCoordLimit));
        pt.setY(std::clamp(pt.y(), -kCoordLimit, kCoordLimit));
    }
    // Shapes wholly inside the frame skip the costlier intersection. Either way the coordinates
    // end up close to the image, so the rounding to int in toPolygon stays in range.
    if (!bounds.contains(p.boundingRect()))
        p = p.intersected(QPolygonF(bounds));
    return QRegion(p.toPolygon(), rule);
}

// The rectangle is mapped as a polygon, so a rotated mapping clips to the turned shape and not to
// its bounding box.
void Player::intersectClipRect(const QRectF &r)
{
    const QRegion region = regionOf(total().map(QPolygonF(r.normalized())));
    setClip(m_dc.clip ? m_dc.clip->intersected(region) : region);
}

void Player::excludeClipRect(const QRectF &r)
{
    const QRegion region = regionOf(total().map(QPolygonF(r.normalized())));
    const QRegion base = m_dc.clip ? *m_dc.clip : QRegion(m_image->rect().adjusted(-2, -2, 2, 2));
    setClip(base.subtracted(region));
}

void Player::offsetClip(QPointF logicalDelta)
{
    if (!m_dc.clip)
        return;
    const QTransform t = total();
    // Subtracting the mapped origin cancels the translation: at scale 2, a delta of (3, 4) becomes
    // (6, 8).
    const QPointF d = t.map(logicalDelta) - t.map(QPointF());
    // The negated test also catches NaN, which would fail a plain "greater than".
    if (!(std::abs(d.x()) < kCoordLimit && std::abs(d.y()) < kCoordLimit))
        setClip(QRegion());
    else
        setClip(m_dc.clip->translated(qRound(d.x()), qRound(d.y())));
}

void Player::selectClipRegion(const QList<QRect> &deviceRects, int mode, bool resetWhenEmpty)
{
    // Other empty lists count as an empty region: RgnAnd then clips everything away, and RgnOr
    // keeps a clip that is set.
    if (deviceRects.isEmpty() && resetWhenEmpty && mode == RgnCopy) {
        setClip(std::nullopt);
        return;
    }
    QList<QRegion> parts;
    parts.reserve(deviceRects.size());
    for (const QRect &r : deviceRects)
        parts.append(regionOf(m_deviceToImage.map(QPolygonF(QRectF(r)))));
    charge(deviceRects.size() * 64);
    const QRegion whole(m_image->rect().adjusted(-2, -2, 2, 2));
    setClip(combine(m_dc.clip, uniteAll(parts), mode, whole));
}

void Player::selectClipPath(int mode)
{
    // The path was recorded in logical units, so the mapping in force now decides where it lands.
    // Selecting it uses it up.
    const QPainterPath path = total().map(m_path);
    m_path = QPainterPath();
    m_pathOpen = false;
    charge(qint64(path.elementCount()) * 64);
    const Qt::FillRule rule = m_dc.winding ? Qt::WindingFill : Qt::OddEvenFill;
    QList<QRegion> parts;
    for (const QPolygonF &polygon : path.toSubpathPolygons())
        parts.append(regionOf(polygon, rule));
    const QRegion whole(m_image->rect().adjusted(-2, -2, 2, 2));
    setClip(combine(m_dc.clip, uniteAll(parts), mode, whole));
}

} // namespace metafile
