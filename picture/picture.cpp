#include "picture.h"

#include "failure.h"
#include "metafile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <array>

namespace {

struct Decoder
{
    QLatin1StringView extension; // without the dot, small letters
    QByteArrayView format;       // Qt's reader
    Picture::Kind kind;
};

constexpr std::array decoders{
    Decoder{QLatin1StringView("bmp"), "bmp", Picture::Kind::Bitmap},
    Decoder{QLatin1StringView("ico"), "ico", Picture::Kind::Icon},
    Decoder{QLatin1StringView("emf"), "", Picture::Kind::Metafile},
    Decoder{QLatin1StringView("wmf"), "", Picture::Kind::Metafile},
    Decoder{QLatin1StringView("jpg"), "jpeg", Picture::Kind::Jpeg},
    Decoder{QLatin1StringView("jpeg"), "jpeg", Picture::Kind::Jpeg},
    Decoder{QLatin1StringView("png"), "png", Picture::Kind::Png},
    Decoder{QLatin1StringView("tif"), "tiff", Picture::Kind::Tiff},
    Decoder{QLatin1StringView("tiff"), "tiff", Picture::Kind::Tiff},
};

// The text after the file name's last dot, as written; empty without a dot.
QString extensionOf(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1);
}

const Decoder *decoderFor(const QString &extension)
{
    for (const Decoder &decoder : decoders) {
        if (extension.compare(decoder.extension, Qt::CaseInsensitive) == 0)
            return &decoder;
    }
    return nullptr;
}

} // namespace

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
            const QString extension = pattern.section(u'.', 1);
            if (!extensions.contains(extension))
                extensions << extension;
        }
    }
    return extensions;
}

PictureDecoder pictureDecoderFor(const QString &path)
{
    const Decoder *decoder = decoderFor(extensionOf(path));
    if (!decoder)
        return {};
    return {decoder->format.toByteArray(), decoder->kind};
}

Picture loadPicture(const QString &path)
{
    const QString extension = extensionOf(path);
    const Decoder *decoder = decoderFor(extension);
    if (!decoder)
        throw Failure(QStringLiteral("画像のファイル拡張子 (.%1) が不明です").arg(extension));

    const QString shown = QDir::toNativeSeparators(path);
    QFile file(path);
    // A named pipe or a device would block the window or never end.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("画像ファイル %1 を開けません").arg(shown));

    if (decoder->kind == Picture::Kind::Metafile) {
        // Read whole, so bounded: no real metafile comes near this.
        constexpr qint64 largestMetafile = 256 * 1024 * 1024;
        if (file.size() > largestMetafile)
            throw Failure(QStringLiteral("画像ファイル %1 はメタファイルとして大きすぎます").arg(shown));
        return Picture{renderMetafile(file.readAll()), Picture::Kind::Metafile};
    }

    QImageReader reader(&file, decoder->format.toByteArray());
    reader.setAutoDetectImageFormat(false);
    // The detection package reads the orientation tag of phone photographs;
    // the boxes it reports only land on the objects if we turn the picture too.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) {
        throw Failure(
            QStringLiteral("画像ファイル %1 を %2 画像として読み込めません (%3)")
                .arg(shown, QString::fromLatin1(decoder->format.toByteArray().toUpper()), reader.errorString()));
    }
    return Picture{std::move(image), decoder->kind};
}
