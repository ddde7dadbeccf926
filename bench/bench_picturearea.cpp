// Cost of the picture area showing a 12-megapixel and a 48-megapixel picture
// at 1400x1050: a repaint with nothing changed, one step of a window resize (a
// new area size: the picture scaled anew, then painted), and the first paint
// of a new picture (its halved copies made too). For reference, Qt's area
// averaging straight from the full picture, and the process's first paint,
// whose memory is fresh (here a page costs about 20 us on first touch). Then
// zooming the 12-megapixel picture: each wheel step from the fitted view up to
// 8x, and pan frames (a drag, 7 pixels a frame) at zooms from the fitted one
// up. Medians, wall-clock, with the processor time of the zoom steps beside
// them, which the other work of a shared machine affects less. Last, the
// 12-megapixel picture after a run that found 300 boxes: a repaint with the
// area's readable labels, the first paint (the labels rendered once) and the
// zoom steps with them. Prints figures; asserts nothing.
#include "app/picturearea.h"
#include "benchsupport.h"
#include "detection/detectiontext.h"
#include "detection/drawdetections.h"
#include "picture/rastermemory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <utility>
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

// A wheel turn with the pointer `off` pixels right of the area's centre.
void wheel(PictureArea &area, int angle, Qt::KeyboardModifiers modifiers, double off = 0)
{
    const QPointF at(area.width() / 2.0 + off, area.height() / 2.0);
    send(area, QWheelEvent(at, area.mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, modifiers,
                           Qt::NoScrollPhase, false));
}

void mouse(PictureArea &area, QEvent::Type type, const QPointF &at, Qt::MouseButtons buttons)
{
    send(area, QMouseEvent(type, at, area.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                           buttons, Qt::NoModifier));
}

// 300 boxes on a 20 by 15 grid, a few kinds, as a crowded street gives them.
QList<TDetectionResult> crowd(const QSize &picture)
{
    const QStringList kinds{QStringLiteral("person"), QStringLiteral("car"), QStringLiteral("bicycle"),
                            QStringLiteral("traffic light"), QStringLiteral("handbag")};
    QList<TDetectionResult> records;
    for (int i = 0; i < 300; ++i) {
        const int left = (i % 20) * picture.width() / 20 + 7, top = (i / 20) * picture.height() / 15 + 25;
        records.append({0.25 + 0.0025 * i, i % 5, kinds.at(i % 5), {left, top, left + 150 + i % 40, top + 140}});
    }
    return records;
}

} // namespace

