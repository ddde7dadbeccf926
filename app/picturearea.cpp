#include "picturearea.h"

#include <QPainter>

#include <algorithm>

namespace {

QImage::Format paintFormat(const QImage &image)
{
    return image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
}

// Each channel of the four pixels is summed in its own 16-bit lane (red and
// blue in one word, alpha and green in another), premultiplied as the format
// stores them. An odd last column or row is paired with itself.
QImage halved(const QImage &image)
{
    const int width = image.width(), height = image.height();
    QImage result((width + 1) / 2, (height + 1) / 2, image.format());
    if (result.isNull())
        return result;
    for (int y = 0; y < result.height(); ++y) {
        const auto *upper = reinterpret_cast<const quint32 *>(image.constScanLine(2 * y));
        const auto *lower = reinterpret_cast<const quint32 *>(image.constScanLine(std::min(2 * y + 1, height - 1)));
        auto *line = reinterpret_cast<quint32 *>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            const int left = 2 * x, right = std::min(2 * x + 1, width - 1);
            const quint32 a = upper[left], b = upper[right], c = lower[left], d = lower[right];
            const quint32 redBlue = (a & 0x00ff00ff) + (b & 0x00ff00ff) + (c & 0x00ff00ff) + (d & 0x00ff00ff);
            const quint32 alphaGreen =
                ((a >> 8) & 0x00ff00ff) + ((b >> 8) & 0x00ff00ff) + ((c >> 8) & 0x00ff00ff) + ((d >> 8) & 0x00ff00ff);
            line[x] = (((redBlue + 0x00020002) >> 2) & 0x00ff00ff) | (((alphaGreen + 0x00020002) << 6) & 0xff00ff00);
        }
    }
    return result;
}

} // namespace

QRect fitPicture(const QSize &picture, const QSize &area)
{
    if (picture.isEmpty() || area.isEmpty())
        return {};
    const qint64 pw = picture.width(), ph = picture.height();
    const qint64 aw = area.width(), ah = area.height();
    // Integer arithmetic, so that an exact fit is never lost to rounding.
    qint64 w = aw, h = ah;
    if (aw * ph <= ah * pw)
        h = aw * ph / pw;
    else
        w = ah * pw / ph;
    return QRect(int((aw - w) / 2), int((ah - h) / 2), int(w), int(h));
}

// Qt's area averaging reads every pixel of its source: scaling a 4000x3000
// picture to 1400x1050 costs 15 to 40 ms on this shared machine, from the
// picture halved once about half that (measured). A margin of 2 would keep the
// halving's own blur below half a screen pixel, but would send that picture
// back to its full size at 1400x1050; 5/4 keeps the blur below 4/5 of a pixel.
int pictureHalvings(const QSize &picture, const QSize &target)
{
    if (picture.isEmpty() || target.isEmpty())
        return 0;
    qint64 width = picture.width(), height = picture.height();
    int halvings = 0;
    for (;;) {
        const qint64 halfWidth = (width + 1) / 2, halfHeight = (height + 1) / 2;
        if (4 * halfWidth < 5 * qint64(target.width()) || 4 * halfHeight < 5 * qint64(target.height()))
            return halvings;
        width = halfWidth;
        height = halfHeight;
        ++halvings;
    }
}

PictureArea::PictureArea(QWidget *parent) : QWidget(parent) {}

void PictureArea::setPicture(Picture picture)
{
    m_picture = std::move(picture);
    m_reduced = QImage();
    m_halvings = 0;
    m_shown = QImage();
    update();
}

// One reduced copy at most: a smaller area halves it further, a larger one
// that needs more of the picture's pixels starts again from the picture.
const QImage &PictureArea::reducedFor(const QSize &target)
{
    const int halvings = pictureHalvings(m_picture.image.size(), target);
    if (halvings == 0) {
        m_reduced = QImage();
        m_halvings = 0;
        return m_picture.image;
    }
    if (m_reduced.isNull() || m_halvings > halvings) {
        m_reduced = m_picture.image.convertToFormat(paintFormat(m_picture.image));
        m_halvings = 0;
    }
    while (m_halvings < halvings && !m_reduced.isNull()) {
        m_reduced = halved(m_reduced);
        ++m_halvings;
    }
    return m_reduced;
}

void PictureArea::paintEvent(QPaintEvent *)
{
    const QRect target = pictureRect();
    if (target.isEmpty())
        return;
    const qreal ratio = devicePixelRatioF();
    const QSize device = (QSizeF(target.size()) * ratio).toSize().expandedTo(QSize(1, 1));
    if (m_shown.isNull() || m_shown.size() != device || m_shown.devicePixelRatio() != ratio) {
        const QImage &source = reducedFor(device);
        m_shown = source.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (m_shown.format() != paintFormat(m_shown))
            m_shown.convertTo(paintFormat(m_shown));
        m_shown.setDevicePixelRatio(ratio);
        ++m_scalings;
        if (m_shown.isNull())
            return;
    }
    QPainter painter(this);
    painter.drawImage(target.topLeft(), m_shown);
}
