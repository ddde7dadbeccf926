#include "picture/picturepreview.h"

#include "common/failure.h"
#include "picture/fit.h"
#include "picture/picture.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace {

// fittedSize(), but never below one pixel: a sliver still shows as a line.
QSize fitPreview(const QSize &size, const QSize &box)
{
    const QSize fitted = fittedSize(size, box);
    return fitted.isValid() ? fitted.expandedTo(QSize(1, 1)) : fitted;
}

QString sizeText(const QSize &size)
{
    return QStringLiteral("%1 x %2").arg(size.width()).arg(size.height());
}

PicturePreview unreadable()
{
    return {QImage(), QStringLiteral("画像を読み込めません")};
}

PicturePreview previewRead(const QString &path, const QByteArray &format, const QSize &box)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return unreadable();
    QImageReader reader(&file, format);
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(true);
    // Some decoders read the whole raster even for a preview (TIFF, BMP).
    if (const std::optional<QString> refusal = pictureTooLarge(reader))
        return {QImage(), *refusal};

    const QSize stored = reader.size();
    if (stored.isEmpty()) {
        // A decoder that cannot tell the size before decoding: decode, then scale.
        const QImage image = reader.read();
        if (image.isNull())
            return unreadable();
        return {image.scaled(fitPreview(image.size(), box), Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                sizeText(image.size())};
    }
    // The reader turns the picture after the decoder has scaled it, so the
    // scaled size is asked for the way the pixels are stored.
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const QSize upright = turned ? stored.transposed() : stored;
    const QSize shown = fitPreview(upright, box);
    reader.setScaledSize(turned ? shown.transposed() : shown);
    QImage image = reader.read();
    if (image.isNull())
        return unreadable();
    return {std::move(image), sizeText(upright)};
}

// Our metafile decoder renders at the picture's own size, within its own
// limits; only the scaled copy outlives this call.
PicturePreview previewRendered(const QString &path, const QSize &box)
{
    try {
        const QImage image = loadPicture(path).image;
        return {image.scaled(fitPreview(image.size(), box), Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                sizeText(image.size())};
    } catch (const Failure &) {
        return unreadable();
    }
}

} // namespace

PicturePreview previewPicture(const QString &path, const QSize &box)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return {};
    const PictureFormat format = pictureFormatFor(path);
    switch (format.kind) {
    case Picture::Kind::None:
        return {QImage(), QStringLiteral("表示できない形式です")};
    case Picture::Kind::Metafile:
        return previewRendered(path, box);
    default:
        return previewRead(path, format.readerFormat, box);
    }
}
