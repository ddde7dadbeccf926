#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// What the open-picture dialog shows beside its file list for one file.
struct PicturePreview
{
    QImage image; // upright and scaled to fit; null when there is nothing to show
    QString text; // the upright pixel size ("1600 x 1200"), a short note, or empty
};

// Previews `path` within `box` with the decoders and orientation handling of
// loadPicture, decoding no more than the preview needs where the decoder can
// scale. Nothing for a folder or a missing file; a note for an extension
// without a decoder or a file that does not decode. Never throws.
PicturePreview previewPicture(const QString &path, const QSize &box);
