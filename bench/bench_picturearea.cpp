// Cost of the picture area showing a 12-megapixel and a 48-megapixel picture
// at 1400x1050: a repaint with nothing changed, one step of a window resize (a
// new area size: the picture scaled anew, then painted), and the first paint
// of a new picture (its halved copies made too). For reference, Qt's area
// averaging straight from the full picture. Medians, wall-clock. Prints
// figures; asserts nothing.
#include "application.h"
#include "benchsupport.h"
#include "picturearea.h"

#include <QElapsedTimer>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

void report(const char *figure, double milliseconds, double goal)
{
    std::printf("%s: %.2f ms, %.2f of the %.0f ms goal\n", figure, milliseconds, milliseconds / goal, goal);
}

} // namespace

int main(int argc, char **argv)
{
    offscreenUnlessChosen();
    OrviskApplication app(argc, argv); // with its allocator settings

    for (const auto &[width, height] : {std::pair{4000, 3000}, std::pair{8000, 6000}}) {
        const Picture picture{photoLike(width, height), Picture::Kind::Jpeg};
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

        std::printf("picture %dx%d in an area of %dx%d\n", width, height, size.width(), size.height());
        report("repaint, nothing changed", repaint, 2);
        std::printf("  pictures scaled during %d repaints: %d\n", 101, repaintScalings);
        report("resize step (scaled from the halved copy, then painted)", resize, 30);
        report("first paint of a new picture (halved copy made)", first, 30);
        report("for reference: QImage::scaled(Smooth) of the full picture", direct, 30);
    }
    return 0;
}
