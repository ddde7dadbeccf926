#pragma once

#include <QByteArray>
#include <QImage>

// Renders a Windows metafile (WMF, with or without the placeable header) or an
// enhanced metafile (EMF), told apart by their content, at the picture's own
// size onto a white background. Records that are not rendered are skipped.
// A malformed file throws Failure with the decoder's message.
QImage renderMetafile(const QByteArray &data);
