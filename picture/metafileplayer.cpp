/*
 * Keeps the state of a Windows drawing context and paints on a QImage with one QPainter. Callers
 * change the state in m_dc and ask for shapes in logical coordinates; total() maps these to image
 * pixels. Most shapes end in emitShape, which adds them to the open path if there is one and
 * otherwise paints them after prepareDraw has set pen, brush and mix mode and charged the work.
 * Between calls the painter has no transform, plain source-over mode and the clip held in m_dc, so
 * a method that changes one of these puts it back.
 */
#include "metafile_p.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>

namespace metafile {

namespace {

// Image coordinates beyond this lie far outside any picture we make; drawing
// them would only feed the rasteriser numbers it cannot place.
constexpr double kCoordLimit = 1e7;

enum : quint32 {
    EtoOpaque = 0x2,
    EtoClipped = 0x4,
    EtoGlyphIndex = 0x10,
    EtoPdy = 0x2000,
};

enum { RgnAnd = 1, RgnOr, RgnXor, RgnDiff, RgnCopy };

// One NaN or infinite element would spread to the coordinates mapped through the matrix.
bool isFinite(const QTransform &t)
{
    const double v[] = {t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.m31(), t.m32(), t.m33()};
    return std::all_of(std::begin(v), std::end(v), [](double x) { return std::isfinite(x); });
}

bool isSaneWorld(const QTransform &t)
{
    if (!isFinite(t) || t.isAffine() == false)
        return false;
    // A determinant near zero would flatten the picture to a line or a point. Scaling both axes by
    // 1e-4 gives 1e-8 and passes; 1e-7 gives 1e-14 and is refused.
    const double det = t.m11() * t.m22() - t.m12() * t.m21();
    return std::abs(det) > 1e-12 && std::abs(t.m11()) < 1e6 && std::abs(t.m12()) < 1e6
           && std::abs(t.m21()) < 1e6 && std::abs(t.m22()) < 1e6 && std::abs(t.dx()) < 1e12
           && std::abs(t.dy()) < 1e12;
}

// Zero is refused because total() divides by the window extent and a zero viewport would collapse
// the picture. Negative sides are fine: they mirror an axis.
bool usableExtent(QSizeF s)
{
    return s.width() != 0 && s.height() != 0 && std::isfinite(s.width()) && std::isfinite(s.height());
}

// No clip means no limit, which a QRegion cannot express, so `whole` stands for it. A mode not
// listed replaces the clip, as RgnCopy does.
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
    while (parts.size() > 1) {
        QList<QRegion> next;
        next.reserve(parts.size() / 2 + 1);
        // Five parts become three, then two, then one; an odd last part moves up unchanged.
        for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
            next.append(parts[i].united(parts[i + 1]));
        if (parts.size() % 2)
            next.append(parts.last());
        parts = std::move(next);
    }
    return parts.first();
}

} // namespace

// The painter stays open on the image for the player's whole life, so the image must outlive the
// player. m_sane is the range of coordinates that may reach the painter.
Player::Player(QImage *image, const Limits &limits)
    : m_image(image), m_limits(limits), m_sane(-kCoordLimit, -kCoordLimit, 2 * kCoordLimit, 2 * kCoordLimit)
{
    m_painter.begin(image);
    // Windows draws shapes without smoothing; text keeps Qt's smoothing.
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    m_painter.setRenderHint(QPainter::TextAntialiasing, true);
}

Player::~Player()
{
    m_painter.end();
}

// The pixels per millimetre matter just to the fixed map modes in total(); deviceToImage also
// places region rectangles, which are given in device coordinates.
void Player::setDevice(const QTransform &deviceToImage, double pixelsPerMmX, double pixelsPerMmY)
{
    m_deviceToImage = deviceToImage;
    m_pxPerMmX = pixelsPerMmX;
    m_pxPerMmY = pixelsPerMmY;
}

void Player::charge(qint64 work)
{
    // Negative work counts as none, and the flat 16 makes long runs of tiny calls add up:
    // charge(1) costs 17. Callers charge before they paint, so work over the limit is not begun.
    m_work += std::max<qint64>(work, 0) + 16;
    if (m_work > m_limits.maxWork)
        fail(QStringLiteral("描画の量が多すぎます"));
}

// --- mapping ---------------------------------------------------------------

void Player::setMapMode(int mode)
{
    // An unknown mode leaves the current one in place.
    if (mode >= MmText && mode <= MmAnisotropic)
        m_dc.mapMode = mode;
}

// Extents only count in the two scalable modes, as in Windows.
void Player::setWindowExt(QSizeF s)
{
    if (usableExtent(s) && m_dc.mapMode >= MmIsotropic)
        m_dc.windowExt = s;
}

void Player::setViewportExt(QSizeF s)
{
    if (usableExtent(s) && m_dc.mapMode >= MmIsotropic)
        m_dc.viewportExt = s;
}

void Player::scaleWindowExt(double xNum, double xDenom, double yNum, double yDenom)
{
    // An extent of 1000 scaled by 3 / 2 becomes 1500. A zero numerator gives a zero extent, which
    // setWindowExt then ignores.
    if (xDenom != 0 && yDenom != 0)
        setWindowExt(QSizeF(m_dc.windowExt.width() * xNum / xDenom, m_dc.windowExt.height() * yNum / yDenom));
}

