#include "picture/metafile/metafile_p.h"

#include <QFontMetricsF>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace metafile {

namespace {

// The record's advances in image pixels, one per UTF-16 unit; none when the
// record gives too few, and the font's own advances are used.
QList<double> scaledAdvances(const QList<double> &dx, qsizetype units, int stride, double xs, double largest)
{
    QList<double> advances;
    if (dx.size() >= units * stride) {
        advances.reserve(units);
        for (qsizetype i = 0; i < units; ++i) {
            const double a = dx[i * stride] * xs;
            advances.append(std::isfinite(a) ? std::clamp(a, -largest, largest) : 0.0);
        }
    }
    return advances;
}

double runWidth(const QString &str, const QList<double> &advances, const QFontMetricsF &fm)
{
    double width = 0;
    if (advances.isEmpty()) {
        width = fm.horizontalAdvance(str);
    } else {
        for (double a : advances)
            width += a;
    }
    return width;
}

// Where the first character's baseline starts, relative to the reference point.
QPointF alignedStart(quint32 textAlign, double width, const QFontMetricsF &fm)
{
    double x = 0;
    switch (textAlign & TaHorizontal) {
    case TaRight:
        x = -width;
        break;
    case TaCenter:
        x = -width / 2;
        break;
    default:
        break;
    }
    double baseline = fm.ascent();
    if ((textAlign & TaBaseline) == TaBaseline)
        baseline = 0;
    else if (textAlign & TaBottom)
        baseline = -fm.descent();
    return QPointF(x, baseline);
}

} // namespace

void Player::text(QPointF reference, const QString &str, const QList<double> &dx, quint32 options,
                  std::optional<QRectF> rect, bool advanced)
{
    // Fonts need the GUI application; without one there is nothing to draw with.
    if (!qGuiApp)
        return;
    const QTransform t = total();
    const bool updateCurrent = m_dc.textAlign & TaUpdateCp;
    if (updateCurrent)
        reference = m_dc.current;

    QPolygonF box;
    if (rect && (options & (EtoOpaque | EtoClipped)))
        box = t.map(QPolygonF(rect->normalized()));
    if (!box.isEmpty() && (options & EtoOpaque))
        fillTextBox(box);
    if (str.isEmpty() || (options & EtoGlyphIndex))
        return;

    const QPointF origin = t.map(reference);
    if (!m_sane.contains(origin))
        return;
    const double xs = xScale();
    const double pixels = fontPixels();
    const double largest = 2.0 * std::max(m_image->width(), m_image->height());
    if (!(pixels >= 0.5) || pixels > largest)
        return;
    const QFont font = makeFont(pixels, xs);
    const QFontMetricsF fm(font, m_image);

    const QList<double> advances = scaledAdvances(dx, str.size(), (options & EtoPdy) ? 2 : 1, xs, largest);
    const double width = runWidth(str, advances, fm);
    charge(qint64(double(str.size()) * pixels * pixels) + qint64(std::abs(width) * pixels));
    const QPointF start = alignedStart(m_dc.textAlign, width, fm);

    const bool clipped = !box.isEmpty() && (options & EtoClipped);
    if (clipped)
        m_painter.setClipRegion(regionOf(box), m_dc.clip ? Qt::IntersectClip : Qt::ReplaceClip);
    QTransform place;
    place.translate(origin.x(), origin.y());
    place.rotate(textAngle(t, advanced));
    m_painter.setTransform(place);
    if (m_dc.opaqueBackground)
        m_painter.fillRect(
            QRectF(std::min(start.x(), start.x() + width), start.y() - fm.ascent(), std::abs(width), fm.height()),
            m_dc.bkColor);
    m_painter.setPen(m_dc.textColor);
    m_painter.setFont(font);
    drawCharacters(start, str, advances);
    m_painter.resetTransform();
    if (clipped)
        applyClip();

    if (updateCurrent && xs > 0 && (m_dc.textAlign & TaHorizontal) == 0)
        m_dc.current = reference + QPointF(width / xs * (t.m11() < 0 ? -1 : 1), 0);
}

void Player::fillTextBox(const QPolygonF &box)
{
    if (!m_sane.contains(box.boundingRect()))
        return;
    QPainterPath path;
    path.addPolygon(box);
    const QRectF area = box.boundingRect().intersected(QRectF(m_image->rect()));
    charge(qint64(area.width() * area.height()));
    m_painter.fillPath(path, m_dc.bkColor);
}

// A height of 0 asks for the default size, 12 device pixels.
double Player::fontPixels() const
{
    const Font &f = m_dc.font;
    return f.height == 0 ? 12.0 * std::hypot(m_deviceToImage.m21(), m_deviceToImage.m22())
                         : std::abs(f.height) * yScale();
}

QFont Player::makeFont(double pixels, double xs)
{
    const Font &f = m_dc.font;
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
        const double height = cell.ascent() + cell.descent();
        if (height > 0)
            font.setPointSizeF(std::max(0.75, pixels * pixels / height * 0.75));
    }
    if (f.width != 0) {
        const QFontMetricsF natural(font, m_image);
        const double average = natural.averageCharWidth();
        const double wanted = std::abs(f.width) * xs;
        if (average > 0 && std::isfinite(wanted))
            font.setStretch(int(std::clamp(wanted / average * 100, 1.0, 4000.0)));
    }
    return font;
}

// In the advanced graphics mode the world transform turns the text as well.
double Player::textAngle(const QTransform &t, bool advanced) const
{
    double angle = -m_dc.font.escapement / 10.0;
    if (advanced)
        angle += std::atan2(t.m12(), t.m11()) * 180 / M_PI;
    return angle;
}

// Draws `str` from `start` with the painter already placed; with advances,
// each character (a surrogate pair together) goes where the record puts it.
void Player::drawCharacters(QPointF start, const QString &str, const QList<double> &advances)
{
    if (advances.isEmpty()) {
        m_painter.drawText(start, str);
        return;
    }
    const qsizetype units = str.size();
    double x = start.x();
    for (qsizetype i = 0; i < units; ++i) {
        const qsizetype n = (str[i].isHighSurrogate() && i + 1 < units) ? 2 : 1;
        m_painter.drawText(QPointF(x, start.y()), str.mid(i, n));
        for (qsizetype k = 0; k < n; ++k)
            x += advances[i + k];
        i += n - 1;
    }
}

} // namespace metafile
