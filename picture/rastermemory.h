#pragma once

#include <QImage>
#include <QtGlobal>

// Where the program's rasters get their memory, in one place: how large a
// decoded picture may be, the memory a detection run draws on, and the
// allocator's settings that the program makes at start.

// The most bytes a decoded picture may take: 1 GiB (268 megapixels at 4
// bytes a pixel) and no more than a quarter of the machine's memory,
// whichever is smaller. Phones and cameras save 48 to 200 megapixels, which
// open where memory allows; a picture that would take the machine's memory,
// such as a small file that claims 20000 x 20000 pixels, never does.
qint64 largestPictureBytes();

// Lifts the image readers' own allocation limit to largestPictureBytes().
void liftReaderAllocationLimit();

// `source` in `format`, as an image of its own to draw on: its own pixels when
// nothing else shares them, else a copy, in canvas memory when no conversion
// is needed. Null when memory is short.
QImage drawingCanvas(QImage &&source, QImage::Format format);

// The program's allocator settings: blocks up to 256 MB, a phone photo's
// rasters, come from the heap and freed ones stay there for the next picture.
// runOrvisk makes them first; benchmarks that time the program's pictures
// make them too, tests do not.
void keepPictureSizedBlocks();
