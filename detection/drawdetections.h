#pragma once

#include "detection/detectionresult.h"
#include "picture/picture.h"

#include <QFont>
#include <QList>
#include <QLocale>
#include <QRgb>

// The colour of the outlines and of the labels' bands (lime), and the width
// of the outlines' line in pixels. The picture area's reduction keeps lines of
// this colour and width visible in a big picture shown small.
inline constexpr QRgb outlineColour = 0xff00ff00;
inline constexpr int outlineWidth = 3;

// The font of the labels: bold, 13 pixels (10 points at 96 dpi), Segoe UI
// where installed, else the system's sans-serif.
QFont detectionLabelFont();

// Draws one lime outline and one label per record, in order, on a copy of
// `picture` and returns the copy as a Bitmap of the same size. An empty list
// returns `picture` itself, kind included. Throws Failure when the picture is
// not a raster (a metafile, or no picture at all). Needs a QGuiApplication
// for the fonts.
Picture DrawDetections(const Picture &picture, const QList<TDetectionResult> &results, const QLocale &locale);

// The same, drawing straight into `picture`'s pixels when nothing else shares
// them and they are already 32-bit: copying a 12-megapixel raster costs more
// than decoding it does here, and far more than the boxes.
Picture DrawDetections(Picture &&picture, const QList<TDetectionResult> &results, const QLocale &locale);
