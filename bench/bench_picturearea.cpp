// Cost of the picture area showing a 12-megapixel picture at 1400x1050: a
// repaint with nothing changed, one step of a window resize (a new area size:
// the picture scaled anew, then painted), and the first paint of a new picture
// (its halved copy made too). For reference, Qt's area averaging straight from
// the full picture. Then zooming: each wheel step from the fitted view up to
// 8x and back, and pan frames (a drag, 7 pixels a frame) at zooms from the
// fitted one up. Medians (the zoom steps: each one's time, and the slowest),
// wall-clock. Prints figures; asserts nothing.
#include "benchsupport.h"
#include "picturearea.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

void report(const char *figure, double milliseconds, double goal)
{
    std::printf("%s: %.2f ms, %.2f of the %.0f ms goal\n", figure, milliseconds, milliseconds / goal, goal);
}

// The calling thread's processor time in milliseconds: what a step costs
// apart from the other work of a shared machine.
double processorMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void send(QWidget &widget, QEvent &&event)
{
    QCoreApplication::sendEvent(&widget, &event);
}

void wheel(PictureArea &area, int angle, Qt::KeyboardModifiers modifiers)
{
    const QPointF at(area.width() / 2.0, area.height() / 2.0);
    send(area, QWheelEvent(at, area.mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, modifiers,
                           Qt::NoScrollPhase, false));
}

void mouse(PictureArea &area, QEvent::Type type, const QPointF &at, Qt::MouseButtons buttons)
{
    send(area, QMouseEvent(type, at, area.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                           buttons, Qt::NoModifier));
}

} // namespace

int main(int argc, char **argv)
{
    offscreenUnlessChosen();
    QApplication app(argc, argv);

    const Picture picture{photoLike(4000, 3000), Picture::Kind::Jpeg};
    const QSize size(1400, 1050);
    PictureArea area;
    area.resize(size);
    area.setPicture(picture);
    QImage canvas(QSize(1500, 1150) * area.devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(area.devicePixelRatioF());
    area.render(&canvas);

    const int scalingsBefore = area.scalings();
    const double repaint = medianMilliseconds(101, [&] { area.render(&canvas); });
    const int repaintScalings = area.scalings() - scalingsBefore;

    // A drag by one pixel at a time, so that every step is a new size.
    int step = 0;
    const double resize = medianMilliseconds(
        41, [&] { area.render(&canvas); },
        [&] {
            ++step;
            area.resize(size + QSize(step % 2, step % 2));
        });

    const double first = medianMilliseconds(
        11, [&] { area.render(&canvas); },
        [&] {
            area.resize(size);
            area.setPicture(picture);
        });

    QImage scaled;
    const double direct = medianMilliseconds(
        11, [&] { scaled = picture.image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation); });

    std::printf("picture 4000x3000 in an area of %dx%d\n", size.width(), size.height());
    report("repaint, nothing changed", repaint, 2);
    std::printf("  pictures scaled during %d repaints: %d\n", 101, repaintScalings);
    report("resize step (scaled from the halved copy, then painted)", resize, 30);
    report("first paint of a new picture (halved copy made)", first, 40);
    report("for reference: QImage::scaled(Smooth) of the full picture", direct, 30);

    // Zoom steps about the centre, from the fitted view up to 8x and back.
    area.resize(size);
    area.setPicture(picture);
    area.render(&canvas);
    std::vector<double> steps, stepsProcessor;
    std::printf("zoom steps (scale after the step: ms, processor ms)\n ");
    for (const int angle : {120, -120}) {
        for (int step = 0; step < 40; ++step) {
            const double before = area.zoom().scale;
            const double processor = processorMilliseconds();
            QElapsedTimer timer;
            timer.start();
            wheel(area, angle, Qt::ControlModifier);
            area.render(&canvas);
            const double elapsed = double(timer.nsecsElapsed()) / 1e6;
            if (area.zoom().scale == before)
                break;
            steps.push_back(elapsed);
            stepsProcessor.push_back(processorMilliseconds() - processor);
            std::printf(" %.2f: %.1f, %.1f", area.zoom().scale, elapsed, stepsProcessor.back());
        }
    }
    std::printf("\n");
    std::sort(steps.begin(), steps.end());
    std::sort(stepsProcessor.begin(), stepsProcessor.end());
    report("zoom step, median", steps[steps.size() / 2], 16);
    report("zoom step, slowest", steps.back(), 16);
    report("zoom step, slowest in processor time", stepsProcessor.back(), 16);

    // A drag across the picture at each zoom.
    double slowestPan = 0;
    for (const double scale : {0.0, 0.45, 0.6, 0.9, 1.0, 2.0, 8.0}) {
        area.showFitted();
        if (scale > 0) {
            while (area.zoom().scale < scale)
                wheel(area, 10, Qt::ControlModifier);
        }
        if (area.isFitted()) // the fitted view does not pan: one step in
            wheel(area, 120, Qt::ControlModifier);
        area.render(&canvas);
        QPointF at(area.width() - 10.0, area.height() - 10.0);
        mouse(area, QEvent::MouseButtonPress, at, Qt::LeftButton);
        const double processor = processorMilliseconds();
        const double pan = medianMilliseconds(41, [&] {
            at -= QPointF(7, 5);
            mouse(area, QEvent::MouseMove, at, Qt::LeftButton);
            area.render(&canvas);
        });
        const double panProcessor = (processorMilliseconds() - processor) / 41;
        mouse(area, QEvent::MouseButtonRelease, at, Qt::NoButton);
        slowestPan = std::max(slowestPan, pan);
        std::printf("pan frame at %.2f: %.2f ms, %.2f of the 16 ms goal (processor: %.2f ms a frame)\n",
                    area.zoom().scale, pan, pan / 16, panProcessor);
    }
    report("pan frame, slowest zoom", slowestPan, 16);
    return 0;
}