void Player::scaleViewportExt(double xNum, double xDenom, double yNum, double yDenom)
{
    if (xDenom != 0 && yDenom != 0)
        setViewportExt(QSizeF(m_dc.viewportExt.width() * xNum / xDenom, m_dc.viewportExt.height() * yNum / yDenom));
}

void Player::setWorldTransform(const QTransform &t)
{
    // A transform that fails the test leaves the old one in force. Products from
    // modifyWorldTransform pass through here too, so repeated multiplying cannot grow without
    // bound.
    if (isSaneWorld(t))
        m_dc.world = t;
}

void Player::modifyWorldTransform(const QTransform &t, quint32 mode)
{
    switch (mode) {
    case 1: // MWT_IDENTITY
        m_dc.world = QTransform();
        break;
    case 2: // MWT_LEFTMULTIPLY: the new transform applies first
        setWorldTransform(t * m_dc.world);
        break;
    case 3: // MWT_RIGHTMULTIPLY
        setWorldTransform(m_dc.world * t);
        break;
    case 4: // MWT_SET
        setWorldTransform(t);
        break;
    default:
        break;
    }
}

// Builds the map from logical coordinates to image pixels: world transform, then window to
// viewport, then device to image. It is worked out afresh on each call, so a state change counts
// from the next shape on.
QTransform Player::total() const
{
    double sx = 1;
    double sy = 1;
    // In the fixed modes y grows upwards, hence the minus. At 96 / 25.4 pixels per millimetre, a
    // unit of 0.1 mm is about 0.378 pixels.
    const auto fixed = [&](double mmPerUnit) {
        sx = m_pxPerMmX * mmPerUnit;
        sy = -m_pxPerMmY * mmPerUnit;
    };
    switch (m_dc.mapMode) {
    case MmLoMetric:
        fixed(0.1);
        break;
    case MmHiMetric:
        fixed(0.01);
        break;
    case MmLoEnglish:
        fixed(0.254);
        break;
    case MmHiEnglish:
        fixed(0.0254);
        break;
    case MmTwips:
        fixed(25.4 / 1440);
        break;
    case MmIsotropic:
    case MmAnisotropic:
        sx = m_dc.viewportExt.width() / m_dc.windowExt.width();
        sy = m_dc.viewportExt.height() / m_dc.windowExt.height();
        // Both axes take the smaller scale and keep their own signs. A 100 by 100 window on a 200
        // by 300 viewport gives 2 and 3, and so 2 for both.
        if (m_dc.mapMode == MmIsotropic) {
            const double m = std::min(std::abs(sx), std::abs(sy));
            sx = std::copysign(m, sx);
            sy = std::copysign(m, sy);
        }
        break;
    default:
        break;
    }
    // The shift puts the window origin on the viewport origin. With window origin 10, viewport
    // origin 5 and scale 2, x = 10 maps to 20 + 5 - 20 = 5.
    const QTransform page(sx, 0, 0, sy, m_dc.viewportOrg.x() - m_dc.windowOrg.x() * sx,
                          m_dc.viewportOrg.y() - m_dc.windowOrg.y() * sy);
    return m_dc.world * page * m_deviceToImage;
}

// The length of a logical unit along x after mapping, which stays right when the world transform
// rotates.
double Player::xScale() const
{
    const QTransform t = total();
    return std::hypot(t.m11(), t.m12());
}

double Player::yScale() const
{
    const QTransform t = total();
    return std::hypot(t.m21(), t.m22());
}

// --- objects ---------------------------------------------------------------

void Player::createObject(quint32 index, const GdiObject &object)
{
    // The caller names the slot and an object already there is replaced. m_freeSlots and
    // m_nextSlot are not touched, so the numbering of createObjectInFreeSlot does not learn of it.
    m_objects.insert(index, object);
}

// Windows metafiles name no slot: each new object takes the lowest free one.
void Player::createObjectInFreeSlot(const GdiObject &object)
{
    quint32 slot;
    // With slots 0 to 2 taken, deleting 1 makes the next object take 1 and the one after it 3.
    // Once the 65536 slots are full, new objects are dropped.
    if (!m_freeSlots.empty()) {
        slot = *m_freeSlots.begin();
        m_freeSlots.erase(m_freeSlots.begin());
    } else if (m_nextSlot <= 0xFFFF) {
        slot = m_nextSlot++;
    } else {
        return;
    }
    m_objects.insert(slot, object);
}

void Player::deleteObject(quint32 index)
{
    // Deleting an empty slot does nothing, so a slot is not freed twice. A pen or brush that is
    // selected lives on, since selectObject copied it into m_dc.
    if (m_objects.remove(index) && index < m_nextSlot)
        m_freeSlots.insert(index);
}

// The pointer leads into m_objects, so use it before the table changes.
const GdiObject *Player::object(quint32 index) const
{
    const auto it = m_objects.constFind(index);
    return it == m_objects.constEnd() ? nullptr : &*it;
}

