#pragma once

#include <QSize>

// The largest size that fits in `box` with the aspect ratio of `size` kept,
// width and height truncated to whole pixels, so a thin stripe may come out
// zero pixels high. An invalid QSize when either is empty.
QSize fittedSize(const QSize &size, const QSize &box);
