#pragma once

#include <QByteArray>
#include <QImage>

#include <atomic>

// `image` as the bytes of a PNG file, 8 bits a channel, RGB or (with an
// alpha channel) RGBA, encoded for speed rather than size: the rows are cut
// into strips that `threads` threads filter and compress at zlib's fastest
// setting at once, each strip's deflate data ending on a byte so that they
// join into the one zlib stream a PNG holds, as parallel gzip tools join
// theirs. A photograph of 48 megapixels, with a camera sensor's noise, comes
// out on two processors in a third of the time of Qt's writer at zlib's
// fastest level, and no larger (measured); flat colour compresses less well
// than there. Any reader decodes it to the same pixels. Empty when `stop`
// became true before it was done, or for a null image.
QByteArray encodeFastPng(const QImage &image, const std::atomic<bool> &stop, int threads);
