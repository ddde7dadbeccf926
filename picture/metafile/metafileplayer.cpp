/*
 * Ties a painter to the caller's image for the player's lifetime, meters the drawing work and
 * keeps the stack of saved drawing states. The image must outlive the player.
 */
#include "picture/metafile/metafile_p.h"

#include <algorithm>

namespace metafile {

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

void Player::setDevice(const QTransform &deviceToImage, double pixelsPerMmX, double pixelsPerMmY)
{
    m_deviceToImage = deviceToImage;
    m_pxPerMmX = pixelsPerMmX;
    m_pxPerMmY = pixelsPerMmY;
}

void Player::charge(qint64 work)
{
    // The flat 16 makes even empty operations add up, so a flood of them still reaches the limit.
    m_work += std::max<qint64>(work, 0) + 16;
    if (m_work > m_limits.maxWork)
        fail(QStringLiteral("描画の量が多すぎます"));
}

// --- state -----------------------------------------------------------------

void Player::saveDc()
{
    if (m_saved.size() < 4096)
        m_saved.append(m_dc);
}

void Player::restoreDc(int which)
{
    const qint64 count = m_saved.size();
    // Negative values count back from the newest save, positive ones from the oldest: with three
    // saved, -1 and 3 both pick index 2. Zero gives -1 and is ignored.
    const qint64 index = which < 0 ? count + which : qint64(which) - 1;
    if (index < 0 || index >= count)
        return;
    m_dc = m_saved.at(index);
    // The restored state and those saved after it are dropped.
    m_saved.resize(index);
    // Replacing m_dc does not touch the painter, so the clip must be applied again.
    applyClip();
}

void Player::moveTo(QPointF p)
{
    m_dc.current = p;
    m_figureOpen = false;
}

} // namespace metafile
