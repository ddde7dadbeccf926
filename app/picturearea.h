#pragma once

#include "app/pictureview.h"
#include "picture/picture.h"
#include "picture/picturereduction.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QTransform>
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
// pixel the mean of the picture's pixels under it when it is reduced, except
// that a run's outlines stay at least one screen pixel wide (PictureLevels).
// The picture's own pixels are never changed by the scaling.
//
// The user may zoom (Ctrl and the wheel, about the pointer), pan a zoomed
// picture (dragging it, the wheel, Shift and the wheel sideways) and switch
// between the fitted view and 100% with a double click. At 100%, one pixel of
// the picture is one pixel of the screen; from there on up the picture's own
// pixels are shown, never smoothed. The context menu offers the actions added
// to the area.
//
// The area may be given a copy of the picture reduced to its size (a
// photograph decoded at the size it is shown at): it shows it where that has
// the detail the view needs, smooths it where it has not, and then asks once
// for the whole picture (detailWanted), which setWholePicture puts in its
// place without changing the view.
//
// A run's boxes, given with setBoxes, tell what they are: where a box's
// drawn label would be too small to read, the area draws it again at the
// size it has at 100%, over the picture (a classifier's lines stacked at its
// top-left); resting the pointer on a box (an outline's or a rotated box's
// area, a classifier's line) shows its log line; one box can be outlined in
// a contrasting colour.
class PictureArea : public QWidget
{
    Q_OBJECT

public:
    // What becomes of the view when the picture changes.
    enum class View {
        Fitted, // another picture: fitted anew
        Kept,   // the same picture drawn on again: the zoom stays where it is
    };

    explicit PictureArea(QWidget *parent = nullptr);

    // The pixels held: the whole picture, or a reduced copy of it.
    const Picture &picture() const { return m_picture; }
    // The picture's own size, whichever raster is held.
    QSize pictureSize() const { return m_size; }
    bool holdsWholePicture() const { return m_picture.image.size() == m_size; }
    // With View::Kept, the zoom stays when the new picture has the old one's size.
    void setPicture(Picture picture, View view = View::Fitted);
    void setPicture(DecodedPicture picture, View view = View::Fitted);
    // The whole picture in place of the reduced copy held, of the same size;
    // the view and the boxes stay.
    void setWholePicture(Picture picture);

    // The screen the area shows its picture on.
    PictureScreen screen() const { return {size(), devicePixelRatioF()}; }

    // Where the picture is drawn now, in the area's coordinates.
    QRect pictureRect() const;

    // Whether the picture is shown fitted (also with no picture), and how it
    // lies in the area when zoomed, in device pixels.
    bool isFitted() const { return m_fitted; }
    PictureZoom zoom() const;

    // The picture fitted, or at 100% about the area's centre.
    void showFitted();
    void showActualSize();

    // How many times the shown image has been scaled from the picture; a
    // repaint with the same picture, size and pixel ratio scales nothing.
    int scalings() const { return m_scalings; }

    // The boxes drawn on the picture shown; setPicture leaves none.
    void setBoxes(QList<MarkedBox> boxes);
    const QList<MarkedBox> &boxes() const { return m_boxes; }
    // Whether the area draws the boxes' labels itself at the present zoom.
    bool drawsLabels() const;
    // Outlines the box at `index` (-1: none) until another is chosen and,
    // when zoomed, brings it into view.
    void highlight(qsizetype index);
    qsizetype highlighted() const { return m_highlighted; }
    // Where a point of the picture lies in the area.
    QTransform pictureToArea() const;

signals:
    // The picture or the way it is shown changed.
    void viewChanged();
    // A double click on the box at `index`.
    void boxDoubleClicked(qsizetype index);
    // The view needs more detail than the reduced copy held has.
    void detailWanted();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QSizeF deviceArea() const;
    void forgetScaled();
    void wantDetail();
    PictureLevels &levels();
    void paintFitted(QPainter &painter);
    void paintZoomed(QPainter &painter);
    void reduceIntoFrame(const QRect &pixels);
    void panFrame();
    void zoomAbout(double scale, const QPointF &point);
    void setZoom(const PictureZoom &zoom);
    void paintMarks(QPainter &painter);
    void makeLabelSprites(qreal ratio);
    qsizetype boxUnder(const QPointF &point) const;
    QRectF cornerLineRect(const MarkedBox &box) const;
    QRectF cornerLineBand(const MarkedBox &box) const;

    Picture m_picture;
    QSize m_size; // the picture's own
    bool m_detailWanted = false;
    PictureLevels m_levels;
    bool m_levelsMade = false;
    QImage m_shown; // the fitted picture at the screen's pixel ratio
    int m_scalings = 0;

    bool m_fitted = true;
    PictureZoom m_zoom; // when not fitted
    // The visible part of a picture zoomed below 100%, kept for repaints; its
    // buffer serves every frame of the same size.
    QImage m_frame;
    QRect m_framePixels;
    PictureZoom m_frameZoom;
    bool m_frameValid = false;

    bool m_dragging = false;
    QPointF m_dragFrom;

    QList<MarkedBox> m_boxes;
    qsizetype m_highlighted = -1;
    // Each label as the area draws it, rendered once: text costs far more to
    // lay out than to copy, and a repaint may show 300 of them.
    QImage m_labelSprites;
    QList<QRect> m_spriteRects; // in m_labelSprites' pixels, one a box
    QSize m_spriteSize;         // the label's band, device-independent
};
