#include "app/picturearea.h"

#include "detection/drawdetections.h"
#include "picture/fit.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// What a wheel step pans, in device-independent pixels: the scroll lines of
// the user's setting, at 20 pixels a line as Qt's own views scroll.
QPointF wheelPan(const QWheelEvent &event)
{
    QPointF pan = event.pixelDelta();
    if (pan.isNull())
        pan = QPointF(event.angleDelta()) / 120.0 * (20.0 * QApplication::wheelScrollLines());
    if (event.modifiers() & Qt::ShiftModifier && pan.x() == 0)
        pan = QPointF(pan.y(), 0);
    return pan;
}

// The halvings after which the picture still has at least `target` pixels on
// both axes. While zooming, every frame is reduced afresh, from at most twice
// its size on each axis; the fitted view's sharper margin of pictureHalvings
// is made once for each size.
int zoomHalvings(const QSize &picture, const QSize &target)
{
    qint64 width = picture.width(), height = picture.height();
    int halvings = 0;
    while ((width + 1) / 2 >= target.width() && (height + 1) / 2 >= target.height() && width > 1 && height > 1) {
        width = (width + 1) / 2;
        height = (height + 1) / 2;
        ++halvings;
    }
    return halvings;
}

} // namespace

QRect fitPicture(const QSize &picture, const QSize &area)
{
    const QSize shown = fittedSize(picture, area);
    if (!shown.isValid())
        return {};
    return QRect(QPoint((area.width() - shown.width()) / 2, (area.height() - shown.height()) / 2), shown);
}

// Area averaging reads every pixel of its source: scaling a 4000x3000 picture
// to 1400x1050 with Qt's costs 15 to 40 ms on this shared machine, from the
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

PictureArea::PictureArea(QWidget *parent) : QWidget(parent)
{
    // A click gives the area the focus (for Ctrl+C and the Menu key); the Tab
    // key passes it by, as before.
    setFocusPolicy(Qt::ClickFocus);
}

void PictureArea::setPicture(Picture picture, View view)
{
    const QSize size = picture.image.size();
    setPicture(DecodedPicture{std::move(picture), size}, view);
}

void PictureArea::setPicture(DecodedPicture picture, View view)
{
    const bool keep = view == View::Kept && !m_fitted && picture.size == m_size;
    m_picture = std::move(picture.picture);
    m_size = picture.size;
    forgetScaled();
    m_boxes.clear();
    m_highlighted = -1;
    m_spriteRects.clear();
    if (!keep) {
        m_fitted = true;
        unsetCursor();
    }
    update();
    emit viewChanged();
}

void PictureArea::setWholePicture(Picture picture)
{
    if (picture.image.size() != m_size)
        return;
    m_picture = std::move(picture);
    forgetScaled();
    update();
    emit viewChanged();
}

void PictureArea::forgetScaled()
{
    m_levels = PictureLevels();
    m_levelsMade = false;
    m_shown = QImage();
    m_frameValid = false;
    m_detailWanted = false;
}

// Once a picture, after the paint that found it wanting: the whole picture
// takes a while to come.
void PictureArea::wantDetail()
{
    if (std::exchange(m_detailWanted, true))
        return;
    QMetaObject::invokeMethod(this, &PictureArea::detailWanted, Qt::QueuedConnection);
}

PictureLevels &PictureArea::levels()
{
    if (!m_levelsMade) {
        m_levels = PictureLevels(m_picture.image, KeptLines{outlineColour, outlineWidth});
        m_levelsMade = true;
    }
    return m_levels;
}

QSizeF PictureArea::deviceArea() const
{
    return QSizeF(size()) * devicePixelRatioF();
}

QRect PictureArea::pictureRect() const
{
    if (m_fitted)
        return fitPicture(m_size, size());
    const QRectF placed = m_zoom.placement(m_size);
    const qreal ratio = devicePixelRatioF();
    return QRectF(placed.topLeft() / ratio, placed.size() / ratio).toRect();
}

PictureZoom PictureArea::zoom() const
{
    return m_fitted ? fittedView(m_size, deviceArea()) : m_zoom;
}

