#pragma once

#include "common/prompts.h"

#include <QImage>
#include <QList>
#include <QString>

// The save dialog's entries, in order, the first preselected: the kinds a
// picture can be saved as.
const QList<Prompts::NameFilter> &savedPictureFilters();

// The name a picture is first offered to be saved under: "<base name>_detected.png"
// in the folder of `picturePath`, the base name being the file name without
// its last extension.
QString detectedPictureName(const QString &picturePath);

// Writes `image` to `path` in the kind its extension names (png, jpg or jpeg,
// bmp, tif or tiff, webp (lossless), in any case), at full size, through a temporary file
// beside it that replaces `path` only once it is whole. Throws Failure naming
// the file; `path` is then as it was.
void savePicture(const QImage &image, const QString &path);
