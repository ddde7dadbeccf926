// Time of DrawDetections on a 12-megapixel picture, copying it and drawing
// in place, against the decoding of the same picture as a JPEG (what the
// detection run does just before drawing).
#include "benchsupport.h"
#include "detection/drawdetections.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

QList<TDetectionResult> boxes(int count, int width, int height)
{
    QList<TDetectionResult> results;
    for (int i = 0; i < count; ++i) {
        TDetectionResult result;
        result.ClassName = i % 2 ? QStringLiteral("person") : QStringLiteral("traffic light");
        result.Confidence = 0.25 + (i % 75) / 100.0;
        const int w = 60 + (i * 37) % 400, h = 60 + (i * 53) % 300;
        const int x = (i * 7919) % (width - w), y = 20 + (i * 104729) % (height - h - 20);
        result.Rect = {x, y, x + w, y + h};
        results.append(result);
    }
    return results;
}

// `count` segmentation records with outlines of `points` points: wavy
// rings of 40 to 290 pixels across the picture, their boxes around them.
QList<TDetectionResult> outlines(int count, int points, int width, int height)
{
    QList<TDetectionResult> results = boxes(count, width, height);
    for (TDetectionResult &result : results) {
        const TRect &box = result.Rect;
        const double cx = (box.Left + box.Right) / 2.0, cy = (box.Top + box.Bottom) / 2.0;
        const double rx = (box.Right - box.Left) / 2.0, ry = (box.Bottom - box.Top) / 2.0;
        for (int k = 0; k < points; ++k) {
            const double angle = 6.283185307179586 * k / points, wave = 0.85 + 0.15 * std::sin(5 * angle);
            result.Polygon.append(QPointF(cx + rx * wave * std::cos(angle), cy + ry * wave * std::sin(angle)));
        }
    }
    return results;
}

} // namespace

int main(int argc, char **argv)
{
    offscreenUnlessChosen();
    QGuiApplication app(argc, argv);

    const int width = 4000, height = 3000;
    const QImage image = photoLike(width, height);
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 90);
    }
    const double decode = millisecondsPerCall(3, [&] {
        QImage decoded;
        decoded.loadFromData(jpeg, "JPEG");
    });
    std::printf("reference: decoding a %dx%d JPEG (%lld kB): %.1f ms\n", width, height,
                static_cast<long long>(jpeg.size() / 1024), decode);

    const Picture picture{image, Picture::Kind::Jpeg};
    for (int count : {10, 100, 1000}) {
        const QList<TDetectionResult> results = boxes(count, width, height);
        const double drawing = millisecondsPerCall(count >= 1000 ? 5 : 10, [&] {
            const Picture drawn = DrawDetections(picture, results, QLocale::c());
            Q_UNUSED(drawn);
        });
        Picture reused{image.copy(), Picture::Kind::Jpeg};
        const double inPlace = millisecondsPerCall(
            count >= 1000 ? 5 : 10, [&] { reused = DrawDetections(std::move(reused), results, QLocale::c()); });
        std::printf("%5d boxes: %.1f ms per call on a copy, %.3f of the decoding; "
                    "%.1f ms drawn in place, %.3f of the decoding\n",
                    count, drawing, drawing / decode, inPlace, inPlace / decode);
    }

    // A segmentation model's outlines: each tinted inside and edged, then
    // its box and label. The best of 15: on a shared machine the others
    // are the neighbours' time.
    const QList<TDetectionResult> segmented = outlines(100, 200, width, height);
    const QList<TDetectionResult> plain = boxes(100, width, height);
    Picture reused{image.copy(), Picture::Kind::Jpeg};
    const auto best = [&](const QList<TDetectionResult> &records) {
        return timedCalls(15, [&] { reused = DrawDetections(std::move(reused), records, QLocale::c()); }).front();
    };
    const double withOutlines = best(segmented), boxesOnly = best(plain);
    std::printf("100 outlines of 200 points: %.1f ms drawn in place (goal <= 60), the same boxes alone %.1f ms "
                "(best of 15)\n",
                withOutlines, boxesOnly);
    return 0;
}