void Player::selectObject(quint32 index)
{
    // The top bit marks a stock object, which needs no slot: 0x80000004 is the black brush.
    // Numbers not listed change nothing.
    if (index & 0x80000000u) {
        const auto solidBrush = [this](QColor c) {
            m_dc.brush = Brush();
            m_dc.brush.color = c;
        };
        const auto pen = [this](int style, QColor c) {
            m_dc.pen = Pen();
            m_dc.pen.style = style;
            m_dc.pen.color = c;
        };
        switch (index & 0x7FFFFFFF) {
        case 0: solidBrush(Qt::white); break;
        case 1: solidBrush(QColor(0xC0, 0xC0, 0xC0)); break;
        case 2: solidBrush(QColor(0x80, 0x80, 0x80)); break;
        case 3: solidBrush(QColor(0x40, 0x40, 0x40)); break;
        case 4: solidBrush(Qt::black); break;
        // Style 1 is the brush that makeBrush turns into no brush; pen style 5 below is likewise
        // no pen.
        case 5: m_dc.brush = Brush(); m_dc.brush.style = 1; break;
        case 6: pen(0, Qt::white); break;
        case 7: pen(0, Qt::black); break;
        case 8: pen(5, Qt::black); break;
        // The stock fonts share one default font here, so they do not differ in face or size.
        case 10: case 11: case 12: case 13: case 14: case 16: case 17:
            m_dc.font = Font();
            break;
        case 18: solidBrush(Qt::white); break;
        case 19: pen(0, Qt::black); break;
        default: break;
        }
        return;
    }
    // An unknown index leaves the current objects selected.
    const GdiObject *o = object(index);
    if (!o)
        return;
    switch (o->type) {
    case GdiObject::Type::Pen: m_dc.pen = o->pen; break;
    case GdiObject::Type::Brush: m_dc.brush = o->brush; break;
    case GdiObject::Type::Font: m_dc.font = o->font; break;
    case GdiObject::Type::Palette: m_dc.palette = o->palette; break;
    case GdiObject::Type::Other: break;
    }
}

// --- state -----------------------------------------------------------------

void Player::saveDc()
{
    // The cap keeps a file of nothing but save records from filling memory with copies of the
    // state.
    if (m_saved.size() < 4096)
        m_saved.append(m_dc);
}

void Player::restoreDc(int which)
{
    const qint64 count = m_saved.size();
    // Negative numbers count back from the latest save and positive ones from the first, starting
    // at 1. With three saves, -1 gives index 2 and 1 gives index 0. Zero gives -1 and is ignored.
    const qint64 index = which < 0 ? count + which : qint64(which) - 1;
    if (index < 0 || index >= count)
        return;
    // The state is copied before the list is cut, since the cut removes this entry along with
    // those saved after it. The painter does not follow m_dc by itself, so the clip is set again.
    m_dc = m_saved.at(index);
    m_saved.resize(index);
    applyClip();
}

void Player::moveTo(QPointF p)
{
    m_dc.current = p;
    // The next segment added to an open path then starts a new figure at this point.
    m_figureOpen = false;
}

// --- clipping ----------------------------------------------------------------

void Player::applyClip()
{
    // Clip regions are in image pixels, so this must run while the painter has no transform.
    if (m_dc.clip)
        m_painter.setClipRegion(*m_dc.clip);
    else
        m_painter.setClipping(false);
}

void Player::setClip(std::optional<QRegion> clip)
{
    // A region of many rectangles slows down later painting as well, so it is paid for by their
    // number.
    if (clip)
        charge(clip->rectCount() * 16);
    m_dc.clip = std::move(clip);
    applyClip();
}

// Turns a polygon in image pixels into a region. It is cut to the image plus a margin of two
// pixels, which keeps the region small and its integer coordinates in range. A coordinate that is
// not finite gives an empty region, which as a clip hides everything.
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
    if (!bounds.contains(p.boundingRect()))
        p = p.intersected(QPolygonF(bounds));
    return QRegion(p.toPolygon(), rule);
}

void Player::intersectClipRect(const QRectF &r)
{
    // The corners are mapped one by one, so a rotated or sheared rectangle clips as such and not
    // as its bounding box.
    const QRegion region = regionOf(total().map(QPolygonF(r.normalized())));
    setClip(m_dc.clip ? m_dc.clip->intersected(region) : region);
}

void Player::excludeClipRect(const QRectF &r)
{
    const QRegion region = regionOf(total().map(QPolygonF(r.normalized())));
    // Something has to be there to cut from, so without a clip the image with its margin is used.
    const QRegion base = m_dc.clip ? *m_dc.clip : QRegion(m_image->rect().adjusted(-2, -2, 2, 2));
    setClip(base.subtracted(region));
}

void Player::offsetClip(QPointF logicalDelta)
{
    if (!m_dc.clip)
        return;
    const QTransform t = total();
    // The difference of two mapped points drops the translation. With scale 2 and shift 5, a delta
    // of 10 maps to 25 - 5 = 20.
    const QPointF d = t.map(logicalDelta) - t.map(QPointF());
    // Written as a negated test so that NaN also lands here. A clip moved this far lies off the
    // picture and becomes empty.
    if (!(std::abs(d.x()) < kCoordLimit && std::abs(d.y()) < kCoordLimit))
        setClip(QRegion());
    else
        setClip(m_dc.clip->translated(qRound(d.x()), qRound(d.y())));
}

// The rectangles are in device coordinates and skip the world and window mapping. An empty list
// removes the clip if the caller asks for that with RgnCopy; otherwise it is an empty region, with
// which RgnCopy or RgnAnd hides everything.
void Player::selectClipRegion(const QList<QRect> &deviceRects, int mode, bool resetWhenEmpty)
{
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
    // The path is held in logical coordinates and mapped with the transform in force now, not the
    // one in force when it was built. Selecting it uses it up.
    const QPainterPath path = total().map(m_path);
    m_path = QPainterPath();
    m_pathOpen = false;
    charge(path.elementCount() * 64);
    const Qt::FillRule rule = m_dc.winding ? Qt::WindingFill : Qt::OddEvenFill;
    QList<QRegion> parts;
    for (const QPolygonF &polygon : path.toSubpathPolygons())
        parts.append(regionOf(polygon, rule));
    const QRegion whole(m_image->rect().adjusted(-2, -2, 2, 2));
    setClip(combine(m_dc.clip, uniteAll(parts), mode, whole));
}

