// The picture area: where the picture lands in it and how often it is halved
// first; on screen, 3-pixel lime outlines drawn into a large picture stay
// visible at every scale, a run's labels stay readable, and a repaint reuses
// the scaled image.
// Run at device pixel ratios 1 and 2 (QT_SCALE_FACTOR); every check is made in
// device pixels.

#include "app/picturearea.h"
#include "app/pictureview.h"
#include "detection/detectiontext.h"
#include "detection/drawdetections.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

const QRgb grey = qRgb(128, 128, 128);

// `image` with `boxes` outlined and labelled as a run draws them, by the
// program's own drawing: a change of its pen reaches these pictures too.
QImage outlined(const QImage &image, const QList<QRect> &boxes)
{
    QList<TDetectionResult> records;
    for (const QRect &box : boxes)
        records.append({0.5, 0, QStringLiteral("a"), {box.left(), box.top(), box.right() + 1, box.bottom() + 1}});
    return DrawDetections(Picture{image, Picture::Kind::Bitmap}, records, QLocale::c()).image;
}

// Twelve boxes on a 4 by 3 grid; each edge lies one or two pixels further on
// than the one before, so that together they meet every phase of the screen's
// pixel grid from 1/10 up.
QList<QRect> boxesIn(const QSize &picture)
{
    const int cellWidth = picture.width() / 4, cellHeight = picture.height() / 3;
    QList<QRect> boxes;
    for (int i = 0; i < 12; ++i) {
        const int left = (i % 4) * cellWidth + cellWidth / 10 + i;
        const int top = (i / 4) * cellHeight + cellHeight / 10 + i;
        boxes.append(QRect(left, top, cellWidth / 2 + 2 * i, cellHeight / 2 + 2 * i));
    }
    return boxes;
}

QImage outlinedPicture(const QSize &size, QImage::Format format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(grey);
    return outlined(image, boxesIn(size)).convertToFormat(format);
}

QImage stripes(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = (x + y / 2) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 40);
    }
    return image;
}

// Averaged at 1/10, a 3-pixel lime line split evenly between two screen
// pixels lifts green above red and blue by 38 in each; a line that sampling
// misses leaves the grey as it was.
bool isGreen(QRgb pixel)
{
    return qGreen(pixel) >= std::max(qRed(pixel), qBlue(pixel)) + 30;
}

// What the area shows, in device pixels, and where the picture lies in it.
struct Screen
{
    QImage image;
    QPointF origin;
    qreal scaleX = 1;
    qreal scaleY = 1;

    int column(int pictureColumn) const { return int(origin.x() + (pictureColumn + 0.5) * scaleX); }
    int row(int pictureRow) const { return int(origin.y() + (pictureRow + 0.5) * scaleY); }
};

Screen screenOf(PictureArea &area)
{
    Screen screen;
    screen.image = area.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal ratio = screen.image.devicePixelRatio();
    const QRect shown = area.pictureRect();
    const QSize picture = area.picture().image.size();
    screen.origin = QPointF(shown.topLeft()) * ratio;
    screen.scaleX = qRound(shown.width() * ratio) / qreal(picture.width());
    screen.scaleY = qRound(shown.height() * ratio) / qreal(picture.height());
    return screen;
}

// The share of a side's length, corners left out, where the screen shows green
// within one pixel across the line.
double greenShareOfColumn(const Screen &screen, int column, int fromRow, int toRow)
{
    int green = 0, all = 0;
    for (int y = fromRow + 2; y <= toRow - 2; ++y, ++all) {
        for (int x = column - 1; x <= column + 1; ++x) {
            if (isGreen(screen.image.pixel(x, y))) {
                ++green;
                break;
            }
        }
    }
    return all ? double(green) / all : 0;
}

double greenShareOfRow(const Screen &screen, int row, int fromColumn, int toColumn)
{
    int green = 0, all = 0;
    for (int x = fromColumn + 2; x <= toColumn - 2; ++x, ++all) {
        for (int y = row - 1; y <= row + 1; ++y) {
            if (isGreen(screen.image.pixel(x, y))) {
                ++green;
                break;
            }
        }
    }
    return all ? double(green) / all : 0;
}

