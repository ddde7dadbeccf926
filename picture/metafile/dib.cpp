/*
 * Decodes a bitmap embedded in a metafile record into a QImage with 32 bits a pixel. decodeDib
 * reads the header first, then the masks and the colour table, whose sizes say where the pixels
 * start if the request does not. Run-length data goes through expandRle, and masked pixels through
 * Channel. Damaged data ends in a failure, while an unsupported compression gives a Dib with a
 * null image, which callers have to test for. dibSourceRect depends on the bottomUp flag that
 * decodeDib sets.
 */
#include "picture/metafile/metafile_p.h"

#include <bit>

namespace metafile {

namespace {

enum : quint32 { BiRgb = 0, BiRle8 = 1, BiRle4 = 2, BiBitfields = 3, BiJpeg = 4, BiPng = 5, BiAlphaBitfields = 6 };

[[noreturn]] void failTooLarge(qint64 offset)
{
    fail(QStringLiteral("ビットマップが大きすぎます (オフセット %1)").arg(offset));
}

// One colour channel given by a bit mask, scaled to eight bits.
struct Channel
{
    quint32 mask = 0;
    int shift = 0;
    // The channel's largest raw value; 0 marks a channel without a mask.
    quint32 max = 0;

    explicit Channel(quint32 m = 0) : mask(m)
    {
        if (!m)
            return;
        // The mask 0x07E0 gives shift 5, bits 0x3F and max 63. The power of two is taken in 64
        // bits because a full 32-bit mask needs 1 << 32.
        shift = std::countr_zero(m);
        const quint32 bits = m >> shift;
        // A mask with holes is read as if its bits were contiguous from its lowest.
        max = quint32((quint64(1) << std::bit_width(bits)) - 1);
    }
    int operator()(quint32 pixel) const
    {
        // An absent channel reads as 0, which also avoids a division by zero.
        if (!max)
            return 0;
        // Adding max / 2 rounds to nearest: 16 of 31 gives (4080 + 15) / 31 = 132, not 131. The
        // product needs 64 bits for wide masks.
        return int((quint64((pixel & mask) >> shift) * 255 + max / 2) / max);
    }
};

// Expands run-length coded rows into one index per pixel, bottom row first
// in the stream. Every step consumes input, so the loop ends with the data.
QByteArray expandRle(const uchar *data, qint64 size, int width, int height, bool fourBit)
{
    // Pixels that the stream skips keep index 0.
    QByteArray indices(qsizetype(width) * height, '\0');
    qint64 x = 0;
    qint64 y = 0;
    qint64 i = 0;
    const auto put = [&](int value) {
        // Pixels outside the bitmap are dropped but still move x. Row 0 of the stream is stored as
        // the last row, so the result has its top row first.
        if (x < width && y < height)
            indices[qsizetype((height - 1 - y) * width + x)] = char(value);
        ++x;
    };
    while (i + 1 < size) {
        const int count = data[i];
        const int value = data[i + 1];
        i += 2;
        if (count > 0) {
            // With four bits the two halves of the byte alternate: count 5 and value 0x3A give 3,
            // A, 3, A, 3.
            for (int k = 0; k < count && x < width; ++k)
                put(fourBit ? (k % 2 ? value & 0xF : value >> 4) : value);
            continue;
        }
        if (value == 0) { // end of line
            x = 0;
            ++y;
        } else if (value == 1) { // end of bitmap
            break;
        } else if (value == 2) { // delta
            if (i + 1 >= size)
                break;
            x += data[i];
            y += data[i + 1];
            i += 2;
        } else { // a literal run, padded to a word
            // Five four-bit pixels take 3 bytes and one of padding, so i moves on by 4.
            const qint64 bytes = fourBit ? (value + 1) / 2 : value;
            // A run cut off by the end of the data stops the decoding; the rows so far are kept.
            if (i + bytes > size)
                break;
            for (int k = 0; k < value; ++k) {
                const int v = fourBit ? (k % 2 ? data[i + k / 2] & 0xF : data[i + k / 2] >> 4) : data[i + k];
                put(v);
            }
            i += bytes + (bytes & 1);
        }
        if (y >= height)
            break;
    }
    return indices;
}

} // namespace

// Source coordinates of a bottom-up bitmap count from its lower edge, while the image starts at
// the top. With height 100, y 10 and h 20 the rectangle starts at row 70.
QRectF dibSourceRect(const Dib &dib, double x, double y, double w, double h)
{
    if (!dib.bottomUp)
        return QRectF(x, y, w, h);
    return QRectF(x, dib.image.height() - y - h, w, h);
}

Dib decodeDib(const Record &rec, const DibRequest &request, const QList<QRgb> &palette, qint64 maxPixels)
{
    const qint64 at = request.bmi;
    if (request.bmiSize < 12)
        failRecord(rec.offset());
    const quint32 headerSize = rec.u32(at);
    qint64 width;
    qint64 height;
    int bpp;
    quint32 compression = BiRgb;
    quint32 colorsUsed = 0;
    int entrySize = 4;
    // The short header has unsigned 16-bit sizes, so its bitmaps are always bottom-up, and its
    // colour table has three bytes an entry.
    if (headerSize == 12) { // BITMAPCOREHEADER
        width = rec.u16(at + 4);
        height = rec.u16(at + 6);
        bpp = rec.u16(at + 10);
        entrySize = 3;
    } else if (headerSize >= 40) {
        width = rec.i32(at + 4);
        height = rec.i32(at + 8);
        bpp = rec.u16(at + 14);
        compression = rec.u32(at + 16);
        colorsUsed = rec.u32(at + 32);
    } else {
        failRecord(rec.offset());
    }
    // Returning an empty Dib instead of failing lets the rest of the metafile still be drawn.
    if (compression == BiJpeg || compression == BiPng)
        return {};
    if (compression > BiAlphaBitfields)
        return {};
    Dib dib;
    // The sign of the height holds the row order and has to be read before std::abs removes it.
    dib.bottomUp = height > 0;
    height = std::abs(height);
    if (width <= 0 || height <= 0)
        failRecord(rec.offset());
    // Both sides are limited before they are multiplied, so the product is at most 2^40 and cannot
    // overflow.
    if (width > 1 << 20 || height > 1 << 20 || width * height > maxPixels)
        failTooLarge(rec.offset());
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        failRecord(rec.offset());
    // The depth sizes the colour table, so eight-bit run-length indices with a 16-entry table
    // would read past its end.
    if ((compression == BiRle8 && bpp != 8) || (compression == BiRle4 && bpp != 4))
        failRecord(rec.offset());

    // Colour masks follow the short header; the longer headers hold them.
    quint32 masks[4] = {0, 0, 0, 0};
    qint64 tableAt = at + headerSize;
    const bool bitfields = compression == BiBitfields || compression == BiAlphaBitfields;
    if (bitfields) {
        const int count = compression == BiAlphaBitfields ? 4 : 3;
        const qint64 masksAt = headerSize >= 52 ? at + 40 : tableAt;
        for (int k = 0; k < count; ++k)
            masks[k] = rec.u32(masksAt + 4 * qint64(k));
        // Three masks move the table on by 12 bytes, four by 16.
        if (headerSize < 52)
            tableAt += 4 * qint64(count);
    } else if (bpp == 16) {
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    } else if (bpp == 32) {
        masks[0] = 0x00FF0000;
        masks[1] = 0x0000FF00;
        masks[2] = 0x000000FF;
        masks[3] = request.keepAlpha ? 0xFF000000 : 0;
    }

    qint64 tableEntries = colorsUsed;
    // A count of 0 means a full table, 16 entries at four bits. A count above what the depth can
    // address is cut, so colors[k] stays in range.
    if (bpp <= 8 && (tableEntries == 0 || tableEntries > (1 << bpp)))
        tableEntries = colorsUsed == 0 ? (1 << bpp) : std::min<qint64>(colorsUsed, 1 << bpp);
    if (headerSize != 12 && colorsUsed > (1u << 16))
        failRecord(rec.offset());
    // Here the table holds 16-bit indices into the palette instead of colours, whichever header
    // came before.
    if (request.usage == DibPalColors)
        entrySize = 2;
    // There is an entry for each index the depth can express, black where the file gives none, so
    // the pixel loops look up without a check.
    QList<QRgb> colors(bpp <= 8 ? (1 << bpp) : 0, qRgb(0, 0, 0));
    if (bpp <= 8) {
        for (qint64 k = 0; k < tableEntries; ++k) {
            const qint64 e = tableAt + k * entrySize;
            if (entrySize == 2) {
                const quint16 index = rec.u16(e);
                // An index beyond the palette becomes a grey made from its low byte.
                colors[k] = index < palette.size() ? palette[index] : qRgb(index, index, index);
            } else {
                // Table entries are stored in the order blue, green, red.
                colors[k] = qRgb(rec.u8(e + 2), rec.u8(e + 1), rec.u8(e));
            }
        }
    }
    // For deeper bitmaps the table only helps palette devices: skip it.
    const qint64 tableBytes = qint64(headerSize == 12 || bpp <= 8 ? tableEntries : colorsUsed) * entrySize;

    const qint64 bits = request.bits >= 0 ? request.bits : tableAt + tableBytes;
    const qint64 bitsSize = request.bits >= 0 ? request.bitsSize : rec.size() - bits;
    const uchar *data = rec.bytes(bits, bitsSize);

    const bool alpha = request.keepAlpha && bpp == 32;
    dib.image = QImage(int(width), int(height), alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    // QImage is null when its memory cannot be allocated.
    if (dib.image.isNull())
        failTooLarge(rec.offset());

    if (compression == BiRle8 || compression == BiRle4) {
        const QByteArray indices = expandRle(data, bitsSize, int(width), int(height), compression == BiRle4);
        // expandRle reads its rows from the bottom whatever the sign of the height, so the flag is
        // set to match.
        dib.bottomUp = true;
        for (int y = 0; y < height; ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(dib.image.scanLine(y));
            for (int x = 0; x < width; ++x)
                line[x] = colors[quint8(indices[qsizetype(y) * width + x])];
        }
        return dib;
    }

    // Rows are padded to four bytes: 5 pixels at 24 bits are 120 bits, which gives (120 + 31) / 32
    // * 4 = 16 bytes.
    const qint64 stride = (width * bpp + 31) / 32 * 4;
    // Checked once for all rows, because the loop below reads through `src` without further
    // checks.
    if (stride * height > bitsSize)
        failRecord(rec.offset());
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]), alphaChannel(masks[3]);
    for (qint64 row = 0; row < height; ++row) {
        const uchar *src = data + row * stride;
        const int y = int(dib.bottomUp ? height - 1 - row : row);
        QRgb *line = reinterpret_cast<QRgb *>(dib.image.scanLine(y));
        for (qint64 x = 0; x < width; ++x) {
            switch (bpp) {
            case 1:
                // The leftmost pixel is in the highest bit.
                line[x] = colors[(src[x / 8] >> (7 - x % 8)) & 1];
                break;
            case 4:
                line[x] = colors[(src[x / 2] >> (x % 2 ? 0 : 4)) & 0xF];
                break;
            case 8:
                line[x] = colors[src[x]];
                break;
            case 24:
                line[x] = qRgb(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
                break;
            default: {
                // Put together byte by byte, so neither the alignment of the data nor the byte
                // order of the machine matters.
                const quint32 p = bpp == 16 ? quint32(src[2 * x] | src[2 * x + 1] << 8)
                                            : quint32(src[4 * x]) | quint32(src[4 * x + 1]) << 8
                                                  | quint32(src[4 * x + 2]) << 16 | quint32(src[4 * x + 3]) << 24;
                if (alpha) {
                    // Premultiplied by contract; clamp so that a careless writer cannot overflow a blend.
                    const int a = alphaChannel(p);
                    line[x] = qRgba(std::min(red(p), a), std::min(green(p), a), std::min(blue(p), a), a);
                } else {
                    line[x] = qRgb(red(p), green(p), blue(p));
                }
                break;
            }
            }
        }
    }
    return dib;
}

} // namespace metafile
