#pragma once

// Picture files written byte by byte: photo-sized pictures of one colour that
// stay small on disk and are written at once, kinds that Qt does not write
// (CMYK JPEG), and headers that claim more pixels than their files hold.

#include <QByteArray>
#include <QList>
#include <QSize>

#include <array>

namespace flat {

inline void appendBigEndian16(QByteArray &bytes, int value)
{
    bytes.append(char((value >> 8) & 0xff));
    bytes.append(char(value & 0xff));
}

inline void appendBigEndian32(QByteArray &bytes, quint32 value)
{
    appendBigEndian16(bytes, int(value >> 16));
    appendBigEndian16(bytes, int(value & 0xffff));
}

// The JPEG entropy coder's output: bits most significant first, a 0xFF byte
// followed by a stuffed zero byte, the last byte padded with ones.
class BitWriter
{
public:
    explicit BitWriter(QByteArray &bytes) : m_bytes(bytes) {}

    void put(quint32 bits, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            m_byte = (m_byte << 1) | ((bits >> i) & 1);
            if (++m_filled == 8)
                flushByte();
        }
    }

    void finish()
    {
        while (m_filled != 0)
            put(1, 1);
    }

private:
    void flushByte()
    {
        m_bytes.append(char(m_byte));
        if (m_byte == 0xff)
            m_bytes.append('\0');
        m_byte = 0;
        m_filled = 0;
    }

    QByteArray &m_bytes;
    quint32 m_byte = 0;
    int m_filled = 0;
};

} // namespace flat

// A baseline JPEG of `size` pixels in which every component has one value:
// three components are Y, Cb and Cr; four are C, M, Y and K as Adobe writes
// them (inverted, so 255 is no ink). Each 8 by 8 block after the first costs
// two bits per component, so 8000 x 6000 pixels take about 560 kB. With
// `truncated`, the scan ends after its first blocks: a small file whose
// header claims the whole size.
inline QByteArray flatJpeg(const QSize &size, const QList<int> &samples, bool truncated = false)
{
    using namespace flat;
    const int components = int(samples.size());
    QByteArray jpeg("\xFF\xD8", 2);
    if (components == 4) {
        jpeg.append("\xFF\xEE", 2);
        appendBigEndian16(jpeg, 14);
        jpeg.append("Adobe", 5);
        appendBigEndian16(jpeg, 100);
        appendBigEndian16(jpeg, 0);
        appendBigEndian16(jpeg, 0);
        jpeg.append('\0'); // no colour transform: CMYK as stored
    }
    jpeg.append("\xFF\xDB", 2); // every quantiser 1
    appendBigEndian16(jpeg, 67);
    jpeg.append('\0');
    jpeg.append(QByteArray(64, '\1'));

    jpeg.append("\xFF\xC0", 2);
    appendBigEndian16(jpeg, 8 + 3 * components);
    jpeg.append('\x08');
    appendBigEndian16(jpeg, size.height());
    appendBigEndian16(jpeg, size.width());
    jpeg.append(char(components));
    for (int c = 0; c < components; ++c) {
        jpeg.append(char(c + 1));
        jpeg.append('\x11');
        jpeg.append('\0');
    }

    // A flat block's DC coefficient is 8 (v - 128); after the first block
    // every difference is 0. Category 0 gets the code "0", the categories of
    // the first blocks the codes 1000, 1001, ... of length 4.
    QList<int> categories{0};
    std::array<int, 4> differences{};
    for (int c = 0; c < components; ++c) {
        differences[size_t(c)] = 8 * (samples[c] - 128);
        int category = 0;
        for (int magnitude = qAbs(differences[size_t(c)]); magnitude; magnitude >>= 1)
            ++category;
        if (!categories.contains(category))
            categories << category;
    }
    jpeg.append("\xFF\xC4", 2);
    appendBigEndian16(jpeg, 2 + 1 + 16 + int(categories.size()));
    jpeg.append('\x00');
    QByteArray lengths(16, '\0');
    lengths[0] = 1;
    lengths[3] = char(categories.size() - 1);
    jpeg.append(lengths);
    for (int category : categories)
        jpeg.append(char(category));
    const auto dcCode = [&categories](int category) -> std::pair<quint32, int> {
        const int index = int(categories.indexOf(category));
        return index == 0 ? std::pair<quint32, int>{0, 1} : std::pair<quint32, int>{quint32(0x8 + index - 1), 4};
    };

    jpeg.append("\xFF\xC4", 2); // AC: end of block only, the code "0"
    appendBigEndian16(jpeg, 2 + 1 + 16 + 1);
    jpeg.append('\x10');
    QByteArray acLengths(16, '\0');
    acLengths[0] = 1;
    jpeg.append(acLengths);
    jpeg.append('\0');

    jpeg.append("\xFF\xDA", 2);
    appendBigEndian16(jpeg, 6 + 2 * components);
    jpeg.append(char(components));
    for (int c = 0; c < components; ++c) {
        jpeg.append(char(c + 1));
        jpeg.append('\0');
    }
    jpeg.append("\x00\x3F\x00", 3);

    const qint64 blocks = qint64((size.width() + 7) / 8) * ((size.height() + 7) / 8);
    const qint64 written = truncated ? std::min<qint64>(blocks, 16) : blocks;
    jpeg.reserve(jpeg.size() + written * components / 4 + 64);
    BitWriter bits(jpeg);
    for (qint64 block = 0; block < written; ++block) {
        for (int c = 0; c < components; ++c) {
            const int difference = block == 0 ? differences[size_t(c)] : 0;
            int category = 0;
            for (int magnitude = qAbs(difference); magnitude; magnitude >>= 1)
                ++category;
            const auto [code, length] = dcCode(category);
            bits.put(code, length);
            if (category > 0)
                bits.put(quint32(difference > 0 ? difference : difference + (1 << category) - 1), category);
            bits.put(0, 1); // end of block
        }
    }
    bits.finish();
    jpeg.append("\xFF\xD9", 2);
    return jpeg;
}

// A PNG whose header claims `size` pixels of `bitDepth` bits per channel, RGB,
// followed by a few rows of data only: what a decompression bomb's header
// looks like to a reader that trusts it.
inline QByteArray pngHeaderOnly(const QSize &size, int bitDepth)
{
    using namespace flat;
    const auto crc32 = [](const QByteArray &bytes) {
        quint32 crc = 0xffffffffu;
        for (char byte : bytes) {
            crc ^= quint8(byte);
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
        }
        return crc ^ 0xffffffffu;
    };
    const auto chunk = [&crc32](QByteArray &png, const char *type, const QByteArray &data) {
        appendBigEndian32(png, quint32(data.size()));
        const QByteArray typed = QByteArray(type, 4) + data;
        png.append(typed);
        appendBigEndian32(png, crc32(typed));
    };
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    appendBigEndian32(header, quint32(size.width()));
    appendBigEndian32(header, quint32(size.height()));
    header.append(char(bitDepth));
    header.append("\x02\x00\x00\x00", 4); // RGB, deflate, adaptive filters, not interlaced
    chunk(png, "IHDR", header);
    const qsizetype row = 1 + qsizetype(size.width()) * 3 * bitDepth / 8;
    chunk(png, "IDAT", qCompress(QByteArray(4 * row, '\0')).mid(4)); // zlib stream, without Qt's length
    chunk(png, "IEND", QByteArray());
    return png;
}
