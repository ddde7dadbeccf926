#include "picture/savepicture.h"

#include "common/failure.h"
#include "picture/picture.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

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
    if (encoder == encoders.end())
        throw Failure(unknownExtensionMessage(QStringLiteral("画像"), extension));

    const auto failed = [&](const QString &reason) {
        return Failure(
            QStringLiteral("画像ファイル %1 を保存できません (%2)").arg(QDir::toNativeSeparators(path), reason));
    };
    // Encoded first, then written: a writer that meets a short write (a full
    // disk) only says that it failed, the file says why.
    QBuffer encoded;
    encoded.open(QIODevice::WriteOnly);
    QImageWriter writer(&encoded, encoder->format);
    writer.setQuality(encoder->quality);
    if (!writer.write(image))
        throw failed(writer.errorString());

    QSaveFile file(path);
    // Never written in place: a failure must leave the file it would replace.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw failed(file.errorString());
    // A full disk first takes what fits; the write after that says why not.
    const QByteArray &bytes = encoded.data();
    for (qint64 written = 0; written < bytes.size();) {
        const qint64 step = file.write(bytes.constData() + written, bytes.size() - written);
        if (step <= 0) {
            const QString reason = file.errorString();
            file.cancelWriting();
            throw failed(reason);
        }
        written += step;
    }
    if (!file.commit())
        throw failed(file.errorString());
}
