#include "picture/fastpng.h"

#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <thread>
#include <vector>

namespace {

// About a megabyte of rows a strip: enough that each strip's flush marker and
// fresh dictionary cost little, small enough that a stop is seen at once and
// that both processors are kept busy to the end.
constexpr qsizetype stripBytes = qsizetype(1) << 20;

// A strip's deflate data as its own IDAT chunk, with what joins it to the rest.
struct Strip
{
    std::vector<unsigned char> chunk; // length, "IDAT", the deflate data, CRC
    uLong adler = 1;                  // of the strip's filtered rows
    uLong rawLength = 0;
};

void appendBigEndian(std::vector<unsigned char> &out, quint32 value)
{
    const std::array<unsigned char, 4> bytes{static_cast<unsigned char>(value >> 24),
                                             static_cast<unsigned char>(value >> 16),
                                             static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// A whole chunk: its length, its type, `data` and the CRC over type and data.
std::vector<unsigned char> chunk(const char (&type)[5], const std::vector<unsigned char> &data)
{
    std::vector<unsigned char> out;
    out.reserve(data.size() + 12);
    appendBigEndian(out, quint32(data.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0, reinterpret_cast<const Bytef *>(type), 4);
    // Not with no bytes: zlib takes a null pointer for a request of the start value.
    if (!data.empty())
        crc = crc32(crc, data.data(), uInt(data.size()));
    appendBigEndian(out, quint32(crc));
    return out;
}

class Encoder
{
public:
    Encoder(const QImage &image, const std::atomic<bool> &stop)
        : m_image(image), m_stop(stop), m_alpha(image.hasAlphaChannel()),
          m_format(m_alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888), m_pixelBytes(m_alpha ? 4 : 3),
          m_rowBytes(qsizetype(image.width()) * m_pixelBytes),
          m_stripRows(int(std::clamp<qsizetype>(stripBytes / (m_rowBytes + 1), 1, image.height()))),
          m_strips((image.height() + m_stripRows - 1) / m_stripRows)
    {
    }

    QByteArray encode(int threads)
    {
        std::vector<std::thread> helpers;
        for (int i = 1; i < std::min(threads, int(m_strips.size())); ++i)
            helpers.emplace_back([this] { work(); });
        work();
        for (std::thread &helper : helpers)
            helper.join();
        if (m_stop.load() || m_failed.load())
            return {};
        return assemble();
    }

private:
    // Takes strips until none is left or the encoding was stopped.
    void work()
    {
        std::vector<unsigned char> raw;
        for (;;) {
            const qsizetype index = m_next.fetch_add(1);
            if (index >= qsizetype(m_strips.size()) || m_stop.load(std::memory_order_relaxed)
                || m_failed.load(std::memory_order_relaxed))
                return;
            if (!compress(index, raw))
                m_failed = true;
        }
    }

    // The rows of strip `index`, each with the Sub filter (its bytes less
    // those of the pixel to its left), which leaves a photograph's small
    // differences for the Huffman codes.
    void filterRows(qsizetype index, std::vector<unsigned char> &raw) const
    {
        const int top = int(index) * m_stripRows;
        const int rows = std::min(m_stripRows, m_image.height() - top);
        QImage view(m_image.constScanLine(top), m_image.width(), rows, m_image.bytesPerLine(), m_image.format());
        // A palette picture's rows are indices: their colours are the table's.
        if (!m_image.colorTable().isEmpty())
            view.setColorTable(m_image.colorTable());
        const QImage converted = view.convertToFormat(m_format);
        raw.resize(size_t(rows) * size_t(m_rowBytes + 1));
        unsigned char *out = raw.data();
        for (int y = 0; y < rows; ++y) {
            const uchar *row = converted.constScanLine(y);
            *out++ = 1; // Sub
            std::copy_n(row, m_pixelBytes, out);
            for (qsizetype i = m_pixelBytes; i < m_rowBytes; ++i)
                out[i] = static_cast<unsigned char>(row[i] - row[i - m_pixelBytes]);
            out += m_rowBytes;
        }
    }

    bool compress(qsizetype index, std::vector<unsigned char> &raw)
    {
        filterRows(index, raw);
        const bool last = index + 1 == qsizetype(m_strips.size());
        Strip &strip = m_strips[size_t(index)];
        strip.rawLength = uLong(raw.size());
        strip.adler = adler32(1, raw.data(), uInt(raw.size()));

        z_stream stream{};
        // Raw deflate: the one zlib header and the Adler-32 are the PNG's own.
        // Run-length matches only: as small as the full search for a
        // photograph, at the speed of Huffman coding alone.
        if (deflateInit2(&stream, 1, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK)
            return false;
        std::vector<unsigned char> &out = strip.chunk;
        // Room for the chunk's length and type before the data, a sync
        // flush's marker and the CRC after it.
        out.resize(8 + deflateBound(&stream, uLong(raw.size())) + 16);
        stream.next_in = raw.data();
        stream.avail_in = uInt(raw.size());
        stream.next_out = out.data() + 8;
        stream.avail_out = uInt(out.size() - 8 - 4);
        // A sync flush ends the strip's data on a byte, with no final block,
        // so that the next strip's data follows as if made by one deflate.
        const int result = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
        const size_t written = out.size() - 8 - 4 - stream.avail_out;
        const bool whole = stream.avail_in == 0 && (last ? result == Z_STREAM_END : result == Z_OK);
        deflateEnd(&stream);
        if (!whole)
            return false;
        out.resize(8 + written);
        qToBigEndian(quint32(written), out.data());
        std::copy_n("IDAT", 4, out.data() + 4);
        appendBigEndian(out, quint32(crc32(0, out.data() + 4, uInt(written + 4))));
        return true;
    }

    QByteArray assemble() const
    {
        std::vector<unsigned char> header(13);
        qToBigEndian(quint32(m_image.width()), header.data());
        qToBigEndian(quint32(m_image.height()), header.data() + 4);
        header[8] = 8;                            // bits a channel
        header[9] = m_alpha ? 6 : 2;              // RGBA or RGB
        header[10] = header[11] = header[12] = 0; // deflate, adaptive filters, no interlace

        uLong adler = 1;
        size_t total = 8 + 25 + 14 + 16 + 12;
        for (const Strip &strip : m_strips) {
            adler = adler32_combine(adler, strip.adler, z_off_t(strip.rawLength));
            total += strip.chunk.size();
        }
        // The zlib header of level 1's stream: deflate with a 32K window,
        // "fastest", its check bits making the pair a multiple of 31.
        const std::vector<unsigned char> zlibHeader{0x78, 0x01};
        std::vector<unsigned char> trailer;
        appendBigEndian(trailer, quint32(adler));

        QByteArray out;
        out.reserve(qsizetype(total));
        const auto append = [&out](const std::vector<unsigned char> &bytes) {
            out.append(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
        };
        out.append("\x89PNG\r\n\x1a\n", 8);
        append(chunk("IHDR", header));
        append(chunk("IDAT", zlibHeader));
        for (const Strip &strip : m_strips)
            append(strip.chunk);
        append(chunk("IDAT", trailer));
        append(chunk("IEND", {}));
        return out;
    }

    const QImage &m_image;
    const std::atomic<bool> &m_stop;
    const bool m_alpha;
    const QImage::Format m_format;
    const qsizetype m_pixelBytes;
    const qsizetype m_rowBytes;
    const int m_stripRows;
    std::vector<Strip> m_strips;
    std::atomic<qsizetype> m_next{0};
    std::atomic<bool> m_failed{false};
};

} // namespace

QByteArray encodeFastPng(const QImage &image, const std::atomic<bool> &stop, int threads)
{
    if (image.isNull())
        return {};
    return Encoder(image, stop).encode(std::max(threads, 1));
}