// The same box in every cell of a 4 by 3 grid of `outside`, its inside
// `inside`, outlined as the program outlines; the boxes step through the
// phases of the screen's pixel grid as those of boxesIn do.
QImage boxedPicture(const QSize &size, QRgb outside, QRgb inside)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(outside);
    QPainter painter(&image);
    for (const QRect &box : boxesIn(size))
        painter.fillRect(box, QColor(inside));
    painter.end();
    return outlined(image, boxesIn(size));
}

// Whether the screen shows, within a pixel across the line at `along`, a
// pixel whose green stands `margin` levels above that of both `inside` and
// `outside`.
bool standsOut(const QImage &screen, const QPoint &along, Qt::Orientation line, QRgb inside, QRgb outside, int margin)
{
    const int needed = std::max(qGreen(inside), qGreen(outside)) + margin;
    for (int across = -1; across <= 1; ++across) {
        const QPoint at = along + (line == Qt::Vertical ? QPoint(across, 0) : QPoint(0, across));
        if (screen.rect().contains(at) && qGreen(screen.pixel(at)) >= needed)
            return true;
    }
    return false;
}

void send(QWidget &widget, QEvent &&event)
{
    QCoreApplication::sendEvent(&widget, &event);
}

// The picture's point under `point` (device pixels of the area).
QPointF pictureAt(const PictureZoom &zoom, const QPointF &point)
{
    return (point - zoom.origin) / zoom.scale;
}

bool near(const QPointF &a, const QPointF &b, double tolerance)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

// A run on a grey phone photo as the area shows it: the boxes drawn into the
// picture and handed to the area.
const QList<TDetectionResult> runRecords{
    {0.9123, 0, QStringLiteral("person"), {300, 400, 1100, 2600}},
    {0.5, 2, QStringLiteral("car"), {2000, 1200, 3000, 2000}},
};

void showRun(PictureArea &area)
{
    QImage photo(4000, 3000, QImage::Format_RGB32);
    photo.fill(grey);
    area.setPicture(DrawDetections(Picture{photo, Picture::Kind::Jpeg}, runRecords, QLocale::c()));
    QList<MarkedBox> boxes;
    for (qsizetype k = 0; k < runRecords.size(); ++k) {
        const TDetectionResult &record = runRecords.at(k);
        boxes.append({record.Rect.Left, record.Rect.Top, record.Rect.Right, record.Rect.Bottom,
                      detectionLabel(record, QLocale::c()), detectionLogLine(int(k + 1), record, QLocale::c())});
    }
    area.setBoxes(boxes);
}

} // namespace

