/*
 * Manages the recording of a path: while m_pathOpen is set, drawing calls collect in m_path in
 * logical units, and m_figureOpen tells whether the next line continues the last figure.
 */
#include "picture/metafile/metafile_p.h"

#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>

namespace metafile {

void Player::beginPath()
{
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
    if (m_pathOpen && m_figureOpen) {
        m_path.closeSubpath();
        m_figureOpen = false;
    }
}

void Player::fillPath(bool fill, bool stroke)
{
    // Copied and closed first, because emitShape would add the shape to m_path while recording is
    // on.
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
    // The outline is made before mapping, so the width is in logical units; anything not above 1
    // counts as 1.
    stroker.setWidth(std::isfinite(width) && width > 1 ? std::min(width, 1e6) : 1.0);
    charge(qint64(m_path.elementCount()) * 64);
    m_path = stroker.createStroke(m_path);
    m_figureOpen = false;
}

} // namespace metafile