void PictureArea::setZoom(const PictureZoom &zoom)
{
    const bool changed = m_fitted || !(zoom == m_zoom);
    m_fitted = false;
    m_zoom = zoom;
    setCursor(Qt::OpenHandCursor);
    if (changed) {
        update();
        emit viewChanged();
    }
}

void PictureArea::showFitted()
{
    if (m_fitted)
        return;
    m_fitted = true;
    m_dragging = false;
    unsetCursor();
    update();
    emit viewChanged();
}

void PictureArea::showActualSize()
{
    const QSizeF area = deviceArea();
    zoomAbout(1, QPointF(area.width() / 2, area.height() / 2));
}

// Reaching the fitted scale, from either side, is the fitted view again, which
// then follows the window's size.
void PictureArea::zoomAbout(double scale, const QPointF &point)
{
    const QSize picture = m_size;
    const QSizeF area = deviceArea();
    if (picture.isEmpty() || area.isEmpty())
        return;
    const double fitted = fittedZoom(picture, area);
    if (std::abs(scale - fitted) <= 1e-9 * fitted) {
        showFitted();
        return;
    }
    setZoom(zoomedAbout(zoom(), scale, point, picture, area));
}

void PictureArea::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!m_fitted)
        m_zoom.origin = limitedOrigin(m_zoom.origin, m_zoom.scale, m_size, deviceArea());
}

void PictureArea::wheelEvent(QWheelEvent *event)
{
    const QSize picture = m_size;
    const QSizeF area = deviceArea();
    if (picture.isEmpty() || area.isEmpty()) {
        event->ignore();
        return;
    }
    const qreal ratio = devicePixelRatioF();
    if (event->modifiers() & Qt::ControlModifier) {
        const QPoint angle = event->angleDelta();
        const double steps = (angle.y() != 0 ? angle.y() : angle.x()) / 120.0;
        const double fitted = fittedZoom(picture, area);
        zoomAbout(steppedZoom(zoom().scale, steps, fitted, smallestZoom(picture, area)), event->position() * ratio);
    } else if (!m_fitted) {
        setZoom(pannedBy(m_zoom, wheelPan(*event) * ratio, picture, area));
    } else {
        event->ignore();
        return;
    }
    event->accept();
}

void PictureArea::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && !m_fitted) {
        m_dragging = true;
        m_dragFrom = event->position();
        setCursor(Qt::ClosedHandCursor);
    }
    QWidget::mousePressEvent(event);
}

void PictureArea::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging && !m_fitted) {
        const QPointF moved = (event->position() - m_dragFrom) * devicePixelRatioF();
        m_dragFrom = event->position();
        setZoom(pannedBy(m_zoom, moved, m_size, deviceArea()));
        setCursor(Qt::ClosedHandCursor);
    }
    QWidget::mouseMoveEvent(event);
}

void PictureArea::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_dragging) {
        m_dragging = false;
        if (!m_fitted)
            setCursor(Qt::OpenHandCursor);
    }
    QWidget::mouseReleaseEvent(event);
}

void PictureArea::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_size.isEmpty()) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    m_dragging = false;
    const qsizetype box = boxUnder(event->position());
    if (m_fitted)
        zoomAbout(1, event->position() * devicePixelRatioF());
    else
        showFitted();
    if (box >= 0)
        emit boxDoubleClicked(box);
}

// Shown without waiting for it to close, so that nothing waits on the menu.
void PictureArea::contextMenuEvent(QContextMenuEvent *event)
{
    if (actions().isEmpty()) {
        event->ignore();
        return;
    }
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("pictureMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addActions(actions());
    const QPoint at = event->reason() == QContextMenuEvent::Mouse ? event->globalPos() : mapToGlobal(rect().center());
    menu->popup(at);
    event->accept();
}

void PictureArea::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_fitted)
        paintFitted(painter);
    else
        paintZoomed(painter);
    if (!m_boxes.isEmpty())
        paintMarks(painter);
}

