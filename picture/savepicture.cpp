#include "picture/savepicture.h"

#include "common/atomicfile.h"
#include "common/failure.h"
#include "picture/picture.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>

#include <algorithm>
#include <array>

namespace {

struct Encoder
{
    QLatin1StringView extension; // without the dot, small letters
    const char *format;          // Qt's writer
    int quality;                 // -1: the writer's default
};

// JPEG at 95: the labels' black text on lime keeps its edges. WebP at 100 is
// its lossless form, as PNG is.
constexpr std::array encoders{
    Encoder{QLatin1StringView("png"), "png", -1},    Encoder{QLatin1StringView("jpg"), "jpeg", 95},
    Encoder{QLatin1StringView("jpeg"), "jpeg", 95},  Encoder{QLatin1StringView("bmp"), "bmp", -1},
    Encoder{QLatin1StringView("tif"), "tiff", -1},   Encoder{QLatin1StringView("tiff"), "tiff", -1},
    Encoder{QLatin1StringView("webp"), "webp", 100},
};

} // namespace

const QList<Prompts::NameFilter> &savedPictureFilters()
{
    static const QList<Prompts::NameFilter> filters{
        {u"Portable Network Graphics (*.png)"_qs, u"*.png"_qs},
        {u"JPEG イメージファイル (*.jpg;*.jpeg)"_qs, u"*.jpg;*.jpeg"_qs},
        {u"ビットマップ (*.bmp)"_qs, u"*.bmp"_qs},
        {u"TIFF 画像 (*.tif;*.tiff)"_qs, u"*.tif;*.tiff"_qs},
        {u"WebP Images (*.webp)"_qs, u"*.webp"_qs},
    };
    return filters;
}

QString detectedPictureName(const QString &picturePath)
{
    const QFileInfo picture(picturePath);
    return QDir(picture.path()).filePath(picture.completeBaseName() + QStringLiteral("_detected.png"));
}

void savePicture(const QImage &image, const QString &path)
{
    const QString extension = extensionOf(path);
    const auto encoder = std::find_if(encoders.begin(), encoders.end(), [&](const Encoder &candidate) {
        return extension.compare(candidate.extension, Qt::CaseInsensitive) == 0;
    });
    const QString kind = QStringLiteral("画像");
    if (encoder == encoders.end())
        throw Failure(unknownExtensionMessage(kind, extension));

    // Encoded first, then written: a writer that meets a short write (a full
    // disk) only says that it failed, the file says why.
    QBuffer encoded;
    encoded.open(QIODevice::WriteOnly);
    QImageWriter writer(&encoded, encoder->format);
    writer.setQuality(encoder->quality);
    if (!writer.write(image))
        throw FileWriteFailure(kind, path, writer.errorString());

    writeFileAtomically(path, encoded.data(), kind);
}