class TestPictureArea : public QObject
{
    Q_OBJECT

private slots:
    void displayArithmetic_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("area");
        QTest::addColumn<QRect>("shown");
        QTest::newRow("same shape") << QSize(100, 50) << QSize(200, 100) << QRect(0, 0, 200, 100);
        QTest::newRow("wide in a square") << QSize(200, 100) << QSize(100, 100) << QRect(0, 25, 100, 50);
        QTest::newRow("tall in a square") << QSize(100, 200) << QSize(100, 100) << QRect(25, 0, 50, 100);
        QTest::newRow("height truncated") << QSize(3, 2) << QSize(100, 100) << QRect(0, 17, 100, 66);
        QTest::newRow("width truncated") << QSize(2, 3) << QSize(100, 100) << QRect(17, 0, 66, 100);
        QTest::newRow("odd free space rounded down") << QSize(10, 10) << QSize(101, 100) << QRect(0, 0, 100, 100);
        QTest::newRow("small one scaled up") << QSize(1, 1) << QSize(594, 697) << QRect(0, 51, 594, 594);
        QTest::newRow("large one scaled down") << QSize(40000, 30000) << QSize(594, 697) << QRect(0, 126, 594, 445);
        QTest::newRow("exact fit") << QSize(594, 697) << QSize(594, 697) << QRect(0, 0, 594, 697);
        QTest::newRow("seven by three") << QSize(7, 3) << QSize(10, 10) << QRect(0, 3, 10, 4);
        QTest::newRow("one pixel high stripe") << QSize(1000, 1) << QSize(594, 697) << QRect(0, 348, 594, 0);
        QTest::newRow("no picture") << QSize(0, 0) << QSize(594, 697) << QRect();
        QTest::newRow("no area") << QSize(10, 10) << QSize(0, 697) << QRect();
    }

    void displayArithmetic()
    {
        QFETCH(QSize, picture);
        QFETCH(QSize, area);
        QFETCH(QRect, shown);
        QCOMPARE(fitPicture(picture, area), shown);
    }

    void halvingsBeforeScaling_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("target");
        QTest::addColumn<int>("halvings");
        QTest::newRow("phone photo at 1400x1050") << QSize(4000, 3000) << QSize(1400, 1050) << 1;
        QTest::newRow("phone photo at 1600x1200") << QSize(4000, 3000) << QSize(1600, 1200) << 1;
        QTest::newRow("phone photo at 1601x1200") << QSize(4000, 3000) << QSize(1601, 1200) << 0;
        QTest::newRow("phone photo in the design area") << QSize(4000, 3000) << QSize(593, 445) << 2;
        QTest::newRow("phone photo at 1/10") << QSize(4000, 3000) << QSize(400, 300) << 3;
        QTest::newRow("odd height rounds up") << QSize(2000, 9) << QSize(800, 4) << 1;
        QTest::newRow("one pixel") << QSize(1, 1) << QSize(1, 1) << 0;
        QTest::newRow("enlarged") << QSize(400, 300) << QSize(593, 445) << 0;
        QTest::newRow("no picture") << QSize(0, 0) << QSize(593, 445) << 0;
        QTest::newRow("no target") << QSize(4000, 3000) << QSize(0, 0) << 0;
        QTest::newRow("largest picture, one pixel") << QSize(32767, 32767) << QSize(1, 1) << 14;
    }

    void halvingsBeforeScaling()
    {
        QFETCH(QSize, picture);
        QFETCH(QSize, target);
        QFETCH(int, halvings);
        QCOMPARE(pictureHalvings(picture, target), halvings);
    }

    void outlinesStayVisible_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QImage::Format>("format");
        QTest::addColumn<QSize>("area");
        const QSize phone(4000, 3000);
        QTest::newRow("design area, about 1/7") << phone << QImage::Format_RGB32 << QSize(594, 697);
        QTest::newRow("1/7") << phone << QImage::Format_RGB32 << QSize(571, 429);
        QTest::newRow("1/10") << phone << QImage::Format_RGB32 << QSize(400, 300);
        QTest::newRow("1/10, with alpha") << phone << QImage::Format_ARGB32 << QSize(400, 300);
        QTest::newRow("1/10, palette") << phone << QImage::Format_Indexed8 << QSize(400, 300);
        QTest::newRow("2/5, halved copy at its limit") << phone << QImage::Format_RGB32 << QSize(1600, 1200);
        QTest::newRow("enlarged") << QSize(400, 300) << QImage::Format_RGB32 << QSize(594, 697);
    }

    void outlinesStayVisible()
    {
        QFETCH(QSize, picture);
        QFETCH(QImage::Format, format);
        QFETCH(QSize, area);
        PictureArea pictureArea;
        pictureArea.resize(area);
        pictureArea.setPicture(Picture{outlinedPicture(picture, format), Picture::Kind::Png});
        const Screen screen = screenOf(pictureArea);

        for (const QRect &box : boxesIn(picture)) {
            const int left = screen.column(box.left()), right = screen.column(box.right());
            const int top = screen.row(box.top()), bottom = screen.row(box.bottom());
            const struct
            {
                const char *name;
                double share;
            } sides[] = {
                {"left", greenShareOfColumn(screen, left, top, bottom)},
                {"right", greenShareOfColumn(screen, right, top, bottom)},
                {"top", greenShareOfRow(screen, top, left, right)},
                {"bottom", greenShareOfRow(screen, bottom, left, right)},
            };
            for (const auto &side : sides) {
                if (side.share < 0.8)
                    QFAIL(qPrintable(QStringLiteral("%1 side of the box at %2,%3 (%4x%5): green along %6% of it")
                                         .arg(QLatin1String(side.name))
                                         .arg(box.left())
                                         .arg(box.top())
                                         .arg(box.width())
                                         .arg(box.height())
                                         .arg(qRound(side.share * 100))));
            }
        }
        // Between the lines the picture stays grey.
        const QRgb inside = screen.image.pixel(screen.column(boxesIn(picture)[5].center().x()),
                                               screen.row(boxesIn(picture)[5].center().y()));
        QCOMPARE(QColor(inside), QColor(grey));
    }

    // At a pixel ratio of 2, a picture twice the area's size shows every one
    // of its pixels; scaled to the area's size and stretched, the stripes
    // would turn grey.
    void pictureOfTheDeviceSizeShownPixelForPixel()
    {
        PictureArea area;
        area.resize(594, 697);
        const qreal ratio = area.devicePixelRatioF();
        const QImage picture = stripes(QSize(qRound(594 * ratio), qRound(445 * ratio)));
        area.setPicture(Picture{picture, Picture::Kind::Png});
        QCOMPARE(area.pictureRect(), QRect(0, 126, 594, 445));
        QImage screen = area.grab().toImage().convertToFormat(QImage::Format_RGB32);
        screen.setDevicePixelRatio(1);
        QCOMPARE(screen.copy(QRect(QPoint(0, qRound(126 * ratio)), picture.size())), picture);
    }

    // At about 1/7 (and 1/5, 1/10) each side of every box shows, along 80% of
    // it, a screen pixel whose green stands 25 levels above the picture's
    // green both inside and outside the box. Light pictures are as light as
    // lime's 255 green leaves room for.
    void outlinesStandOut_data()
    {
        QTest::addColumn<QRgb>("outside");
        QTest::addColumn<QRgb>("inside");
        QTest::addColumn<QSize>("area");
        const struct
        {
            const char *name;
            QRgb outside;
            QRgb inside;
        } pictures[] = {
            {"dark", qRgb(12, 14, 20), qRgb(60, 55, 50)},
            {"green", qRgb(30, 110, 40), qRgb(70, 150, 60)},
            {"light", qRgb(200, 200, 200), qRgb(190, 196, 180)},
        };
        const struct
        {
            const char *name;
            QSize area;
        } scales[] = {{"1/5", QSize(800, 600)}, {"1/7", QSize(571, 429)}, {"1/10", QSize(400, 300)}};
        for (const auto &picture : pictures) {
            for (const auto &scale : scales) {
                QTest::addRow("%s at %s", picture.name, scale.name) << picture.outside << picture.inside << scale.area;
            }
        }
    }

    void outlinesStandOut()
    {
        QFETCH(QRgb, outside);
        QFETCH(QRgb, inside);
        QFETCH(QSize, area);
        const QSize picture(4000, 3000);
        PictureArea pictureArea;
        pictureArea.resize(area);
        pictureArea.setPicture(Picture{boxedPicture(picture, outside, inside), Picture::Kind::Bitmap});
        const Screen screen = screenOf(pictureArea);
        for (const QRect &box : boxesIn(picture)) {
            const int left = screen.column(box.left()), right = screen.column(box.right());
            const int top = screen.row(box.top()), bottom = screen.row(box.bottom());
            const struct
            {
                const char *name;
                Qt::Orientation line;
                QPoint from;
                QPoint to;
            } sides[] = {
                {"left", Qt::Vertical, {left, top}, {left, bottom}},
                {"right", Qt::Vertical, {right, top}, {right, bottom}},
                {"top", Qt::Horizontal, {left, top}, {right, top}},
                {"bottom", Qt::Horizontal, {left, bottom}, {right, bottom}},
            };
            for (const auto &side : sides) {
                // The corners left out, as their neighbours are the other sides.
                const QPoint step = side.line == Qt::Vertical ? QPoint(0, 1) : QPoint(1, 0);
                int standing = 0, all = 0;
                for (QPoint at = side.from + 2 * step; at != side.to - step; at += step, ++all)
                    standing += standsOut(screen.image, at, side.line, inside, outside, 25);
                if (standing < 0.8 * all)
                    QFAIL(qPrintable(QStringLiteral("%1 side of the box at %2,%3: stands out along %4 of %5 pixels")
                                         .arg(QLatin1String(side.name))
                                         .arg(box.left())
                                         .arg(box.top())
                                         .arg(standing)
                                         .arg(all)));
            }
        }
        // Away from the lines the picture is shown as it is.
        const QRect middle = boxesIn(picture)[5];
        QCOMPARE(QColor(screen.image.pixel(screen.column(middle.center().x()), screen.row(middle.center().y()))),
                 QColor(inside));
        QCOMPARE(QColor(screen.image.pixel(screen.column(middle.left() - 100), screen.row(middle.center().y()))),
                 QColor(outside));
    }

    // The user's way in: a wheel step with Ctrl about the pointer, then
    // double clicks between the fitted view and 100%, where every screen
    // pixel is one of the picture's.
    void wheelStepThenDoubleClick()
    {
        PictureArea area;
        area.resize(700, 525);
        QImage checks(2000, 1500, QImage::Format_RGB32);
        for (int y = 0; y < checks.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(checks.scanLine(y));
            for (int x = 0; x < checks.width(); ++x)
                line[x] = (x / 3 + y / 2) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
        }
        area.setPicture(Picture{checks, Picture::Kind::Png});
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        const qreal ratio = area.devicePixelRatioF();
        const double fitted = fittedZoom(checks.size(), QSizeF(area.size()) * ratio);
        QVERIFY(area.isFitted());

        const QPointF pointer(200, 150);
        const QPointF pointerDevice = pointer * ratio;
        const QPointF under = pictureAt(area.zoom(), pointerDevice);
        send(area, QWheelEvent(pointer, area.mapToGlobal(pointer), QPoint(), QPoint(0, 120), Qt::NoButton,
                               Qt::ControlModifier, Qt::NoScrollPhase, false));
        QVERIFY(!area.isFitted());
        QCOMPARE(area.zoom().scale, fitted * 1.25);
        QVERIFY(near(pictureAt(area.zoom(), pointerDevice), under, 1e-6));

        QTest::mouseDClick(&area, Qt::LeftButton, Qt::NoModifier, pointer.toPoint());
        QVERIFY(area.isFitted());
        QCOMPARE(area.pictureRect(), fitPicture(checks.size(), area.size()));

        QTest::mouseDClick(&area, Qt::LeftButton, Qt::NoModifier, pointer.toPoint());
        QVERIFY(!area.isFitted());
        QCOMPARE(area.zoom().scale, 1.0);
        QVERIFY(near(pictureAt(area.zoom(), pointerDevice), under, 1e-6));
        // The picture's own pixels, one for one.
        QImage screen = area.grab().toImage().convertToFormat(QImage::Format_RGB32);
        screen.setDevicePixelRatio(1);
        const QPoint corner = (-area.zoom().origin).toPoint();
        QCOMPARE(screen.copy(QRect(QPoint(0, 0), screen.size())), checks.copy(QRect(corner, screen.size())));

        // Above 100%, never a colour between two of the picture's.
        send(area, QWheelEvent(pointer, area.mapToGlobal(pointer), QPoint(), QPoint(0, 120), Qt::NoButton,
                               Qt::ControlModifier, Qt::NoScrollPhase, false));
        QCOMPARE(area.zoom().scale, 1.25);
        screen = area.grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < screen.height(); ++y) {
            for (int x = 0; x < screen.width(); ++x) {
                const QRgb pixel = screen.pixel(x, y) & 0xffffff;
                if (pixel != 0 && pixel != 0xffffff)
                    QFAIL(qPrintable(QStringLiteral("smoothed at %1,%2").arg(x).arg(y)));
            }
        }
    }

    // A drag below 100% moves the reduced frame and reduces only the strips it
    // uncovers: the screen is the same as reduced whole.
    void dragShowsWhatAWholeReductionShows()
    {
        PictureArea area;
        area.resize(500, 400);
        // Every pixel unlike its neighbours, so that a stale one shows.
        QImage content = outlinedPicture(QSize(2400, 1800), QImage::Format_RGB32);
        for (int y = 0; y < content.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(content.scanLine(y));
            for (int x = 0; x < content.width(); ++x) {
                if (line[x] == grey)
                    line[x] = qRgb(x / 3 % 256, y / 3 % 256, (x + y) / 5 % 256);
            }
        }
        const Picture picture{content, Picture::Kind::Png};
        area.setPicture(picture);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QPointF at(250.3, 200.6); // off the pixel grid, as a pointer may be at a high density
        for (int step = 0; step < 3; ++step)
            send(area, QWheelEvent(at, area.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                                   Qt::ControlModifier, Qt::NoScrollPhase, false));
        QVERIFY(area.zoom().scale < 1);
        area.grab();
        int scalings = area.scalings();

        QPoint pointer(300, 200);
        QTest::mousePress(&area, Qt::LeftButton, Qt::NoModifier, pointer);
        for (const QPoint &by : {QPoint(-37, -21), QPoint(12, 0), QPoint(0, 9), QPoint(25, 30), QPoint(-5, 3)}) {
            const PictureZoom before = area.zoom();
            pointer += by;
            QTest::mouseMove(&area, pointer);
            QCOMPARE(area.zoom().origin, before.origin + QPointF(by) * area.devicePixelRatioF());
            const QImage panned = area.grab().toImage();
            QCOMPARE(area.scalings(), scalings);
            // The same zoom reduced afresh: the same picture again, its view kept.
            area.setPicture(picture, PictureArea::View::Kept);
            QCOMPARE(area.grab().toImage(), panned);
            area.grab();
            scalings = area.scalings();
        }
        QTest::mouseRelease(&area, Qt::LeftButton, Qt::NoModifier, pointer);
    }

    // Fitted at about 1/7 the drawn labels are 2 screen pixels high: the
    // area shows each on a lime band at least 15 pixels high, at the box's
    // top-left, with the text; at a pixel ratio of 1 exactly the label the
    // picture shows at 100%.
    void labelsReadableWhereTheDrawnOnesAreNot()
    {
        PictureArea area;
        area.resize(571, 429);
        showRun(area);
        QVERIFY(area.drawsLabels());
        const QImage screen = area.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const qreal ratio = screen.devicePixelRatio();
        const QFontMetrics metrics(detectionLabelFont());
        for (const TDetectionResult &record : runRecords) {
            const QPointF corner = area.pictureToArea().map(QPointF(record.Rect.Left, record.Rect.Top)) * ratio;
            const QPoint at(qRound(corner.x()), qRound(corner.y()));
            const QString label = detectionLabel(record, QLocale::c());
            int high = 0;
            while (high < at.y() && screen.pixel(at.x() + 1, at.y() - 1 - high) == outlineColour)
                ++high;
            QVERIFY2(high >= 15, qPrintable(QStringLiteral("%1: band %2 pixels high").arg(label).arg(high)));
            const int bandTop = at.y() - high;
            int wide = 0;
            while (screen.pixel(at.x() + wide, bandTop) == outlineColour)
                ++wide;
            QVERIFY2(wide >= metrics.horizontalAdvance(label) * ratio,
                     qPrintable(QStringLiteral("%1: band %2 pixels wide").arg(label).arg(wide)));
            int dark = 0;
            for (int y = bandTop; y < at.y(); ++y) {
                for (int x = at.x(); x < at.x() + wide; ++x)
                    dark += qGray(screen.pixel(x, y)) < 64;
            }
            QVERIFY2(dark >= 10 * label.size() * ratio * ratio,
                     qPrintable(QStringLiteral("%1: %2 dark pixels").arg(label).arg(dark)));

            if (ratio == 1) {
                const QImage &picture = area.picture().image;
                const QRect band(record.Rect.Left, record.Rect.Top - 20, wide, 20);
                QCOMPARE(screen.copy(QRect(at.x(), at.y() - 20, wide, 20)),
                         picture.copy(band).convertToFormat(QImage::Format_RGB32));
            }
        }
    }

    // Fitted at about 1/7, what other tasks label is readable too: an
    // oriented box's label at its top corner, a classifier's lines stacked
    // at the picture's top-left at their own size, each found by the
    // pointer there.
    void labelsOfEveryKindReadable()
    {
        DetectionResults results;
        TDetectionResult ship(0.9123, 0, QStringLiteral("ship"), {1000, 1000, 3000, 2500});
        ship.Corners = {{2000, 1000}, {3000, 1750}, {2000, 2500}, {1000, 1750}};
        results.records = {ship};
        results.task = DetectionTask::Obb;
        results.classes = {{0.8, 1, QStringLiteral("harbour")}, {0.125, 2, QStringLiteral("bay")}};
        QImage photo(4000, 3000, QImage::Format_RGB32);
        photo.fill(grey);
        PictureArea area;
        area.resize(571, 429);
        area.setPicture(
            DrawDetections(Picture{photo, Picture::Kind::Jpeg}, results.records, results.classes, QLocale::c()));
        area.setBoxes(markedBoxes(results, QLocale::c()));
        QVERIFY(area.drawsLabels());
        const QImage screen = area.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const qreal ratio = screen.devicePixelRatio();
        const QFontMetrics metrics(detectionLabelFont());

        // A band at least 15 pixels high above `corner` (device pixels),
        // as wide as `label`, with its text.
        const auto readableAbove = [&](const QPoint &corner, const QString &label) {
            int high = 0;
            while (high < corner.y() && screen.pixel(corner.x() + 1, corner.y() - 1 - high) == outlineColour)
                ++high;
            int wide = 0;
            while (screen.pixel(corner.x() + wide, corner.y() - 1) == outlineColour)
                ++wide;
            int dark = 0;
            for (int y = corner.y() - high; y < corner.y(); ++y) {
                for (int x = corner.x(); x < corner.x() + wide; ++x)
                    dark += qGray(screen.pixel(x, y)) < 64;
            }
            return high >= 15 && wide >= metrics.horizontalAdvance(label) * ratio
                   && dark >= 10 * label.size() * ratio * ratio;
        };
        const QPointF top = area.pictureToArea().map(QPointF(2000, 1000)) * ratio;
        QVERIFY(readableAbove(QPoint(qRound(top.x()), qRound(top.y())), detectionLabel(ship, QLocale::c())));
        const QPointF corner = area.pictureToArea().map(QPointF(0, 0)) * ratio;
        for (int line = 0; line < 2; ++line) {
            const QPoint below(qRound(corner.x()), qRound(corner.y() + (line + 1) * 20 * ratio));
            QVERIFY2(readableAbove(below, detectionLabel(results.classes.at(line), QLocale::c())),
                     qPrintable(QString::number(line)));
        }

        // What a double click there points at; it shows the picture at 100%
        // then, so the view is fitted again for the next.
        const auto pointedAt = [&](const QPointF &at) {
            QSignalSpy spy(&area, &PictureArea::boxDoubleClicked);
            QTest::mouseDClick(&area, Qt::LeftButton, Qt::NoModifier, at.toPoint());
            area.showFitted();
            return spy.isEmpty() ? qsizetype(-1) : spy.first().first().value<qsizetype>();
        };
        const QPointF picture = area.pictureToArea().map(QPointF(0, 0));
        QCOMPARE(pointedAt(picture + QPointF(5, 30)), qsizetype(2));
        QCOMPARE(pointedAt(picture + QPointF(5, 10)), qsizetype(1));
        QCOMPARE(pointedAt(picture + QPointF(5, 45)), qsizetype(-1));
        QCOMPARE(pointedAt(area.pictureToArea().map(QPointF(2000, 1750))), qsizetype(0));
        QCOMPARE(pointedAt(area.pictureToArea().map(QPointF(1100, 1100))), qsizetype(-1));
    }

    // From 100% up the screen shows the picture's own pixels, drawn labels
    // and all; the area adds nothing.
    void labelsAsDrawnFromActualSize()
    {
        PictureArea area;
        area.resize(700, 525);
        showRun(area);
        area.showActualSize();
        QCOMPARE(area.zoom().scale, 1.0);
        QVERIFY(!area.drawsLabels());
        // The first box's label in the middle of the view.
        const qreal ratio = area.devicePixelRatioF();
        const QSizeF device = QSizeF(area.size()) * ratio;
        area.highlight(-1);
        const PictureZoom zoom = area.zoom();
        const QPointF label(300 + 40, 400 - 10);
        const QPointF wanted(device.width() / 2 - label.x(), device.height() / 2 - label.y());
        QTest::mousePress(&area, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QTest::mouseMove(&area, QPoint(10, 10) + ((wanted - zoom.origin) / ratio).toPoint());
        QTest::mouseRelease(&area, Qt::LeftButton, Qt::NoModifier,
                            QPoint(10, 10) + ((wanted - zoom.origin) / ratio).toPoint());
        QImage screen = area.grab().toImage().convertToFormat(QImage::Format_RGB32);
        screen.setDevicePixelRatio(1);
        const QPoint corner = (-area.zoom().origin).toPoint();
        QVERIFY(QRect(corner, screen.size()).contains(QPoint(300, 380)));
        QCOMPARE(screen, area.picture().image.copy(QRect(corner, screen.size())).convertToFormat(QImage::Format_RGB32));
    }

    // A copy decoded at the size the area shows the picture at is shown
    // pixel for pixel where the whole picture would be; looked at closer, or
    // fitted into a larger area, it asks once for the whole picture, which
    // then takes its place in the same view.
    void reducedCopyShownUntilTheWholeComes()
    {
        PictureArea area;
        area.resize(594, 697);
        const QSize size(2400, 1800);
        const QImage whole = boxedPicture(size, grey, qRgb(0, 0, 200));
        const QImage copy = whole.scaled(area.screen().fitted(size), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QSignalSpy detail(&area, &PictureArea::detailWanted);
        area.setPicture(DecodedPicture{Picture{copy, Picture::Kind::Jpeg}, size});
        QCOMPARE(area.pictureSize(), size);
        QVERIFY(!area.holdsWholePicture());
        QCOMPARE(area.pictureRect(), fitPicture(size, area.size()));
        QImage screen = area.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const qreal ratio = screen.devicePixelRatio();
        screen.setDevicePixelRatio(1);
        const QRect shown(area.pictureRect().topLeft() * ratio, copy.size());
        QCOMPARE(screen.copy(shown), copy.convertToFormat(QImage::Format_RGB32));
        QCoreApplication::processEvents();
        QCOMPARE(detail.count(), 0);

        area.showActualSize();
        area.grab();
        QTRY_COMPARE(detail.count(), 1);
        area.grab();
        QCoreApplication::processEvents();
        QCOMPARE(detail.count(), 1);
        const PictureZoom zoomed = area.zoom();
        area.setWholePicture(Picture{whole, Picture::Kind::Jpeg});
        QVERIFY(area.holdsWholePicture());
        QCOMPARE(area.zoom(), zoomed);
        QImage actual = area.grab().toImage().convertToFormat(QImage::Format_RGB32);
        actual.setDevicePixelRatio(1);
        const QPoint corner = (-zoomed.origin).toPoint();
        QCOMPARE(actual, whole.copy(QRect(corner, actual.size())));

        PictureArea larger;
        larger.resize(594, 697);
        QSignalSpy largerDetail(&larger, &PictureArea::detailWanted);
        larger.setPicture(DecodedPicture{Picture{copy, Picture::Kind::Jpeg}, size});
        larger.resize(1200, 1000);
        larger.grab();
        QTRY_COMPARE(largerDetail.count(), 1);
    }

    void repaintReusesTheScaledImage()
    {
        PictureArea area;
        area.resize(594, 697);
        area.setPicture(Picture{outlinedPicture(QSize(4000, 3000), QImage::Format_RGB32), Picture::Kind::Jpeg});
        QCOMPARE(area.scalings(), 0);
        const QImage first = area.grab().toImage();
        QCOMPARE(area.scalings(), 1);
        QCOMPARE(area.grab().toImage(), first);
        QCOMPARE(area.scalings(), 1);

        area.resize(400, 300);
        QVERIFY(area.grab().toImage() != first);
        QCOMPARE(area.scalings(), 2);
        area.resize(594, 697);
        QCOMPARE(area.grab().toImage(), first);
        QCOMPARE(area.scalings(), 3);

        // A new picture of the same size is scaled anew, not taken for the old one.
        QImage blue(4000, 3000, QImage::Format_RGB32);
        blue.fill(qRgb(0, 0, 255));
        area.setPicture(Picture{blue, Picture::Kind::Png});
        const QImage shown = area.grab().toImage();
        QCOMPARE(area.scalings(), 4);
        QCOMPARE(QColor(shown.pixel(shown.width() / 2, shown.height() / 2)), QColor(0, 0, 255));
        QCOMPARE(area.grab().toImage(), shown);
        QCOMPARE(area.scalings(), 4);
    }
};

QTEST_MAIN(TestPictureArea)
#include "tst_picturearea.moc"
