#include "picture/picture.h"

#include "common/failure.h"
#include "common/oneline.h"
#include "picture/fit.h"
#include "picture/metafile/metafile.h"
#include "picture/rastermemory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <array>
#include <memory>

namespace {

struct Format
{
    QLatin1StringView extension; // without the dot, small letters
    QByteArrayView readerFormat; // Qt's reader
    Picture::Kind kind;
};

constexpr std::array formats{
    Format{QLatin1StringView("bmp"), "bmp", Picture::Kind::Bitmap},
    Format{QLatin1StringView("ico"), "ico", Picture::Kind::Icon},
    Format{QLatin1StringView("emf"), "", Picture::Kind::Metafile},
    Format{QLatin1StringView("wmf"), "", Picture::Kind::Metafile},
    Format{QLatin1StringView("jpg"), "jpeg", Picture::Kind::Jpeg},
    Format{QLatin1StringView("jpeg"), "jpeg", Picture::Kind::Jpeg},
    Format{QLatin1StringView("png"), "png", Picture::Kind::Png},
    Format{QLatin1StringView("tif"), "tiff", Picture::Kind::Tiff},
    Format{QLatin1StringView("tiff"), "tiff", Picture::Kind::Tiff},
    Format{QLatin1StringView("webp"), "webp", Picture::Kind::Webp},
};

const Format *formatFor(const QString &extension)
{
    for (const Format &format : formats) {
        if (extension.compare(format.extension, Qt::CaseInsensitive) == 0)
            return &format;
    }
    return nullptr;
}

// A picture file that refuses to be read further once told to stop, which
// ends its decoder's work at its next read.
class StoppableFile : public QFile
{
public:
    StoppableFile(const QString &path, const std::atomic<bool> &stop) : QFile(path), m_stop(stop) {}

protected:
    qint64 readData(char *data, qint64 length) override
    {
        return m_stop.load(std::memory_order_relaxed) ? -1 : QFile::readData(data, length);
    }

private:
    const std::atomic<bool> &m_stop;
};

// A picture file open for its decoder, by the format its extension names.
struct OpenPicture
{
    const Format *format = nullptr;
    QString shown; // the path as messages show it
    std::unique_ptr<StoppableFile> file;
};

// Refuses an extension without a decoder before the file is opened, and a
// file that cannot be opened.
OpenPicture openPicture(const QString &path, const std::atomic<bool> &stop)
{
    const QString extension = extensionOf(path);
    const Format *format = formatFor(extension);
    if (!format)
        throw Failure(unknownExtensionMessage(QStringLiteral("画像"), extension));

    OpenPicture open{format, oneLine(QDir::toNativeSeparators(path)), std::make_unique<StoppableFile>(path, stop)};
    // A named pipe or a device would block the window or never end.
    if (!QFileInfo(path).isFile() || !open.file->open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("画像ファイル %1 を開けません").arg(open.shown));
    return open;
}

// The reader of a raster picture, turning it upright, with its size checked.
std::unique_ptr<QImageReader> pictureReader(const OpenPicture &open)
{
    auto reader = std::make_unique<QImageReader>(open.file.get(), open.format->readerFormat.toByteArray());
    reader->setAutoDetectImageFormat(false);
    // The detection package reads the orientation tag of phone photographs;
    // the boxes it reports only land on the objects if we turn the picture too.
    reader->setAutoTransform(true);
    if (const std::optional<QString> refusal = pictureTooLarge(*reader))
        throw Failure(*refusal);
    return reader;
}

QImage readImage(QImageReader &reader, const OpenPicture &open)
{
    QImage image = reader.read();
    if (image.isNull()) {
        throw Failure(QStringLiteral("画像ファイル %1 を %2 画像として読み込めません (%3)")
                          .arg(open.shown, QString::fromLatin1(open.format->readerFormat.toByteArray().toUpper()),
                               reader.errorString()));
    }
    return image;
}

const std::atomic<bool> neverStopped{false};

} // namespace