void PictureArea::setBoxes(QList<MarkedBox> boxes)
{
    m_boxes = std::move(boxes);
    m_highlighted = -1;
    m_spriteRects.clear();
    update();
}

bool PictureArea::drawsLabels() const
{
    return !m_boxes.isEmpty() && !m_size.isEmpty() && areaDrawsLabels(zoom().scale);
}

// A classifier's line at the picture's top-left as the picture shows it:
// the band DrawDetections drew, or the area's own at readable size.
QRectF PictureArea::cornerLineRect(const MarkedBox &box) const
{
    const QRectF band = cornerLineBand(box);
    if (!drawsLabels())
        return pictureToArea().mapRect(band);
    return QRectF(pictureToArea().map(QPointF(0, 0)) + QPointF(0, band.top()), band.size());
}

// The same band in the picture's pixels.
QRectF PictureArea::cornerLineBand(const MarkedBox &box) const
{
    const int width = QFontMetrics(detectionLabelFont()).horizontalAdvance(box.label) + 4;
    return QRectF(0, double(box.cornerLine) * labelBandHeight, width, labelBandHeight);
}

void PictureArea::highlight(qsizetype index)
{
    m_highlighted = index >= 0 && index < m_boxes.size() ? index : -1;
    if (m_highlighted >= 0 && !m_fitted) {
        const MarkedBox &marked = m_boxes.at(m_highlighted);
        const QRectF bounds = marked.cornerLine >= 0 ? cornerLineBand(marked) : outlineBounds(marked);
        const QRectF box(m_zoom.origin + bounds.topLeft() * m_zoom.scale, bounds.size() * m_zoom.scale);
        setZoom(revealed(m_zoom, box, m_size, deviceArea()));
    }
    update();
}

QTransform PictureArea::pictureToArea() const
{
    const QSize picture = m_size;
    if (picture.isEmpty())
        return {};
    if (m_fitted) {
        const QRect shown = pictureRect();
        return QTransform(qreal(shown.width()) / picture.width(), 0, 0, qreal(shown.height()) / picture.height(),
                          shown.left(), shown.top());
    }
    const qreal ratio = devicePixelRatioF();
    return QTransform(m_zoom.scale / ratio, 0, 0, m_zoom.scale / ratio, m_zoom.origin.x() / ratio,
                      m_zoom.origin.y() / ratio);
}

// `point` in the area's coordinates.
qsizetype PictureArea::boxUnder(const QPointF &point) const
{
    if (m_boxes.isEmpty() || m_size.isEmpty())
        return -1;
    // A classifier's lines lie over everything else.
    for (qsizetype i = m_boxes.size() - 1; i >= 0 && m_boxes.at(i).cornerLine >= 0; --i) {
        if (cornerLineRect(m_boxes.at(i)).contains(point))
            return i;
    }
    return boxAt(m_boxes, pictureToArea().inverted().map(point));
}

// A box's log line where the pointer rests on it, else the area's own hint.
bool PictureArea::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const qsizetype box = boxUnder(help->pos());
        if (box >= 0) {
            const MarkedBox &marked = m_boxes.at(box);
            const QRect shown =
                (marked.cornerLine >= 0 ? cornerLineRect(marked) : pictureToArea().mapRect(outlineBounds(marked)))
                    .toAlignedRect();
            QToolTip::showText(help->globalPos(), m_boxes.at(box).record, this, shown);
            return true;
        }
    }
    return QWidget::event(event);
}