// --- pens and brushes --------------------------------------------------------

QPen Player::makePen() const
{
    // The low four bits are the line style. Widths are scaled to pixels because shapes are mapped
    // before the painter sees them; an extended pen that is not geometric is one pixel wide.
    const Pen &p = m_dc.pen;
    const int style = p.style & 0xF;
    if (style == 5) // PS_NULL
        return QPen(Qt::NoPen);
    const double logicalWidth = (!p.extended || p.geometric) ? p.width * xScale() : 1.0;
    const double maxWidth = 4.0 * m_limits.maxSide;
    const double width = std::isfinite(logicalWidth) ? std::clamp(std::round(logicalWidth), 0.0, maxWidth) : 0.0;
    QPen pen(p.color);
    // Qt draws width 0 as a one pixel line whatever the transform.
    pen.setWidthF(width <= 1 ? 0 : width);
    pen.setCapStyle(p.extended && p.geometric ? p.cap : Qt::RoundCap);
    pen.setJoinStyle(p.extended && p.geometric ? p.join : Qt::RoundJoin);
    pen.setMiterLimit(10);

    // Old-style pens wider than a pixel are always solid in Windows.
    const bool styled = (style >= 1 && style <= 4) || style == 7 || style == 8;
    if (!styled || (!p.extended && width > 1))
        return pen;
    // Qt counts dashes in pen widths, so lengths in pixels are divided by this. A user dash of 10
    // at scale 2 with a pen 4 wide becomes 20 / 4 = 5.
    const double unit = std::max(width, 1.0);
    QList<qreal> dashes;
    if (style == 7) {
        for (qreal entry : p.userDashes)
            dashes.append(entry * (p.geometric ? xScale() : 1.0) / unit);
    } else if (p.extended && p.geometric) {
        // Indexed by style 1 to 4. These lengths are in pen widths, while the cosmetic ones below
        // are in pixels, which is the same thing there as those pens are one pixel wide.
        static const QList<qreal> geometric[] = {{3, 1}, {1, 1}, {3, 1, 1, 1}, {3, 1, 1, 1, 1, 1}};
        dashes = style == 8 ? QList<qreal>{1, 1} : geometric[style - 1];
    } else {
        static const QList<qreal> cosmetic[] = {{18, 6}, {3, 3}, {9, 6, 3, 6}, {9, 3, 3, 3, 3, 3}};
        dashes = style == 8 ? QList<qreal>{1, 1} : cosmetic[style - 1];
    }
    if (dashes.isEmpty())
        return pen;
    // Qt needs an even number of entries, dash and gap in turn: 5, 2, 1 becomes 5, 2, 1, 5, 2, 1.
    if (dashes.size() % 2)
        dashes += dashes;
    // No dash or gap gets shorter than one pixel.
    for (qreal &d : dashes)
        d = std::isfinite(d) ? std::clamp(d, 1.0 / unit, 1e6) : 1.0;
    pen.setDashPattern(dashes);
    // Round caps would reach into the gaps and close short ones.
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

QBrush Player::makeBrush(const Brush &b) const
{
    switch (b.style) {
    case 1: // BS_NULL
        return QBrush(Qt::NoBrush);
    case 2: { // BS_HATCHED
        static const Qt::BrushStyle hatches[] = {Qt::HorPattern, Qt::VerPattern, Qt::FDiagPattern,
                                                 Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
        // A hatch number outside 0 to 5 gives a solid brush.
        return QBrush(b.color, b.hatch >= 0 && b.hatch < 6 ? hatches[b.hatch] : Qt::SolidPattern);
    }
    case 3: case 5: case 6: // pattern brushes
        // The brush of a bitmap that could not be decoded has no pattern and paints in its plain
        // colour.
        if (!b.pattern.isNull())
            return QBrush(b.pattern);
        return QBrush(b.color);
    default:
        return QBrush(b.color);
    }
}

// Returns false when the mix mode leaves the picture unchanged.
bool Player::applyRop2(QPen *pen, QBrush *brush)
{
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    switch (m_dc.rop2) {
    case 1: // R2_BLACK
        // Black and white are reached by changing the colours, not the mode. A missing brush is
        // left missing, or an outline would turn into a filled shape.
        pen->setColor(Qt::black);
        if (brush->style() != Qt::NoBrush)
            *brush = QBrush(Qt::black);
        break;
    case 16: // R2_WHITE
        pen->setColor(Qt::white);
        if (brush->style() != Qt::NoBrush)
            *brush = QBrush(Qt::white);
        break;
    case 11: // R2_NOP
        return false;
    case 6: // R2_NOT
        mode = QPainter::RasterOp_NotDestination;
        break;
    case 7: // R2_XORPEN
        mode = QPainter::RasterOp_SourceXorDestination;
        break;
    case 9: // R2_MASKPEN
        mode = QPainter::RasterOp_SourceAndDestination;
        break;
    case 15: // R2_MERGEPEN
        mode = QPainter::RasterOp_SourceOrDestination;
        break;
    case 4: // R2_NOTCOPYPEN
        mode = QPainter::RasterOp_NotSource;
        break;
    // Mix modes not listed paint as a plain copy.
    default:
        break;
    }
    // The mode stays on the painter, so callers set it back to source-over after drawing.
    m_painter.setCompositionMode(mode);
    return true;
}

// --- drawing -----------------------------------------------------------------

bool Player::prepareDraw(const QPainterPath &devicePath, bool fill, bool stroke, QPen *pen)
{
    // The path is already in image pixels. The box of the control points is cheap to get and holds
    // the whole curve.
    const QRectF bounds = devicePath.controlPointRect();
    if (!m_sane.contains(bounds))
        return false;
    *pen = stroke ? makePen() : QPen(Qt::NoPen);
    QBrush brush = fill ? makeBrush(m_dc.brush) : QBrush(Qt::NoBrush);
    if (pen->style() == Qt::NoPen && brush.style() == Qt::NoBrush)
        return false;
    if (!applyRop2(pen, &brush))
        return false;

    // A pen of width 0 still paints one pixel.
    const double penWidth = pen->style() == Qt::NoPen ? 0.0 : std::max(1.0, pen->widthF());
    const QRectF area = bounds.adjusted(-penWidth, -penWidth, penWidth, penWidth)
                            .intersected(QRectF(m_image->rect()));
    double work = brush.style() == Qt::NoBrush ? 0.0 : area.width() * area.height();
    if (pen->style() != Qt::NoPen) {
        const double cap = 2.0 * (m_image->width() + m_image->height());
        // A stroke costs its length times the pen width plus one: a 100 pixel horizontal line with
        // a one pixel pen counts 200. Segments are capped, so a line that runs far off the image
        // is not charged for its unseen part.
        for (int i = 1; i < devicePath.elementCount(); ++i) {
            const auto a = devicePath.elementAt(i - 1);
            const auto b = devicePath.elementAt(i);
            work += std::min(std::abs(a.x - b.x) + std::abs(a.y - b.y), cap) * (penWidth + 1);
        }
        // However tangled the outline, it costs no more than four times the visible area plus 16
        // per element.
        work = std::min(work, area.width() * area.height() * 4 + devicePath.elementCount() * 16.0);
    }
    // The cap comes before the cast, because a double too large for qint64 has no defined result.
    charge(qint64(std::min(work, 1e15)) + devicePath.elementCount());

    m_painter.setPen(*pen);
    m_painter.setBrush(brush);
    // The background colour shows between the lines of a hatched brush when the mode is opaque.
    m_painter.setBackgroundMode(m_dc.opaqueBackground ? Qt::OpaqueMode : Qt::TransparentMode);
    m_painter.setBackground(m_dc.bkColor);
    return true;
}

void Player::emitShape(const QPainterPath &shape, bool fill, bool stroke)
{
    // While a path is open nothing is painted; fill and stroke are decided later by fillPath. The
    // shape is a figure of its own, so a following lineTo starts a new one.
    if (m_pathOpen) {
        m_path.addPath(shape);
        m_figureOpen = false;
        return;
    }
    QPainterPath device = total().map(shape);
    device.setFillRule(m_dc.winding ? Qt::WindingFill : Qt::OddEvenFill);
    QPen pen;
    if (prepareDraw(device, fill, stroke, &pen))
        m_painter.drawPath(device);
    // A mix mode left behind would also apply to the text that follows.
    m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// `segments` starts at the current position and continues the open figure.
void Player::strokeFromCurrent(const QPainterPath &segments)
{
    if (m_pathOpen) {
        // A figure starts at the current position when its first segment arrives. connectPath then
        // carries it on, where addPath would start a new subpath for each segment and leave
        // closeFigure just the last one to close.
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
    // The current position moves after the stroke, because strokeFromCurrent reads the old one as
    // the start of a new figure.
    strokeFromCurrent(s);
    m_dc.current = p;
}

void Player::polyline(const QPolygonF &points)
{
    // Neither uses nor moves the current position, unlike polylineTo.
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

void Player::polyPolygon(const QList<QPolygonF> &polygons)
{
    QPainterPath s;
    for (const QPolygonF &polygon : polygons) {
        // The polygons share one path, so the fill rule decides whether an inner one is a hole.
        // Those with fewer than two points are left out.
        if (polygon.size() < 2)
            continue;
        s.addPolygon(polygon);
        s.closeSubpath();
    }
    emitShape(s, true, true);
}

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
    // Each curve takes three points and leftovers are ignored: from 8 points with their own start,
    // one is the start, six make two curves and the last is dropped.
    for (; i + 2 < points.size(); i += 3)
        s.cubicTo(points[i], points[i + 1], points[i + 2]);
    if (fromCurrent) {
        strokeFromCurrent(s);
        m_dc.current = s.currentPosition();
    } else {
        emitShape(s, false, true);
    }
}

void Player::polyDraw(const QPolygonF &points, const QByteArray &types)
{
    enum { CloseFigure = 1, LineTo = 2, BezierTo = 4, MoveTo = 6 };
    QPainterPath s(m_dc.current);
    QPointF figureStart = m_dc.current;
    for (qsizetype i = 0; i < points.size() && i < types.size(); ++i) {
        const int type = quint8(types[i]);
        // The low bit closes the figure and comes on top of the kind of point: type 3 is a line
        // that also closes.
        switch (type & ~CloseFigure) {
        case MoveTo:
            s.moveTo(points[i]);
            figureStart = points[i];
            break;
        case LineTo:
            s.lineTo(points[i]);
            break;
        case BezierTo:
            // Broken data ends here or at the default case before anything is painted or the
            // current position moves.
            if (i + 2 >= points.size())
                return;
            s.cubicTo(points[i], points[i + 1], points[i + 2]);
            // A curve takes three entries. The index moves to the last of them, whose type carries
            // the close bit, so it is checked against the types again below.
            i += 2;
            break;
        default:
            return;
        }
        if (i < types.size() && (quint8(types[i]) & CloseFigure)) {
            s.closeSubpath();
            // The current position is taken from this path at the end, so it has to stand at the
            // start of the closed figure.
            s.moveTo(figureStart);
        }
    }
    m_dc.current = s.currentPosition();
    emitShape(s, false, true);
}

void Player::rectangle(const QRectF &r)
{
    QPainterPath s;
    // A negative width or height is turned round, so the order of the corners does not matter.
    s.addRect(r.normalized());
    emitShape(s, true, true);
}

void Player::roundRect(const QRectF &r, QSizeF corner)
{
    const QRectF n = r.normalized();
    QPainterPath s;
    // The corner is given as the full size of its ellipse, so half of it is the radius: 20 gives
    // 10. It is held to half the side so that corners cannot overlap.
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
    // A box without area gives an empty path, which arc() drops; the radii below are divisors.
    if (r.width() <= 0 || r.height() <= 0)
        return s;
    const QPointF c = r.center();
    const double a = r.width() / 2;
    const double b = r.height() / 2;
    const auto angleOf = [&](QPointF p) {
        const double dx = p.x() - c.x();
        const double dy = p.y() - c.y();
        if (dx == 0 && dy == 0)
            return 0.0;
        // Dividing by the radii turns the ellipse into a circle, and dy is negated because y grows
        // downwards while Qt's angles run anticlockwise. With radii 20 and 10, a point 20 right
        // and 10 above the centre gives 45 degrees.
        return std::atan2(-dy / b, dx / a) * 180 / M_PI;
    };
    const double from = angleOf(start);
    double sweep = angleOf(end) - from;
    // Windows counts the direction on the device: a mirrored mapping turns it round.
    const QTransform t = total();
    bool clockwise = m_dc.clockwise;
    if (t.m11() * t.m22() - t.m12() * t.m21() < 0)
        clockwise = !clockwise;
    // From 90 to 0 degrees the sweep is -90 clockwise and 270 the other way. Equal ends give a
    // full turn, not an empty arc.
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
        // Starting on the arc itself avoids a stray line from the path's origin.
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
        // A line joins the current position to the start of the arc, and the current position then
        // moves to its end. The other kinds leave it alone.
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
    // The start is brought within one turn, so 725 becomes 5, and the sweep is held to ten turns,
    // since each turn adds curves to the path.
    startDeg = std::fmod(startDeg, 360.0);
    sweepDeg = std::clamp(sweepDeg, -3600.0, 3600.0);
    QPainterPath s(m_dc.current);
    // arcTo itself draws the line from the current position to the start of the arc.
    s.arcTo(QRectF(center.x() - radius, center.y() - radius, 2 * radius, 2 * radius), startDeg, sweepDeg);
    strokeFromCurrent(s);
    m_dc.current = s.currentPosition();
}

void Player::setPixel(QPointF p, const QColor &color)
{
    const QPointF d = total().map(p);
    if (!m_sane.contains(d))
        return;
    charge(1);
    // One image pixel is set whatever the scale. Neither the mix mode nor an open path plays a
    // part.
    m_painter.fillRect(QRectF(std::floor(d.x()), std::floor(d.y()), 1, 1), color);
}

void Player::fillRegion(const QList<QRect> &deviceRects, const Brush &brush)
{
    QPainterPath path;
    for (const QRect &r : deviceRects)
        path.addPolygon(m_deviceToImage.map(QPolygonF(QRectF(r))));
    // With winding fill, rectangles that overlap are still filled where they meet.
    path.setFillRule(Qt::WindingFill);
    // prepareDraw takes its brush from m_dc, so the given one is put there for the call and the
    // selected one goes back afterwards.
    const Brush saved = m_dc.brush;
    m_dc.brush = brush;
    QPen pen;
    if (prepareDraw(path, true, false, &pen))
        m_painter.drawPath(path);
    m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    m_dc.brush = saved;
}

// Draws text at a logical position. Size, advances and offsets are worked out in image pixels, and
// the painter then gets just a shift and a rotation. dx holds logical advances per UTF-16 unit, or
// pairs of them with EtoPdy. With `advanced` set, the text also turns with the world transform.
void Player::text(QPointF reference, const QString &str, QList<double> dx, quint32 options,
                  std::optional<QRectF> rect, bool advanced)
{
    // Fonts need the GUI application; without one there is nothing to draw with.
    if (!qGuiApp)
        return;
    const QTransform t = total();
    // With this bit the text starts at the current position and the given point is ignored.
    const bool updateCurrent = m_dc.textAlign & 1;
    if (updateCurrent)
        reference = m_dc.current;

    QPolygonF box;
    if (rect && (options & (EtoOpaque | EtoClipped)))
        box = t.map(QPolygonF(rect->normalized()));
    // The box is painted before the tests below, so a record without text still fills it.
    if (!box.isEmpty() && (options & EtoOpaque) && m_sane.contains(box.boundingRect())) {
        QPainterPath path;
        path.addPolygon(box);
        const QRectF area = box.boundingRect().intersected(QRectF(m_image->rect()));
        charge(qint64(area.width() * area.height()));
        m_painter.fillPath(path, m_dc.bkColor);
    }
    // Glyph numbers are not characters and cannot be drawn as a string.
    if (str.isEmpty() || (options & EtoGlyphIndex))
        return;

    const QPointF origin = t.map(reference);
    if (!m_sane.contains(origin))
        return;
    const Font &f = m_dc.font;
    const double ys = yScale();
    const double xs = xScale();
    // A height of 0 asks for the default, taken here as 12 device pixels.
    double pixels = f.height == 0 ? 12.0 * std::hypot(m_deviceToImage.m21(), m_deviceToImage.m22())
                                  : std::abs(f.height) * ys;
    const double largest = 2.0 * std::max(m_image->width(), m_image->height());
    // Text under half a pixel or over twice the longer side of the image is not drawn. The negated
    // test also catches NaN.
    if (!(pixels >= 0.5) || pixels > largest)
        return;

    // Matching a face the first time costs a font lookup: that is what a
    // file naming thousands of faces would spend its time on.
    if (!m_facesSeen.contains(f.face)) {
        m_facesSeen.insert(f.face);
        charge(1'000'000);
    }
    QFont font;
    if (!f.face.isEmpty())
        font.setFamilies({f.face});
    font.setPointSizeF(pixels * 0.75); // the picture is 96 dots per inch
    font.setWeight(QFont::Weight(std::clamp(f.weight == 0 ? 400 : f.weight, 1, 1000)));
    font.setItalic(f.italic);
    font.setUnderline(f.underline);
    font.setStrikeOut(f.strikeOut);
    if (f.height > 0) {
        // A positive height is the cell's, leading included.
        const QFontMetricsF cell(font, m_image);
        // If a font set to 20 pixels measures 25 from ascent to descent, it is set to 20 * 20 / 25
        // = 16 pixels so that its cell is 20 high. A negative height already means the letters
        // without leading and needs no correction.
        const double height = cell.ascent() + cell.descent();
        if (height > 0)
            font.setPointSizeF(std::max(0.75, pixels * pixels / height * 0.75));
    }
    if (f.width != 0) {
        const QFontMetricsF natural(font, m_image);
        const double average = natural.averageCharWidth();
        // The font is stretched until its average character has the wanted width: 12 wanted and 8
        // measured give 150 percent.
        const double wanted = std::abs(f.width) * xs;
        if (average > 0 && std::isfinite(wanted))
            font.setStretch(int(std::clamp(wanted / average * 100, 1.0, 4000.0)));
    }
    // Measured after the last change to the font, as size and stretch alter the widths.
    const QFontMetricsF fm(font, m_image);

    const qsizetype units = str.size();
    const int stride = (options & EtoPdy) ? 2 : 1;
    QList<double> advances;
    // The advances are used if there is one for each unit, and otherwise the font's own widths
    // apply to the whole string. With pairs, 4 units need 8 entries, and just the horizontal one
    // of each pair is read.
    if (dx.size() >= units * stride) {
        advances.reserve(units);
        for (qsizetype i = 0; i < units; ++i) {
            const double a = dx[i * stride] * xs;
            advances.append(std::isfinite(a) ? std::clamp(a, -largest, largest) : 0.0);
        }
    }
    double width = 0;
    if (advances.isEmpty()) {
        width = fm.horizontalAdvance(str);
    } else {
        for (double a : advances)
            width += a;
    }
    charge(qint64(units * pixels * pixels) + qint64(std::abs(width) * pixels));

    double x = 0;
    switch (m_dc.textAlign & 6) {
    case 2: x = -width; break;    // TA_RIGHT
    case 6: x = -width / 2; break; // TA_CENTER
    default: break;
    }
    // drawText places the baseline, so a reference point at the top of the text has the baseline
    // one ascent below it.
    double baseline = fm.ascent(); // TA_TOP
    // The baseline value 24 contains the bottom bit 8, so it has to be tested first.
    if ((m_dc.textAlign & 24) == 24)
        baseline = 0; // TA_BASELINE
    else if (m_dc.textAlign & 8)
        baseline = -fm.descent(); // TA_BOTTOM

    // Escapement is in tenths of a degree anticlockwise, while the painter turns clockwise: 900
    // becomes -90.
    double angle = -f.escapement / 10.0;
    if (advanced)
        angle += std::atan2(t.m12(), t.m11()) * 180 / M_PI;

    // The box is in image pixels, so this clip must be set before the painter's transform. It
    // narrows the current clip if there is one.
    if (!box.isEmpty() && (options & EtoClipped))
        m_painter.setClipRegion(regionOf(box), m_dc.clip ? Qt::IntersectClip : Qt::ReplaceClip);
    QTransform place;
    place.translate(origin.x(), origin.y());
    place.rotate(angle);
    m_painter.setTransform(place);
    // Negative advances make the width negative, and the background then lies to the left of x.
    if (m_dc.opaqueBackground)
        m_painter.fillRect(QRectF(std::min(x, x + width), baseline - fm.ascent(), std::abs(width), fm.height()),
                           m_dc.bkColor);
    m_painter.setPen(m_dc.textColor);
    m_painter.setFont(font);
    if (advances.isEmpty()) {
        m_painter.drawText(QPointF(x, baseline), str);
    } else {
        for (qsizetype i = 0; i < units; ++i) {
            // The two halves of a surrogate pair are drawn as one character, and the advances of
            // both are added.
            const qsizetype n = (str[i].isHighSurrogate() && i + 1 < units) ? 2 : 1;
            m_painter.drawText(QPointF(x, baseline), str.mid(i, n));
            for (qsizetype k = 0; k < n; ++k)
                x += advances[i + k];
            i += n - 1;
        }
    }
    // The transform goes first, since applyClip sets a region in image pixels; the clip then loses
    // the text's box again.
    m_painter.resetTransform();
    if (!box.isEmpty() && (options & EtoClipped))
        applyClip();

    // The current position is logical, so the pixel width is divided by the scale: 50 pixels at
    // scale 2 move it by 25. Centred and right-aligned text leave it in place.
    if (updateCurrent && xs > 0 && (m_dc.textAlign & 6) == 0)
        m_dc.current = reference + QPointF(width / xs * (t.m11() < 0 ? -1 : 1), 0);
}

// Paints the src part of the bitmap over the logical rectangle dst. A negative constantAlpha means
// no extra transparency, and 255 is fully opaque.
void Player::drawBitmap(const QImage &bitmap, const QRectF &dst, const QRectF &src, quint32 rop,
                        int constantAlpha)
{
    // The source is cut to the bitmap, but the mapping below uses the full src, so the remaining
    // part still lands where it belongs.
    const QRectF source = src.normalized().intersected(QRectF(bitmap.rect()));
    if (bitmap.isNull() || source.isEmpty() || src.width() == 0 || src.height() == 0)
        return;
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    // The third byte of the code names the operation. Those that do not use the bitmap go to
    // patBlt, and ones not listed paint as a plain copy.
    switch ((rop >> 16) & 0xFF) {
    case 0xCC: break; // SRCCOPY
    case 0x88: mode = QPainter::RasterOp_SourceAndDestination; break;
    case 0xEE: mode = QPainter::RasterOp_SourceOrDestination; break;
    case 0x66: mode = QPainter::RasterOp_SourceXorDestination; break;
    case 0x33: mode = QPainter::RasterOp_NotSource; break;
    case 0x44: mode = QPainter::RasterOp_SourceAndNotDestination; break;
    case 0x11: mode = QPainter::RasterOp_NotSourceAndNotDestination; break;
    case 0xBB: mode = QPainter::RasterOp_NotSourceOrDestination; break;
    case 0xAA: return; // the destination stays
    case 0x00: case 0xFF: case 0xF0: case 0x5A: case 0x55:
        patBlt(dst, rop);
        return;
    default: break;
    }
    // Maps bitmap pixels to the image. With src x = 10, width 20 and dst x = 5, width 40, pixel 10
    // goes to 5 and pixel 30 to 45 before total() applies. Sides of opposite sign mirror the
    // bitmap.
    const QTransform map = QTransform::fromTranslate(-src.x(), -src.y())
                           * QTransform::fromScale(dst.width() / src.width(), dst.height() / src.height())
                           * QTransform::fromTranslate(dst.x(), dst.y()) * total();
    if (!isFinite(map))
        return;
    const QRectF device = map.mapRect(source);
    if (!m_sane.contains(device))
        return;
    const QRectF area = device.intersected(QRectF(m_image->rect()));
    charge(qint64(area.width() * area.height()) + qint64(source.width() * source.height()) / 4);
    m_painter.setTransform(map);
    m_painter.setCompositionMode(mode);
    if (constantAlpha >= 0)
        m_painter.setOpacity(constantAlpha / 255.0);
    // Under this transform the painter counts in bitmap pixels, so source and target are the same
    // rectangle.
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
    case 0x00: brush = QBrush(Qt::black); break;
    case 0xFF: brush = QBrush(Qt::white); break;
    case 0x55:
        // Inverting ignores the brush colour, but a null brush would skip the fill below, so a
        // solid one is put in.
        brush = QBrush(Qt::white);
        m_painter.setCompositionMode(QPainter::RasterOp_NotDestination);
        break;
    case 0x5A:
        m_painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        break;
    case 0xAA:
        // The destination stays as it is; this leaves before a mode has been set that would need
        // undoing.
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

// --- paths -------------------------------------------------------------------

void Player::beginPath()
{
    // A path begun earlier and not used is thrown away.
    m_path = QPainterPath();
    m_pathOpen = true;
    m_figureOpen = false;
}

void Player::abortPath()
{
    m_path = QPainterPath();
    m_pathOpen = false;
}

void Player::closeFigure()
{
    // Closes just the figure built from segments. Whole shapes added by emitShape clear
    // m_figureOpen, so they are not closed a second time.
    if (m_pathOpen && m_figureOpen) {
        m_path.closeSubpath();
        m_figureOpen = false;
    }
}

void Player::fillPath(bool fill, bool stroke)
{
    // The path is copied and closed first, because emitShape would otherwise add it to the open
    // path instead of painting it.
    QPainterPath path = m_path;
    abortPath();
    if (!path.isEmpty())
        emitShape(path, fill, stroke);
}

void Player::widenPath()
{
    if (m_path.isEmpty())
        return;
    QPainterPathStroker stroker;
    const double width = m_dc.pen.width;
    // The path is still in logical units, so the pen's logical width is used unscaled, with 1 as
    // the least.
    stroker.setWidth(std::isfinite(width) && width > 1 ? std::min(width, 1e6) : 1.0);
    charge(m_path.elementCount() * 64);
    m_path = stroker.createStroke(m_path);
    // The path now holds the outline of the stroke, so the next segment has to begin a figure of
    // its own.
    m_figureOpen = false;
}

} // namespace metafile
