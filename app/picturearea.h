#pragma once

#include "picture.h"

#include <QRect>
#include <QSize>
#include <QWidget>

// Where a picture of size `picture` lands in an area of size `area`: the
// largest size that fits with the aspect ratio kept, width and height
// truncated, centred with the free space halved and rounded down.
QRect fitPicture(const QSize &picture, const QSize &area);

// The picture area: shows its picture scaled to fit and centred. The
// picture's own pixels are never changed by the scaling.
class PictureArea : public QWidget
{
    Q_OBJECT

public:
    explicit PictureArea(QWidget *parent = nullptr);

    const Picture &picture() const { return m_picture; }
    void setPicture(Picture picture);

    // Where the picture is drawn now, in the area's coordinates.
    QRect pictureRect() const { return fitPicture(m_picture.image.size(), size()); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Picture m_picture;
};
