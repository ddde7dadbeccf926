#pragma once

#include "picture.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QWidget>

// Where a picture of size `picture` lands in an area of size `area`: the
// largest size that fits with the aspect ratio kept, width and height
// truncated, centred with the free space halved and rounded down.
QRect fitPicture(const QSize &picture, const QSize &area);

// How many times the picture area halves a picture of size `picture` (each
// pixel the mean of a 2 by 2 block, an odd size rounded up) before it scales
// the result to `target` device pixels: as often as the result stays at least
// 5/4 of `target` in both directions.
int pictureHalvings(const QSize &picture, const QSize &target);

// The picture area: shows its picture scaled to fit and centred, each screen
// pixel the mean of the picture's pixels under it when it is reduced, so that
// thin lines drawn into the picture stay visible. The picture's own pixels are
// never changed by the scaling.
class PictureArea : public QWidget
{
    Q_OBJECT

public:
    explicit PictureArea(QWidget *parent = nullptr);

    const Picture &picture() const { return m_picture; }
    void setPicture(Picture picture);

    // Where the picture is drawn now, in the area's coordinates.
    QRect pictureRect() const { return fitPicture(m_picture.image.size(), size()); }

    // How many times the shown image has been scaled from the picture; a
    // repaint with the same picture, size and pixel ratio scales nothing.
    int scalings() const { return m_scalings; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const QImage &reducedFor(const QSize &target);

    Picture m_picture;
    QImage m_reduced; // the picture after m_halvings halvings, kept while sizes need no fewer
    int m_halvings = 0;
    QImage m_shown; // the picture scaled to pictureRect() at the screen's pixel ratio
    int m_scalings = 0;
};
