#pragma once

#include "common/prompts.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>

class QImageReader;

// What the picture area holds: the decoded pixels and the kind of file they
// came from. A metafile is shown rendered, but is not a raster that can be
// drawn on (drawing on it fails with a conversion error).
struct Picture
{
    enum class Kind { None, Bitmap, Icon, Jpeg, Png, Tiff, Webp, Metafile };

    QImage image; // upright: any orientation tag of the file already applied
    Kind kind = Kind::None;

    bool isNull() const { return kind == Kind::None; }
    bool isRaster() const { return kind != Kind::None && kind != Kind::Metafile; }
};

// The 32-bit format in which `image` is drawn on and shown: premultiplied
// ARGB when it has an alpha channel, else RGB32. Qt's painter is fastest on
// these two, and a picture without alpha never gains any.
inline QImage::Format rasterFormat(const QImage &image)
{
    return image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
}

// The text after the file name's last dot, as written; empty without a dot.
// The one reading of an extension, for opening and saving pictures and for
// saving results.
QString extensionOf(const QString &path);

// The refusal of a file whose extension (from extensionOf) names no format of
// ours, for a file of `noun` (画像, 結果): "画像のファイル拡張子 (.xyz) が不明です".
QString unknownExtensionMessage(const QString &noun, const QString &extension);

// Decodes `path` by its extension, compared without regard to case. An
// extension without a decoder fails before the file is opened. Throws Failure.
// Once `stop` is true, the decoder's next read fails, and so does the decode.
Picture loadPicture(const QString &path, const std::atomic<bool> &stop);
Picture loadPicture(const QString &path);

// Where a picture is shown: the picture area's size in device-independent
// pixels and its device pixels to each of them.
struct PictureScreen
{
    QSize area;
    double ratio = 1;

    // The device pixels a picture of `size` takes, fitted into the area with
    // its aspect ratio kept (fittedSize, at the area's size), at least one.
    QSize fitted(const QSize &size) const;
    friend bool operator==(const PictureScreen &, const PictureScreen &) = default;
};

// A picture as it is shown: its pixels, either the whole raster or a copy
// reduced to the screen, and the picture's own size.
struct DecodedPicture
{
    Picture picture;
    QSize size; // upright, in the picture's own pixels

    bool whole() const { return picture.image.size() == size; }
};

// `path` decoded at the size `screen` shows it at (PictureScreen::fitted),
// upright, where it would be shown at less than half its size and its
// decoder scales while it decodes (JPEG's DCT scaling reads an eighth of the
// coefficients for an eighth of the size): a 48-megapixel photograph in a
// sixth of the time, and a twentieth of the memory. Nothing for any other
// picture, which loadPicture decodes whole (an extension without a decoder
// included: loadPicture says so). Fails as loadPicture does, with its texts.
// Throws Failure.
std::optional<DecodedPicture> loadReducedPicture(const QString &path, const PictureScreen &screen,
                                                 const std::atomic<bool> &stop);

// The refusal of the picture `reader` is about to decode when the size in its
// header puts it above largestPictureBytes() (rastermemory.h), counted at 4 bytes a pixel at
// least (every picture is drawn on and shown as a 32-bit raster); nothing when
// it is within the limit or its size is not known before decoding. Lifts the
// image readers' own allocation limit to ours.
std::optional<QString> pictureTooLarge(QImageReader &reader);

// The row of our format table for the extension of `path`, compared without
// regard to case; kind None when the table has none.
struct PictureFormat
{
    QByteArray readerFormat; // Qt's image reader; a metafile has a decoder of our own
    Picture::Kind kind = Picture::Kind::None;
};

PictureFormat pictureFormatFor(const QString &path);

// The open-picture dialog's entries, in order, the first preselected. They
// offer kinds of file that the format table does not hold, which the detection
// package may still read.
const QList<Prompts::NameFilter> &pictureFilters();

// Every extension the dialog's entries offer, without the dot, in order.
QStringList offeredExtensions();
