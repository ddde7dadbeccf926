#pragma once

#include "prompts.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

// What the picture area holds: the decoded pixels and the kind of file they
// came from. A metafile is shown rendered, but is not a raster that can be
// drawn on (drawing on it fails with a conversion error).
struct Picture
{
    enum class Kind { None, Bitmap, Icon, Jpeg, Png, Tiff, Metafile };

    QImage image; // upright: any orientation tag of the file already applied
    Kind kind = Kind::None;

    bool isNull() const { return kind == Kind::None; }
    bool isRaster() const { return kind != Kind::None && kind != Kind::Metafile; }
};

// Decodes `path` by its extension, compared without regard to case. An
// extension without a decoder fails before the file is opened. Throws Failure.
Picture loadPicture(const QString &path);

// The decoder our table holds for the extension of `path`, compared without
// regard to case; kind None when it has none.
struct PictureDecoder
{
    QByteArray readerFormat; // Qt's image reader; a metafile has a decoder of our own
    Picture::Kind kind = Picture::Kind::None;
};

PictureDecoder pictureDecoderFor(const QString &path);

// The open-picture dialog's entries, in order, the first preselected. They
// offer kinds of file that no decoder of the table reads, which the detection
// package may still read.
const QList<Prompts::NameFilter> &pictureFilters();

// Every extension the dialog's entries offer, without the dot, in order.
QStringList offeredExtensions();