// The label as DrawDetections draws it at 100%: a band of the outlines'
// colour 20 pixels high and 4 wider than the text, the text's cell at (2, 2)
// in that colour as well.
void PictureArea::makeLabelSprites(qreal ratio)
{
    const QFont font = detectionLabelFont();
    const QFontMetrics metrics(font);
    QList<int> widths;
    widths.reserve(m_boxes.size());
    int widest = 0;
    for (const MarkedBox &box : m_boxes) {
        widths.append(metrics.horizontalAdvance(box.label));
        widest = std::max(widest, widths.last());
    }
    m_spriteSize = QSize(0, std::max(20, 2 + metrics.height()));
    // Packed in rows, each sprite as wide as its own label.
    const int height = qCeil(m_spriteSize.height() * ratio);
    const int rowWidth = std::max(2048, qCeil((widest + 4) * ratio));
    m_spriteRects.clear();
    m_spriteRects.reserve(m_boxes.size());
    QPoint at(0, 0);
    for (const int width : widths) {
        const int device = qCeil((width + 4) * ratio);
        if (at.x() + device > rowWidth)
            at = QPoint(0, at.y() + height);
        m_spriteRects.append(QRect(at, QSize(device, height)));
        at.rx() += device;
    }
    m_labelSprites = QImage(rowWidth, at.y() + height, QImage::Format_ARGB32_Premultiplied);
    if (m_labelSprites.isNull()) {
        m_spriteRects.clear();
        return;
    }
    m_labelSprites.fill(Qt::transparent);
    m_labelSprites.setDevicePixelRatio(ratio);
    QPainter painter(&m_labelSprites);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QColor band(outlineColour);
    for (qsizetype i = 0; i < m_boxes.size(); ++i) {
        const QPointF corner = QPointF(m_spriteRects.at(i).topLeft()) / ratio;
        painter.setClipRect(QRectF(corner, QSizeF(m_spriteRects.at(i).size()) / ratio));
        painter.fillRect(QRectF(corner, QSizeF(widths.at(i) + 4, 20)), band);
        painter.fillRect(QRectF(corner + QPointF(2, 2), QSizeF(widths.at(i), metrics.height())), band);
        painter.drawText(corner + QPointF(2, 2 + metrics.ascent()), m_boxes.at(i).label);
    }
}

