#include "detection/drawdetections.h"

#include "common/failure.h"
#include "detection/detectiontext.h"
#include "picture/rastermemory.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cstdint>

namespace {

const QColor outlinePaint(outlineColour);
constexpr int bandHeight = 20;
constexpr int textOffsetX = 2;
constexpr int textOffsetY = 18;

// Coordinates come as any 32-bit value; everything more than a few pixels
// outside the picture is invisible, so it is pulled in before it reaches the
// rasteriser, whose fixed-point arithmetic does not cover the whole range.
struct Clamp
{
    std::int64_t width;
    std::int64_t height;

    int x(std::int64_t v) const { return int(std::clamp<std::int64_t>(v, -8, width + 8)); }
    int y(std::int64_t v) const { return int(std::clamp<std::int64_t>(v, -8, height + 8)); }

    // Fills columns [x1, x2) and rows [y1, y2).
    void fill(QPainter &painter, std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2) const
    {
        const int left = x(x1), top = y(y1), right = x(x2), bottom = y(y2);
        if (left < right && top < bottom)
            painter.fillRect(QRect(left, top, right - left, bottom - top), outlinePaint);
    }
};

// The line runs along the rectangle's outermost pixels, as a fill of it would
// cover them (columns Left to Right - 1, rows Top to Bottom - 1), one pixel of
// the 3-pixel pen on either side, with square corners. Drawn as four fills so
// that every pixel is exact; a box stored with Left > Right or Top > Bottom
// gets its lines where those values put them.
void drawOutline(QPainter &painter, const Clamp &clamp, const TRect &rect)
{
    const std::int64_t left = rect.Left, top = rect.Top;
    const std::int64_t right = std::int64_t(rect.Right) - 1, bottom = std::int64_t(rect.Bottom) - 1;
    const std::int64_t half = outlineWidth / 2;
    const std::int64_t spanLeft = std::min(left, right) - half, spanRight = std::max(left, right) + half + 1;
    const std::int64_t spanTop = std::min(top, bottom) - half, spanBottom = std::max(top, bottom) + half + 1;
    clamp.fill(painter, spanLeft, top - half, spanRight, top + half + 1);
    clamp.fill(painter, spanLeft, bottom - half, spanRight, bottom + half + 1);
    clamp.fill(painter, left - half, spanTop, left + half + 1, spanBottom);
    clamp.fill(painter, right - half, spanTop, right + half + 1, spanBottom);
}

void drawLabel(QPainter &painter, const Clamp &clamp, const QFontMetrics &metrics, const TRect &rect,
               const QString &label)
{
    const std::int64_t x = rect.Left, y = rect.Top;
    const std::int64_t width = metrics.horizontalAdvance(label);
    clamp.fill(painter, x, y - bandHeight, x + width + 4, y);

    // The text's cell (its advance by the font's ascent plus descent) is lime
    // too, also where it reaches past the band, as with an opaque background.
    const std::int64_t cellLeft = x + textOffsetX, cellTop = y - textOffsetY;
    const std::int64_t cellRight = cellLeft + width, cellBottom = cellTop + metrics.height();
    if (cellRight <= 0 || cellBottom <= 0 || cellLeft >= clamp.width || cellTop >= clamp.height)
        return;
    clamp.fill(painter, cellLeft, cellTop, cellRight, cellBottom);
    painter.drawText(QPoint(int(cellLeft), int(cellTop) + metrics.ascent()), label);
}

} // namespace

QFont detectionLabelFont()
{
    QFont font;
    const QString preferred = QStringLiteral("Segoe UI");
    if (QFontDatabase::hasFamily(preferred)) {
        font.setFamily(preferred);
    } else {
        font.setFamily(QStringLiteral("sans-serif"));
        font.setStyleHint(QFont::SansSerif);
    }
    font.setPixelSize(13);
    font.setBold(true);
    return font;
}

Picture DrawDetections(const Picture &picture, const QList<TDetectionResult> &results, const QLocale &locale)
{
    return DrawDetections(Picture(picture), results, locale);
}

Picture DrawDetections(Picture &&picture, const QList<TDetectionResult> &results, const QLocale &locale)
{
    if (results.isEmpty())
        return std::move(picture);
    if (picture.kind == Picture::Kind::Metafile)
        throw Failure(QStringLiteral("メタファイルはビットマップに変換できません"));
    if (!picture.isRaster() || picture.image.isNull())
        throw Failure(QStringLiteral("画像が読み込まれていないため、ビットマップに変換できません"));

    const QImage::Format format = rasterFormat(picture.image);
    QImage canvas = drawingCanvas(std::move(picture.image), format);
    if (canvas.isNull())
        throw Failure(QStringLiteral("メモリが不足しているため、ビットマップを作成できません"));
    // A file named like "cat@2x.png" is read with a device pixel ratio of 2,
    // which would halve every coordinate the painter is given.
    canvas.setDevicePixelRatio(1.0);

    {
        QPainter painter(&canvas);
        if (!painter.isActive())
            throw Failure(QStringLiteral("メモリが不足しているため、ビットマップを作成できません"));
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        painter.setFont(detectionLabelFont());
        painter.setPen(Qt::black);
        const QFontMetrics metrics = painter.fontMetrics();
        const Clamp clamp{canvas.width(), canvas.height()};
        for (const TDetectionResult &result : results) {
            drawOutline(painter, clamp, result.Rect);
            drawLabel(painter, clamp, metrics, result.Rect, detectionLabel(result, locale));
        }
    }
    return Picture{std::move(canvas), Picture::Kind::Bitmap};
}
