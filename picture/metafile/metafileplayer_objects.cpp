/*
 * Keeps the table of drawing objects and translates the selected pen, brush and mix mode for Qt.
 * selectObject copies an object's settings into the drawing state, so deleting the object later
 * does not change what is selected. makePen, makeBrush and applyRop2 read that state at drawing
 * time, which lets the pen width follow the mapping then in force.
 */
#include "picture/metafile/metafile_p.h"

#include <algorithm>
#include <cmath>

namespace metafile {

// An object already stored under `index` is replaced.
void Player::createObject(quint32 index, const GdiObject &object)
{
    m_objects.insert(index, object);
}

// Windows metafiles name no slot: each new object takes the lowest free one.
void Player::createObjectInFreeSlot(const GdiObject &object)
{
    quint32 slot;
    // With slots 0 to 2 handed out and 1 deleted, the next object gets 1 and the one after it 3.
    if (!m_freeSlots.empty()) {
        slot = *m_freeSlots.begin();
        m_freeSlots.erase(m_freeSlots.begin());
    } else if (m_nextSlot <= 0xFFFF) {
        slot = m_nextSlot++;
    } else {
        // With slots up to 0xFFFF in use, the object is dropped.
        return;
    }
    m_objects.insert(slot, object);
}

void Player::deleteObject(quint32 index)
{
    // A slot is freed just when something was removed from it, so deleting twice does not list it
    // again. Indexes from m_nextSlot upwards have not been handed out yet and are left alone.
    if (m_objects.remove(index) && index < m_nextSlot)
        m_freeSlots.insert(index);
}

// The pointer leads into the table, so it must not be kept across a create or delete.
const GdiObject *Player::object(quint32 index) const
{
    const auto it = m_objects.constFind(index);
    return it == m_objects.constEnd() ? nullptr : &*it;
}

void Player::selectObject(quint32 index)
{
    // The top bit marks a stock object, which the remaining bits pick without a table lookup.
    if (index & 0x80000000u) {
        const auto solidBrush = [this](QColor c) {
            // Starting from a fresh Brush keeps the old hatch or pattern from lingering.
            m_dc.brush = Brush();
            m_dc.brush.color = c;
        };
        const auto pen = [this](int style, QColor c) {
            m_dc.pen = Pen();
            m_dc.pen.style = style;
            m_dc.pen.color = c;
        };
        switch (index & 0x7FFFFFFF) {
        case 0:
            solidBrush(Qt::white);
            break;
        case 1:
            solidBrush(QColor(0xC0, 0xC0, 0xC0));
            break;
        case 2:
            solidBrush(QColor(0x80, 0x80, 0x80));
            break;
        case 3:
            solidBrush(QColor(0x40, 0x40, 0x40));
            break;
        case 4:
            solidBrush(Qt::black);
            break;
        case 5:
            m_dc.brush = Brush();
            m_dc.brush.style = 1;
            break;
        case 6:
            pen(0, Qt::white);
            break;
        case 7:
            pen(0, Qt::black);
            break;
        case 8:
            pen(5, Qt::black);
            break;
        // The stock fonts listed here all select the default Font.
        case 10:
        case 11:
        case 12:
        case 13:
        case 14:
        case 16:
        case 17:
            m_dc.font = Font();
            break;
        case 18:
            solidBrush(Qt::white);
            break;
        case 19:
            pen(0, Qt::black);
            break;
        default:
            break;
        }
        return;
    }
    const GdiObject *o = object(index);
    // An unknown index leaves the current selection in place.
    if (!o)
        return;
    switch (o->type) {
    case GdiObject::Type::Pen:
        m_dc.pen = o->pen;
        break;
    case GdiObject::Type::Brush:
        m_dc.brush = o->brush;
        break;
    case GdiObject::Type::Font:
        m_dc.font = o->font;
        break;
    case GdiObject::Type::Palette:
        m_dc.palette = o->palette;
        break;
    case GdiObject::Type::Other:
        break;
    }
}

// --- pens and brushes --------------------------------------------------------

QPen Player::makePen() const
{
    const Pen &p = m_dc.pen;
    const int style = p.style & 0xF;
    if (style == 5) // PS_NULL
        return QPen(Qt::NoPen);
    // Extended pens that are not geometric are one pixel wide; the others scale with the mapping.
    const double logicalWidth = (!p.extended || p.geometric) ? p.width * xScale() : 1.0;
    const double maxWidth = 4.0 * m_limits.maxSide;
    const double width = std::isfinite(logicalWidth) ? std::clamp(std::round(logicalWidth), 0.0, maxWidth) : 0.0;
    QPen pen(p.color);
    // Qt draws width 0 as a one-pixel line under any transform.
    pen.setWidthF(width <= 1 ? 0 : width);
    pen.setCapStyle(p.extended && p.geometric ? p.cap : Qt::RoundCap);
    pen.setJoinStyle(p.extended && p.geometric ? p.join : Qt::RoundJoin);
    pen.setMiterLimit(10);

    // Old-style pens wider than a pixel are always solid in Windows.
    const bool styled = (style >= 1 && style <= 4) || style == 7 || style == 8;
    if (!styled || (!p.extended && width > 1))
        return pen;
    // Qt measures dashes in pen widths. A geometric user dash of 12 units at scale 2 is 24 pixels,
    // which an 8 pixel pen turns into 3.
    const double unit = std::max(width, 1.0);
    QList<qreal> dashes;
    if (style == 7) {
        for (qreal entry : p.userDashes)
            dashes.append(entry * (p.geometric ? xScale() : 1.0) / unit);
    } else if (p.extended && p.geometric) {
        static const QList<qreal> geometric[] = {{3, 1}, {1, 1}, {3, 1, 1, 1}, {3, 1, 1, 1, 1, 1}};
        dashes = style == 8 ? QList<qreal>{1, 1} : geometric[style - 1];
    } else {
        // Pens that get here are at most one pixel wide, so these lengths are in effect pixels.
        static const QList<qreal> cosmetic[] = {{18, 6}, {3, 3}, {9, 6, 3, 6}, {9, 3, 3, 3, 3, 3}};
        dashes = style == 8 ? QList<qreal>{1, 1} : cosmetic[style - 1];
    }
    if (dashes.isEmpty())
        return pen;
    // Qt expects pairs of dash and gap. Doubling an odd list keeps them alternating: 5, 2, 3
    // becomes 5, 2, 3, 5, 2, 3.
    if (dashes.size() % 2)
        dashes += dashes;
    // No entry may fall below one pixel, which is 1 / unit pen widths.
    for (qreal &d : dashes)
        d = std::isfinite(d) ? std::clamp(d, 1.0 / unit, 1e6) : 1.0;
    pen.setDashPattern(dashes);
    // Replaces the cap set above: round or square caps lengthen each dash by half the pen width at
    // both ends and could close the gaps.
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

QBrush Player::makeBrush(const Brush &b) const
{
    switch (b.style) {
    case 1: // BS_NULL
        return QBrush(Qt::NoBrush);
    case 2: { // BS_HATCHED
        static const Qt::BrushStyle hatches[] = {Qt::HorPattern,   Qt::VerPattern,   Qt::FDiagPattern,
                                                 Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
        // A hatch index outside 0 to 5 falls back to a solid fill.
        return QBrush(b.color, b.hatch >= 0 && b.hatch < 6 ? hatches[b.hatch] : Qt::SolidPattern);
    }
    case 3:
    case 5:
    case 6: // pattern brushes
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
    // Mix modes not listed below are drawn like a plain copy.
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    switch (m_dc.rop2) {
    case 1: // R2_BLACK
        pen->setColor(Qt::black);
        // A null brush stays null, so that an unfilled shape does not become filled.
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
    default:
        break;
    }
    // The mode stays on the painter until the code that draws resets it.
    m_painter.setCompositionMode(mode);
    return true;
}

} // namespace metafile