int main(int argc, char **argv)
{
    offscreenUnlessChosen();
    keepPictureSizedBlocks(); // the program's allocator settings
    QApplication app(argc, argv);

    const QSize size(1400, 1050);
    QImage canvas(QSize(1500, 1150) * qApp->devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(qApp->devicePixelRatio());
    for (const auto &[width, height] : {std::pair{8000, 6000}, std::pair{4000, 3000}}) {
        const Picture picture{photoLike(width, height), Picture::Kind::Jpeg};
        PictureArea area;
        area.resize(size);
        area.setPicture(picture);
        QElapsedTimer coldTimer;
        coldTimer.start();
        area.render(&canvas);
        const double cold = double(coldTimer.nsecsElapsed()) / 1e6;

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

        std::printf("picture %dx%d in an area of %dx%d\n", width, height, size.width(), size.height());
        report("repaint, nothing changed", repaint, 2);
        std::printf("  pictures scaled during %d repaints: %d\n", 101, repaintScalings);
        report("resize step (scaled from the halved copy, then painted)", resize, 30);
        report("first paint of a new picture (halved copy made)", first, 40);
        if (width == 8000)
            report("  the same, the process's first, its memory fresh", cold, 40);
        report("for reference: QImage::scaled(Smooth) of the full picture", direct, 30);
    }

    const Picture picture{photoLike(4000, 3000), Picture::Kind::Jpeg};
    PictureArea area;
    // Zoom steps about the centre, from the fitted view up to 8x: each step
    // in timed 7 times (stepping out between, untimed), its median kept. The
    // pointer moves by a fraction of a pixel each time, so that no step finds
    // the frame it would draw already made.
    area.resize(size);
    area.setPicture(picture);
    area.render(&canvas);
    std::vector<double> steps, stepsProcessor;
    std::printf("zoom steps in (scale after the step: median ms, processor ms)\n ");
    while (area.zoom().scale < 8) {
        std::vector<double> wall, processor;
        for (int repeat = 0; repeat < 7; ++repeat) {
            if (repeat > 0) {
                wheel(area, -120, Qt::ControlModifier);
                area.render(&canvas);
            }
            const double processorBefore = processorMilliseconds();
            QElapsedTimer timer;
            timer.start();
            wheel(area, 120, Qt::ControlModifier, 0.37 * repeat);
            area.render(&canvas);
            wall.push_back(double(timer.nsecsElapsed()) / 1e6);
            processor.push_back(processorMilliseconds() - processorBefore);
        }
        std::sort(wall.begin(), wall.end());
        std::sort(processor.begin(), processor.end());
        steps.push_back(wall[wall.size() / 2]);
        stepsProcessor.push_back(processor[processor.size() / 2]);
        std::printf(" %.2f: %.1f, %.1f", area.zoom().scale, steps.back(), stepsProcessor.back());
    }
    std::printf("\n");
    std::sort(steps.begin(), steps.end());
    std::sort(stepsProcessor.begin(), stepsProcessor.end());
    report("zoom step, median over the zooms", steps[steps.size() / 2], 16);
    report("zoom step, slowest zoom", steps.back(), 16);
    report("zoom step, slowest zoom in processor time", stepsProcessor.back(), 16);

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

    // After a run with 300 boxes: the area draws their labels readably
    // below 11/13 and leaves them to the picture from there up.
    const QList<TDetectionResult> records = crowd(picture.image.size());
    const Picture drawn = DrawDetections(picture, records, QLocale::c());
    QList<MarkedBox> boxes;
    for (qsizetype k = 0; k < records.size(); ++k) {
        const TDetectionResult &record = records.at(k);
        boxes.append({record.Rect.Left, record.Rect.Top, record.Rect.Right, record.Rect.Bottom,
                      detectionLabel(record, QLocale::c()), detectionLogLine(int(k + 1), record, QLocale::c())});
    }
    PictureArea run;
    run.resize(size);
    run.setPicture(drawn);
    run.render(&canvas);
    const double firstWithLabels = medianMilliseconds(
        11, [&] { run.render(&canvas); }, [&] { run.setBoxes(boxes); });
    const double repaintWithLabels = medianMilliseconds(101, [&] { run.render(&canvas); });
    run.setBoxes({});
    const double repaintWithout = medianMilliseconds(101, [&] { run.render(&canvas); });
    run.setBoxes(boxes);
    std::printf("picture 4000x3000 with 300 boxes in an area of %dx%d, labels drawn by the area: %s\n", size.width(),
                size.height(), run.drawsLabels() ? "yes" : "no");
    report("repaint with readable labels", repaintWithLabels, 4);
    std::printf("  the same without the boxes: %.2f ms\n", repaintWithout);
    report("first paint after the boxes came (labels rendered once)", firstWithLabels, 16);

    // The same zoom steps with the boxes handed to the area and without:
    // the picture's own cost (its many lime lines are kept visible by the
    // reduction) apart from the labels'.
    const auto zoomSteps = [&](bool withBoxes) {
        run.setBoxes(withBoxes ? boxes : QList<MarkedBox>());
        run.showFitted();
        run.render(&canvas);
        std::vector<double> steps, processorSteps;
        std::printf("zoom steps in, boxes %s (scale after the step: median ms, processor ms)\n ",
                    withBoxes ? "given" : "not given");
        while (run.zoom().scale < 8) {
            std::vector<double> wall, processor;
            for (int repeat = 0; repeat < 7; ++repeat) {
                if (repeat > 0) {
                    wheel(run, -120, Qt::ControlModifier);
                    run.render(&canvas);
                }
                const double processorBefore = processorMilliseconds();
                QElapsedTimer timer;
                timer.start();
                wheel(run, 120, Qt::ControlModifier, 0.37 * repeat);
                run.render(&canvas);
                wall.push_back(double(timer.nsecsElapsed()) / 1e6);
                processor.push_back(processorMilliseconds() - processorBefore);
            }
            std::sort(wall.begin(), wall.end());
            std::sort(processor.begin(), processor.end());
            steps.push_back(wall[wall.size() / 2]);
            processorSteps.push_back(processor[processor.size() / 2]);
            std::printf(" %.2f%s: %.1f, %.1f", run.zoom().scale, run.drawsLabels() ? "L" : "", steps.back(),
                        processorSteps.back());
        }
        std::printf("  (L: labels drawn by the area)\n");
        std::sort(steps.begin(), steps.end());
        std::sort(processorSteps.begin(), processorSteps.end());
        return std::pair{steps, processorSteps};
    };
    const auto [plainSteps, plainProcessor] = zoomSteps(false);
    const auto [labelSteps, labelProcessor] = zoomSteps(true);
    report("zoom step with 300 boxes, median over the zooms", labelSteps[labelSteps.size() / 2], 16);
    report("zoom step with 300 boxes, slowest zoom", labelSteps.back(), 16);
    report("zoom step with 300 boxes, slowest zoom in processor time", labelProcessor.back(), 16);
    std::printf("  the same picture, its boxes not given: slowest %.2f ms, in processor time %.2f ms\n",
                plainSteps.back(), plainProcessor.back());
    return 0;
}