QString extensionOf(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QString unknownExtensionMessage(const QString &noun, const QString &extension)
{
    return QStringLiteral("%1のファイル拡張子 (.%2) が不明です").arg(noun, extension);
}

const QList<Prompts::NameFilter> &pictureFilters()
{
    static const QList<Prompts::NameFilter> filters{
        {u"すべて (*.wbmp;*.webp;*.svg;*.gif;*.jpg;*.jpeg;*.png;*.bmp;*.ico;*.emf;*.wmf;*.tif;*.tiff)"_qs,
         u"*.wbmp;*.webp;*.svg;*.gif;*.jpg;*.jpeg;*.png;*.bmp;*.ico;*.emf;*.wmf;*.tif;*.tiff"_qs},
        {u"WBMP Images (*.wbmp)"_qs, u"*.wbmp"_qs},
        {u"WebP Images (*.webp)"_qs, u"*.webp"_qs},
        {u"Scalable Vector Graphics (*.svg)"_qs, u"*.svg"_qs},
        {u"GIF 画像 (*.gif)"_qs, u"*.gif"_qs},
        {u"JPEG イメージファイル (*.jpg)"_qs, u"*.jpg"_qs},
        {u"JPEG イメージファイル (*.jpeg)"_qs, u"*.jpeg"_qs},
        {u"Portable Network Graphics (*.png)"_qs, u"*.png"_qs},
        {u"ビットマップ (*.bmp)"_qs, u"*.bmp"_qs},
        {u"エンハンス メタファイル (*.emf)"_qs, u"*.emf"_qs},
        {u"メタファイル (*.wmf)"_qs, u"*.wmf"_qs},
        {u"TIFF 画像 (*.tif)"_qs, u"*.tif"_qs},
        {u"TIFF 画像 (*.tiff)"_qs, u"*.tiff"_qs},
    };
    return filters;
}

QStringList offeredExtensions()
{
    QStringList extensions;
    for (const Prompts::NameFilter &filter : pictureFilters()) {
        for (const QString &pattern : filter.patterns.split(u';')) {
            const QString extension = extensionOf(pattern);
            if (!extensions.contains(extension))
                extensions << extension;
        }
    }
    return extensions;
}

std::optional<QString> pictureTooLarge(QImageReader &reader)
{
    constexpr qint64 megabyte = qint64(1) << 20;
    const qint64 limit = largestPictureBytes();
    liftReaderAllocationLimit();
    const QSize stored = reader.size();
    if (stored.isEmpty())
        return std::nullopt;
    const QImage::Format format = reader.imageFormat();
    const int bitsPerPixel =
        std::max(32, format == QImage::Format_Invalid ? 0 : int(QImage::toPixelFormat(format).bitsPerPixel()));
    const qint64 bytes = qint64(stored.width()) * stored.height() * (bitsPerPixel / 8);
    if (bytes <= limit)
        return std::nullopt;
    const QSize upright =
        reader.transformation().testFlag(QImageIOHandler::TransformationRotate90) ? stored.transposed() : stored;
    return QStringLiteral("画像が大きすぎます: %1 × %2 ピクセル (展開すると %3 MB、上限は %4 MB)")
        .arg(upright.width())
        .arg(upright.height())
        .arg((bytes + megabyte / 2) / megabyte)
        .arg(limit / megabyte);
}

PictureFormat pictureFormatFor(const QString &path)
{
    const Format *format = formatFor(extensionOf(path));
    if (!format)
        return {};
    return {format->readerFormat.toByteArray(), format->kind};
}

Picture loadPicture(const QString &path)
{
    return loadPicture(path, neverStopped);
}

Picture loadPicture(const QString &path, const std::atomic<bool> &stop)
{
    const OpenPicture open = openPicture(path, stop);
    if (open.format->kind == Picture::Kind::Metafile) {
        // Read whole, so bounded: no real metafile comes near this.
        constexpr qint64 largestMetafile = qint64(256) * 1024 * 1024;
        if (open.file->size() > largestMetafile)
            throw Failure(QStringLiteral("画像ファイル %1 はメタファイルとして大きすぎます").arg(open.shown));
        return Picture{renderMetafile(open.file->readAll()), Picture::Kind::Metafile};
    }

    const std::unique_ptr<QImageReader> reader = pictureReader(open);
    QImage image = readImage(*reader, open);
    // A 16-bit PNG or TIFF decodes at 8 bytes a pixel (a float TIFF at 16):
    // twice what the 32-bit raster it is drawn on and shown as takes. Kept,
    // it would stay beside that raster for as long as it is shown.
    if (image.depth() > 32)
        image.convertTo(rasterFormat(image));
    return Picture{std::move(image), open.format->kind};
}

QSize PictureScreen::fitted(const QSize &size) const
{
    const QSize shown = fittedSize(size, area);
    if (!shown.isValid())
        return QSize(1, 1);
    return (QSizeF(shown) * ratio).toSize().expandedTo(QSize(1, 1));
}

std::optional<DecodedPicture> loadReducedPicture(const QString &path, const PictureScreen &screen,
                                                 const std::atomic<bool> &stop)
{
    // Told before the file is opened: the whole decode opens it again, and
    // says why an extension has no decoder.
    const Format *format = formatFor(extensionOf(path));
    if (!format || format->kind != Picture::Kind::Jpeg)
        return std::nullopt;
    const OpenPicture open = openPicture(path, stop);
    const std::unique_ptr<QImageReader> reader = pictureReader(open);
    const QSize stored = reader->size();
    if (stored.isEmpty() || !reader->supportsOption(QImageIOHandler::ScaledSize))
        return std::nullopt;
    // The reader turns the picture after the decoder has scaled it, so the
    // scaled size is asked for the way the pixels are stored.
    const bool turned = reader->transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const QSize upright = turned ? stored.transposed() : stored;
    const QSize shown = screen.fitted(upright);
    if (2 * shown.width() >= upright.width() || 2 * shown.height() >= upright.height())
        return std::nullopt;
    reader->setScaledSize(turned ? shown.transposed() : shown);
    return DecodedPicture{Picture{readImage(*reader, open), open.format->kind}, upright};
}
