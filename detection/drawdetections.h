#pragma once

#include "detection/detectionresult.h"
#include "picture/picture.h"

#include <QFont>
#include <QList>
#include <QLocale>
#include <QPoint>
#include <QRgb>

#include <array>

// The colour of the outlines and of the labels' bands (lime), and the width
// of the outlines' line in pixels. The picture area's reduction keeps lines of
// this colour and width visible in a big picture shown small.
inline constexpr QRgb outlineColour = 0xff00ff00;
inline constexpr int outlineWidth = 3;
// A segmentation's outline is filled with the outlines' colour at this
// opacity (of 255): a third of full strength.
inline constexpr int outlineFillAlpha = 85;
// A pose's keypoints are dots of this radius in the picture's pixels, so that
// on screen they grow and shrink with the picture as the lines do.
inline constexpr double keypointRadius = 3.5;
// A keypoint is drawn from this confidence on.
inline constexpr double keypointShownFrom = 0.5;
// The labels' bands are this many pixels high; a classifier's lines are
// stacked at the picture's top-left, one band each.
inline constexpr int labelBandHeight = 20;

// The font of the labels: bold, 13 pixels (10 points at 96 dpi), Segoe UI
// where installed, else the system's sans-serif.
QFont detectionLabelFont();

// Draws one lime outline and one label per record, in order, on a copy of
// `picture` and returns the copy as a Bitmap of the same size. An empty list
// returns `picture` itself, kind included. Throws Failure when the picture is
// not a raster (a metafile, or no picture at all). Needs a QGuiApplication
// for the fonts.
//
// What other tasks find is drawn with each record, before its label: a
// segmentation's outline filled at outlineFillAlpha and edged like a box,
// then the box; a pose's keypoints from keypointShownFrom on as dots, joined
// as a person's skeleton where there are 17; an oriented box's four corners
// as a rotated box in place of the upright one, its label at the corner
// nearest the top. A classifier's classes follow as lines "NAME: P%" in the
// labels' style at the picture's top-left, most likely first.
Picture DrawDetections(const Picture &picture, const QList<TDetectionResult> &results, const QLocale &locale);
Picture DrawDetections(const Picture &picture, const QList<TDetectionResult> &results,
                       const QList<ClassResult> &classes, const QLocale &locale);

// The same, drawing straight into `picture`'s pixels when nothing else shares
// them and they are already 32-bit: copying a 12-megapixel raster costs more
// than decoding it does here, and far more than the boxes.
Picture DrawDetections(Picture &&picture, const QList<TDetectionResult> &results, const QLocale &locale);
Picture DrawDetections(Picture &&picture, const QList<TDetectionResult> &results, const QList<ClassResult> &classes,
                       const QLocale &locale);

// Where a record's label hangs, as DrawDetections draws it: the bottom-left
// corner of its band. The box's top-left corner; an oriented box's corner
// nearest the top (the leftmost of two).
QPoint labelPosition(const TDetectionResult &result);

// The pairs of keypoints (0-based) joined for a model of a person's 17.
struct KeypointPair
{
    int from;
    int to;
};
extern const std::array<KeypointPair, 19> personSkeleton;
