// The picture area on screen: 3-pixel lime outlines drawn into a large
// picture stay visible at every scale, and a repaint reuses the scaled image.
// Run at device pixel ratios 1 and 2 (QT_SCALE_FACTOR); every check is made in
// device pixels.

#include "picturearea.h"

#include <QPainter>
#include <QTest>

#include <algorithm>

namespace {

const QRgb grey = qRgb(128, 128, 128);

// As the program outlines a detection: four lime fills, 3 pixels wide,
// centred on the box's outermost rows and columns, with square corners.
void drawOutline(QPainter &painter, const QRect &box)
{
    const QColor lime(0, 255, 0);
    painter.fillRect(QRect(box.left() - 1, box.top() - 1, box.width() + 2, 3), lime);
    painter.fillRect(QRect(box.left() - 1, box.bottom() - 1, box.width() + 2, 3), lime);
    painter.fillRect(QRect(box.left() - 1, box.top() - 1, 3, box.height() + 2), lime);
    painter.fillRect(QRect(box.right() - 1, box.top() - 1, 3, box.height() + 2), lime);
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
    QPainter painter(&image);
    for (const QRect &box : boxesIn(size))
        drawOutline(painter, box);
    painter.end();
    return image.convertToFormat(format);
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

} // namespace

class TestPictureArea : public QObject
{
    Q_OBJECT

private slots:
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
