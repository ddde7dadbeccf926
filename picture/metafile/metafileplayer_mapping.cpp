/*
 * Works out how logical units map to image pixels. The setters here store a map mode, extent or
 * world transform if it is usable and otherwise keep the old value. total() multiplies world, page
 * and device mapping anew on each call, so a change takes effect at once for whatever is mapped
 * next.
 */
#include "picture/metafile/metafile_p.h"

#include <algorithm>
#include <cmath>

namespace metafile {

namespace {

bool isSaneWorld(const QTransform &t)
{
    if (!isFinite(t) || t.isAffine() == false)
        return false;
    // A determinant near zero would flatten shapes to a line: scales of 0.001 on both axes give
    // 1e-6 and pass, 1e-7 on both gives 1e-14 and fails.
    const double det = t.m11() * t.m22() - t.m12() * t.m21();
    return std::abs(det) > 1e-12 && std::abs(t.m11()) < 1e6 && std::abs(t.m12()) < 1e6 && std::abs(t.m21()) < 1e6
           && std::abs(t.m22()) < 1e6 && std::abs(t.dx()) < 1e12 && std::abs(t.dy()) < 1e12;
}

// total() divides by the window extent, so a side of zero must not be stored.
bool usableExtent(QSizeF s)
{
    return s.width() != 0 && s.height() != 0 && std::isfinite(s.width()) && std::isfinite(s.height());
}

} // namespace

bool isFinite(const QTransform &t)
{
    const double v[] = {t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.m31(), t.m32(), t.m33()};
    return std::all_of(std::begin(v), std::end(v), [](double x) { return std::isfinite(x); });
}

void Player::setMapMode(int mode)
{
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

// Multiplies before dividing, so a width of 100 scaled by 3 / 2 becomes 150. A zero denominator on
// one axis leaves both unchanged, and setWindowExt still checks mode and result.
void Player::scaleWindowExt(double xNum, double xDenom, double yNum, double yDenom)
{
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
    // QTransform products apply the left factor first, so here the old world runs before `t`.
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

QTransform Player::total() const
{
    double sx = 1;
    double sy = 1;
    // For modes with units of a fixed physical size. The y scale is negative because y points up
    // in them.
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
        // Both axes take the smaller scale but keep their signs: 2 and -3 become 2 and -2.
        if (m_dc.mapMode == MmIsotropic) {
            const double m = std::min(std::abs(sx), std::abs(sy));
            sx = std::copysign(m, sx);
            sy = std::copysign(m, sy);
        }
        break;
    default:
        break;
    }
    // Puts the window origin on the viewport origin: with origins 10 and 5 and a scale of 2 the
    // offset is 5 - 20 = -15, and 10 maps to 5.
    const QTransform page(sx, 0, 0, sy, m_dc.viewportOrg.x() - m_dc.windowOrg.x() * sx,
                          m_dc.viewportOrg.y() - m_dc.windowOrg.y() * sy);
    return m_dc.world * page * m_deviceToImage;
}

double Player::xScale() const
{
    const QTransform t = total();
    // Under a quarter turn m11 is 0, so the length of the mapped unit vector is taken instead. It
    // carries no sign.
    return std::hypot(t.m11(), t.m12());
}

double Player::yScale() const
{
    const QTransform t = total();
    return std::hypot(t.m21(), t.m22());
}

} // namespace metafile