// Over the picture, within it: the readable labels where the drawn ones are
// too small, then the chosen box's outline.
void PictureArea::paintMarks(QPainter &painter)
{
    const QTransform toArea = pictureToArea();
    const QRectF shown = toArea.mapRect(QRectF(QPointF(0, 0), QSizeF(m_size))) & QRectF(rect());
    if (shown.isEmpty())
        return;
    painter.save();
    painter.setClipRect(shown);
    const qreal ratio = devicePixelRatioF();
    if (drawsLabels()) {
        if (m_spriteRects.size() != m_boxes.size() || m_labelSprites.devicePixelRatio() != ratio)
            makeLabelSprites(ratio);
        const QPointF corner = toArea.map(QPointF(0, 0)) * ratio;
        for (qsizetype i = 0; i < m_spriteRects.size(); ++i) {
            const MarkedBox &box = m_boxes.at(i);
            // On whole device pixels, so that the copy is not resampled. A
            // classifier's lines stack at the picture's corner at their own
            // size, as its labels would lie over each other when reduced.
            const QPointF anchor = box.cornerLine >= 0
                                       ? corner + QPointF(0, double(box.cornerLine + 1) * labelBandHeight * ratio)
                                       : toArea.map(QPointF(box.labelAt.value_or(QPoint(box.left, box.top)))) * ratio;
            const QRect &source = m_spriteRects.at(i);
            const QRectF target(QPointF(std::round(anchor.x()), std::round(anchor.y() - 20 * ratio)) / ratio,
                                QSizeF(source.size()) / ratio);
            if (target.intersects(shown))
                painter.drawImage(target, m_labelSprites, source);
        }
    }
    if (m_highlighted >= 0) {
        const MarkedBox &marked = m_boxes.at(m_highlighted);
        const QColor magenta(255, 0, 255);
        painter.setClipping(false);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setBrush(Qt::NoBrush);
        if (marked.cornerLine < 0 && !marked.shape.isEmpty()) {
            // Along the shape itself, edged in black so that it shows on any picture.
            const QPolygonF shape = toArea.map(marked.shape);
            painter.setPen(QPen(Qt::black, 5, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            painter.drawPolygon(shape);
            painter.setPen(QPen(magenta, 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            painter.drawPolygon(shape);
        } else {
            const QRectF box = marked.cornerLine >= 0 ? cornerLineRect(marked) : toArea.mapRect(outlineBounds(marked));
            painter.setPen(QPen(Qt::black, 1));
            painter.drawRect(box.adjusted(-4, -4, 3, 3));
            painter.setPen(QPen(magenta, 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            painter.drawRect(box.adjusted(-2, -2, 1, 1));
        }
    }
    painter.restore();
}

// Scaled once for each size: a repaint draws the kept image. A reduced copy
// enlarged is smoothed, and wants the whole picture.
void PictureArea::paintFitted(QPainter &painter)
{
    const QRect target = pictureRect();
    if (target.isEmpty())
        return;
    const qreal ratio = devicePixelRatioF();
    const QSize device = screen().fitted(m_size);
    if (m_shown.isNull() || m_shown.size() != device || m_shown.devicePixelRatio() != ratio) {
        const QSize raster = m_picture.image.size();
        if (device.width() >= raster.width() && device.height() >= raster.height()) {
            const bool reduced = raster != m_size;
            if (reduced && device != raster)
                wantDetail();
            m_shown = m_picture.image.scaled(device, Qt::IgnoreAspectRatio,
                                             reduced ? Qt::SmoothTransformation : Qt::FastTransformation);
            if (m_shown.format() != rasterFormat(m_shown))
                m_shown.convertTo(rasterFormat(m_shown));
        } else {
            levels().reduce(QRectF(QPointF(0, 0), QSizeF(raster)), pictureHalvings(raster, device), device, m_shown);
        }
        m_shown.setDevicePixelRatio(ratio);
        ++m_scalings;
        if (m_shown.isNull())
            return;
    }
    painter.drawImage(target.topLeft(), m_shown);
}

// Only what the area shows is drawn: from 100% up the picture's own pixels,
// scaled without smoothing; below it, the visible part reduced into a buffer
// that is kept, since a fresh 6 MB costs more than the reduction here. A
// reduced copy shown beyond its own detail is drawn smoothed, and wants the
// whole picture.
void PictureArea::paintZoomed(QPainter &painter)
{
    const QSize picture = m_size;
    const QSize raster = m_picture.image.size();
    const qreal ratio = devicePixelRatioF();
    const QRectF area(QPointF(0, 0), deviceArea());
    const QRectF placed = m_zoom.placement(picture);
    const QRect pixels = (placed & area).toAlignedRect() & area.toAlignedRect();
    if (pixels.isEmpty())
        return;
    const double scale = m_zoom.scale;
    const QRectF source((pixels.left() - placed.left()) / scale, (pixels.top() - placed.top()) / scale,
                        pixels.width() / scale, pixels.height() / scale);

    if (raster != picture) {
        // The raster's pixels to each of the picture's.
        const QPointF detail(double(raster.width()) / picture.width(), double(raster.height()) / picture.height());
        if (scale > std::min(detail.x(), detail.y())) {
            wantDetail();
            const QRectF inRaster(source.left() * detail.x(), source.top() * detail.y(), source.width() * detail.x(),
                                  source.height() * detail.y());
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter.drawImage(QRectF(QPointF(pixels.topLeft()) / ratio, QSizeF(pixels.size()) / ratio), m_picture.image,
                              inRaster);
            return;
        }
    }

    if (scale >= 1) {
        const QRect whole = QRect(QPoint(int(std::floor(source.left())), int(std::floor(source.top()))),
                                  QPoint(int(std::ceil(source.right())) - 1, int(std::ceil(source.bottom())) - 1))
                            & QRect(QPoint(0, 0), picture);
        const QRectF target(placed.topLeft() + QPointF(whole.topLeft()) * scale, QSizeF(whole.size()) * scale);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QRectF(target.topLeft() / ratio, target.size() / ratio), m_picture.image, whole);
        return;
    }

    if (!m_frameValid || m_framePixels != pixels || m_frame.devicePixelRatio() != ratio || m_frameZoom.scale != scale) {
        const QSize full = area.toAlignedRect().size();
        const QImage::Format format = rasterFormat(m_picture.image);
        if (m_frame.width() < full.width() || m_frame.height() < full.height() || m_frame.format() != format)
            m_frame = QImage(full, format);
        if (m_frame.isNull()) { // no memory for it
            m_frameValid = false;
            return;
        }
        m_frame.setDevicePixelRatio(ratio);
        m_framePixels = pixels;
        m_frameZoom = m_zoom;
        m_frameValid = true;
        reduceIntoFrame(pixels);
        ++m_scalings;
    } else if (!(m_frameZoom == m_zoom)) {
        panFrame();
    }
    QImage view(m_frame.constBits(), m_framePixels.width(), m_framePixels.height(), m_frame.bytesPerLine(),
                m_frame.format());
    view.setDevicePixelRatio(ratio);
    painter.drawImage(QPointF(pixels.topLeft()) / ratio, view);
}

// The part `pixels` of the area, reduced into the frame's place for it, from
// the raster held: the picture's own pixels, or a reduced copy of them.
void PictureArea::reduceIntoFrame(const QRect &pixels)
{
    const QSize raster = m_picture.image.size();
    const QPointF detail(double(raster.width()) / m_size.width(), double(raster.height()) / m_size.height());
    const QRectF placed = m_frameZoom.placement(m_size);
    const double scale = m_frameZoom.scale;
    const QRectF source((pixels.left() - placed.left()) / scale * detail.x(),
                        (pixels.top() - placed.top()) / scale * detail.y(), pixels.width() / scale * detail.x(),
                        pixels.height() / scale * detail.y());
    const QPoint at = pixels.topLeft() - m_framePixels.topLeft();
    QImage view(m_frame.scanLine(at.y()) + 4 * qsizetype(at.x()), pixels.width(), pixels.height(),
                m_frame.bytesPerLine(), m_frame.format());
    const QSize whole(qRound(raster.width() * scale / detail.x()), qRound(raster.height() * scale / detail.y()));
    levels().reduce(source, zoomHalvings(raster, whole), pixels.size(), view);
}

// A pan by whole screen pixels at the same scale moves what the frame holds
// and reduces only the strips it uncovers; any other move reduces it all.
void PictureArea::panFrame()
{
    const QPointF shift = m_zoom.origin - m_frameZoom.origin;
    const QPoint by = shift.toPoint();
    const QSize size = m_framePixels.size();
    m_frameZoom = m_zoom;
    if (std::abs(shift.x() - by.x()) > 1e-6 || std::abs(shift.y() - by.y()) > 1e-6 || std::abs(by.x()) >= size.width()
        || std::abs(by.y()) >= size.height()) {
        reduceIntoFrame(m_framePixels);
        ++m_scalings;
        return;
    }
    const qsizetype stride = m_frame.bytesPerLine();
    const int kept = size.width() - std::abs(by.x());
    const auto move = [&](int y) {
        uchar *line = m_frame.bits() + y * stride;
        const uchar *from = m_frame.constBits() + (y - by.y()) * stride;
        std::memmove(line + 4 * qsizetype(std::max(by.x(), 0)), from + 4 * qsizetype(std::max(-by.x(), 0)),
                     size_t(kept) * 4);
    };
    if (by.y() > 0) {
        for (int y = size.height() - 1; y >= by.y(); --y)
            move(y);
    } else {
        for (int y = 0; y < size.height() + by.y(); ++y)
            move(y);
    }
    const QRect &frame = m_framePixels;
    const int rowsTop = by.y() > 0 ? frame.top() + by.y() : frame.top();
    const int rowsBottom = by.y() < 0 ? frame.bottom() + by.y() : frame.bottom();
    if (by.y() > 0)
        reduceIntoFrame(QRect(frame.left(), frame.top(), size.width(), by.y()));
    else if (by.y() < 0)
        reduceIntoFrame(QRect(frame.left(), frame.bottom() + by.y() + 1, size.width(), -by.y()));
    if (by.x() > 0)
        reduceIntoFrame(QRect(QPoint(frame.left(), rowsTop), QPoint(frame.left() + by.x() - 1, rowsBottom)));
    else if (by.x() < 0)
        reduceIntoFrame(QRect(QPoint(frame.right() + by.x() + 1, rowsTop), QPoint(frame.right(), rowsBottom)));
}
