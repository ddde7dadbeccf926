#include "picturearea.h"

#include <QPainter>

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

PictureArea::PictureArea(QWidget *parent) : QWidget(parent) {}

void PictureArea::setPicture(Picture picture)
{
    m_picture = std::move(picture);
    update();
}

void PictureArea::paintEvent(QPaintEvent *)
{
    const QRect target = pictureRect();
    if (target.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_picture.image);
}
