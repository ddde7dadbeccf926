#include "picture/picturereduction.h"

#include "picture/picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>

#ifdef __SSE2__
#include <immintrin.h>
#endif

namespace {

// An opaque pixel with its outline share in the top byte: all of it where the
// pixel is the outlines' colour (`outline`, without alpha), none elsewhere.
inline quint32 withOutlineShare(quint32 pixel, quint32 outline)
{
    const quint32 colour = pixel & 0x00ffffff;
    return colour == outline ? 0xff000000 | colour : colour;
}

// The drawing before (Qt's AVX2 code) leaves the upper halves of the vector
// registers in use; the SSE2 code below then runs 4 times slower (measured:
// a zoom frame of 28 ms instead of 7) until they are cleared.
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("avx"))) void clearUpperHalvesWithAvx()
{
    _mm256_zeroupper();
}

void clearUpperHalves()
{
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx)
        clearUpperHalvesWithAvx();
}
#else
void clearUpperHalves() {}
#endif

// Rows of 32-bit pixels, read as the levels store them.
struct Rows
{
    const uchar *bits = nullptr;
    qsizetype bytesPerLine = 0;
    int width = 0;
    int height = 0;
    bool sharesFromColour = false; // the picture itself, opaque: shares from its colours
    quint32 outline = 0;           // the outlines' colour, without alpha, when it does

    const quint32 *line(int y) const { return reinterpret_cast<const quint32 *>(bits + y * bytesPerLine); }
};

// The four bytes of a pixel in 16-bit lanes, in their order in memory: blue,
// green, red, top byte.
inline quint64 spread(quint32 pixel)
{
    const quint64 wide = pixel;
    return (wide & 0xff) | (wide & 0xff00) << 8 | (wide & 0xff0000) << 16 | (wide & 0xff000000) << 24;
}

template <bool SharesFromColour>
inline quint32 read(const quint32 *line, int x, quint32 outline)
{
    if constexpr (SharesFromColour)
        return withOutlineShare(line[x], outline);
    else
        return line[x];
}

#ifdef __SSE2__
template <bool SharesFromColour>
inline __m128i load4(const quint32 *pixels, quint32 outline)
{
    __m128i loaded = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pixels));
    if constexpr (SharesFromColour) {
        loaded = _mm_and_si128(loaded, _mm_set1_epi32(0x00ffffff));
        const __m128i isOutline = _mm_cmpeq_epi32(loaded, _mm_set1_epi32(int(outline)));
        loaded = _mm_or_si128(loaded, _mm_and_si128(isOutline, _mm_set1_epi32(int(0xff000000))));
    }
    return loaded;
}
#endif

// Each byte of the four pixels summed in its own 16-bit lane, rounded. An odd
// last column or row is paired with itself.
template <bool SharesFromColour>
void halve(const Rows &rows, quint32 *words, int width, int height)
{
    for (int y = 0; y < height; ++y) {
        const quint32 *upper = rows.line(2 * y);
        const quint32 *lower = rows.line(std::min(2 * y + 1, rows.height - 1));
        quint32 *line = words + size_t(y) * size_t(width);
        int x = 0;
#ifdef __SSE2__
        const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
        for (; 2 * x + 8 <= rows.width; x += 4) {
            const std::ptrdiff_t from = 2 * std::ptrdiff_t(x);
            const __m128i upperLeft = load4<SharesFromColour>(upper + from, rows.outline);
            const __m128i upperRight = load4<SharesFromColour>(upper + from + 4, rows.outline);
            const __m128i lowerLeft = load4<SharesFromColour>(lower + from, rows.outline);
            const __m128i lowerRight = load4<SharesFromColour>(lower + from + 4, rows.outline);
            // Columns summed: two pixels a register, then neighbours paired.
            const __m128i a = _mm_add_epi16(_mm_unpacklo_epi8(upperLeft, zero), _mm_unpacklo_epi8(lowerLeft, zero));
            const __m128i b = _mm_add_epi16(_mm_unpackhi_epi8(upperLeft, zero), _mm_unpackhi_epi8(lowerLeft, zero));
            const __m128i c = _mm_add_epi16(_mm_unpacklo_epi8(upperRight, zero), _mm_unpacklo_epi8(lowerRight, zero));
            const __m128i d = _mm_add_epi16(_mm_unpackhi_epi8(upperRight, zero), _mm_unpackhi_epi8(lowerRight, zero));
            const __m128i left = _mm_add_epi16(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b));
            const __m128i right = _mm_add_epi16(_mm_unpacklo_epi64(c, d), _mm_unpackhi_epi64(c, d));
            const __m128i means = _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(left, two), 2),
                                                   _mm_srli_epi16(_mm_add_epi16(right, two), 2));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(line + x), means);
        }
#endif
        for (; x < width; ++x) {
            const int left = 2 * x, right = std::min(2 * x + 1, rows.width - 1);
            const quint32 a = read<SharesFromColour>(upper, left, rows.outline);
            const quint32 b = read<SharesFromColour>(upper, right, rows.outline);
            const quint32 c = read<SharesFromColour>(lower, left, rows.outline);
            const quint32 d = read<SharesFromColour>(lower, right, rows.outline);
            const quint32 redBlue = (a & 0x00ff00ff) + (b & 0x00ff00ff) + (c & 0x00ff00ff) + (d & 0x00ff00ff);
            const quint32 topGreen =
                ((a >> 8) & 0x00ff00ff) + ((b >> 8) & 0x00ff00ff) + ((c >> 8) & 0x00ff00ff) + ((d >> 8) & 0x00ff00ff);
            line[x] = (((redBlue + 0x00020002) >> 2) & 0x00ff00ff) | (((topGreen + 0x00020002) << 6) & 0xff00ff00);
        }
    }
}

// For each pixel of the result on one axis, the source pixels under it and
// their weights: the share of each that the result pixel covers, in 256ths
// that add up to 256 exactly, so that a plain colour stays exactly itself.
// Every pixel has `taps` weights, the unused ones 0 on pixels within range.
struct Axis
{
    int taps = 1;
    std::vector<int> first;
    std::vector<quint32> weights; // taps for each pixel
};

Axis axis(double start, double length, int results, int limit)
{
    Axis axis;
    const double step = length / results;
    axis.taps = std::min(int(std::ceil(step)) + 1, limit);
    axis.first.resize(results);
    axis.weights.assign(size_t(results) * size_t(axis.taps), 0);
    for (int i = 0; i < results; ++i) {
        const double low = std::clamp(start + i * step, 0.0, double(limit));
        const double high = std::clamp(start + (i + 1) * step, 0.0, double(limit));
        const int first = std::clamp(int(std::floor(low)), 0, limit - axis.taps);
        axis.first[i] = first;
        quint32 *weights = axis.weights.data() + size_t(i) * size_t(axis.taps);
        if (high - low < 1e-9) {
            weights[std::clamp(int(std::floor(low)), 0, limit - 1) - first] = 256;
            continue;
        }
        quint32 given = 0;
        int largest = 0;
        for (int j = 0; j < axis.taps; ++j) {
            const double covered = std::min(high, first + j + 1.0) - std::max(low, double(first + j));
            weights[j] = quint32(256 * std::max(covered, 0.0) / (high - low));
            given += weights[j];
            if (weights[j] > weights[largest])
                largest = j;
        }
        weights[largest] += 256 - given;
    }
    return axis;
}

// sRGB levels to linear light, and back from linear light in 4096 steps.
const std::array<float, 256> &toLinear()
{
    static const std::array<float, 256> table = [] {
        std::array<float, 256> values{};
        for (int i = 0; i < 256; ++i) {
            const double v = i / 255.0;
            values[i] = float(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
        }
        return values;
    }();
    return table;
}

const std::array<quint8, 4096> &fromLinear()
{
    static const std::array<quint8, 4096> table = [] {
        std::array<quint8, 4096> values{};
        for (int i = 0; i < 4096; ++i) {
            const double v = i / 4095.0;
            const double s = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
            values[i] = quint8(std::lround(std::clamp(s, 0.0, 1.0) * 255));
        }
        return values;
    }();
    return table;
}

// How a reduction shows the outlines: their colour, without alpha, and how
// much wider than its share of a screen pixel a line is shown.
struct Outlines
{
    quint32 colour = 0;
    double widening = 1;
};

// An opaque result pixel whose source pixels are partly outline: the outline
// shown over `widening` times its share (one screen pixel for a line that
// falls within one), over the mean of the rest, mixed in linear light.
quint32 withOutline(quint32 blue, quint32 green, quint32 red, quint32 share, const Outlines &outlines)
{
    const auto &linear = toLinear();
    const auto &levels = fromLinear();
    const quint32 outlineRed = (outlines.colour >> 16) & 0xff, outlineGreen = (outlines.colour >> 8) & 0xff,
                  outlineBlue = outlines.colour & 0xff;
    const double covered = share / 255.0;
    const double shown = std::min(1.0, covered * outlines.widening);
    double restRed = 0, restGreen = 0, restBlue = 0;
    if (share < 255) {
        const double rest = 1 - covered;
        restRed = (red - outlineRed * covered) / rest;
        restGreen = (green - outlineGreen * covered) / rest;
        restBlue = (blue - outlineBlue * covered) / rest;
    }
    const auto mixed = [&](double restLevel, quint32 outlineLevel) {
        const float rest = linear[std::clamp(int(std::lround(restLevel)), 0, 255)];
        const double light = shown * linear[outlineLevel] + (1 - shown) * rest;
        return quint32(levels[std::clamp(int(std::lround(light * 4095)), 0, 4095)]);
    };
    return 0xff000000 | mixed(restRed, outlineRed) << 16 | mixed(restGreen, outlineGreen) << 8
           | mixed(restBlue, outlineBlue);
}

// The weighted sum of `count` rows over the columns [from, to): each pixel's
// four bytes in 16-bit lanes (blue, green, red, top byte), in 256ths, rounded
// back to whole levels.
template <bool SharesFromColour>
void sumRows(const quint32 *const *lines, const quint32 *weights, int count, int from, int to, quint32 outline,
             quint64 *sums)
{
    int x = from;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi16(128);
    for (; x + 4 <= to; x += 4) {
        __m128i low = zero, high = zero;
        for (int j = 0; j < count; ++j) {
            const __m128i pixels = load4<SharesFromColour>(lines[j] + x, outline);
            const __m128i weight = _mm_set1_epi16(short(weights[j]));
            low = _mm_add_epi16(low, _mm_mullo_epi16(_mm_unpacklo_epi8(pixels, zero), weight));
            high = _mm_add_epi16(high, _mm_mullo_epi16(_mm_unpackhi_epi8(pixels, zero), weight));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(sums + x), _mm_srli_epi16(_mm_add_epi16(low, half), 8));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(sums + x + 2), _mm_srli_epi16(_mm_add_epi16(high, half), 8));
    }
#endif
    for (; x < to; ++x) {
        quint64 sum = 0;
        for (int j = 0; j < count; ++j)
            sum += spread(read<SharesFromColour>(lines[j], x, outline)) * weights[j];
        sums[x] = ((sum + 0x0080008000800080ull) >> 8) & 0x00ff00ff00ff00ffull;
    }
}

// An opaque result pixel keeps its colour unless outline lies under it.
inline quint32 finished(quint32 pixel, bool translucent, const Outlines &outlines)
{
    if (translucent)
        return pixel;
    if (pixel < 0x01000000)
        return pixel | 0xff000000;
    return withOutline(pixel & 0xff, (pixel >> 8) & 0xff, (pixel >> 16) & 0xff, pixel >> 24, outlines);
}

// Each result pixel of a row from the row sums under it: two pixels a step,
// each with its own weights in its half of a register.
template <int Taps>
void sumColumns(const quint64 *sums, const Axis &columns, quint32 *line, int width, bool translucent,
                const Outlines &outlines)
{
    const std::ptrdiff_t taps = Taps > 0 ? Taps : columns.taps;
    const quint32 *weights = columns.weights.data();
    int x = 0;
#ifdef __SSE2__
    const __m128i half = _mm_set1_epi16(128);
    for (; x + 2 <= width; x += 2, weights += 2 * taps) {
        const quint64 *left = sums + columns.first[x], *right = sums + columns.first[x + 1];
        __m128i sum = _mm_setzero_si128();
        for (int i = 0; i < taps; ++i) {
            const __m128i pixels = _mm_set_epi64x(qint64(right[i]), qint64(left[i]));
            const __m128i weight =
                _mm_unpacklo_epi64(_mm_set1_epi16(short(weights[i])), _mm_set1_epi16(short(weights[taps + i])));
            sum = _mm_add_epi16(sum, _mm_mullo_epi16(pixels, weight));
        }
        sum = _mm_srli_epi16(_mm_add_epi16(sum, half), 8);
        const quint64 both = quint64(_mm_cvtsi128_si64(_mm_packus_epi16(sum, sum)));
        if (!translucent && (both & 0xff000000ff000000ull) == 0) {
            const quint64 opaque = both | 0xff000000ff000000ull;
            std::memcpy(line + x, &opaque, sizeof opaque);
        } else {
            line[x] = finished(quint32(both), translucent, outlines);
            line[x + 1] = finished(quint32(both >> 32), translucent, outlines);
        }
    }
#endif
    for (; x < width; ++x, weights += taps) {
        const quint64 *pixels = sums + columns.first[x];
        quint64 sum = 0;
        for (int i = 0; i < taps; ++i)
            sum += pixels[i] * weights[i];
        sum = ((sum + 0x0080008000800080ull) >> 8) & 0x00ff00ff00ff00ffull;
        const quint64 bytes = sum | sum >> 8;
        line[x] = finished(quint32(bytes & 0xffff) | (quint32(bytes >> 16) & 0xffff0000), translucent, outlines);
    }
}

// Rows first, then columns: the row sums take 4 pixels a step.
template <bool SharesFromColour, int Taps>
void reduceRows(const Rows &rows, const Axis &columns, const Axis &lines, QImage &out, bool translucent,
                const Outlines &outlines)
{
    const int width = out.width();
    const int from = columns.first.front(), to = columns.first.back() + columns.taps;
    std::vector<quint64> sums(size_t(rows.width) + 4);
    std::vector<const quint32 *> sources(lines.taps);
    std::vector<quint32> weights(lines.taps);
    for (int y = 0; y < out.height(); ++y) {
        int count = 0;
        for (int j = 0; j < lines.taps; ++j) {
            const quint32 weight = lines.weights[size_t(y) * size_t(lines.taps) + size_t(j)];
            if (weight == 0)
                continue;
            sources[count] = rows.line(lines.first[y] + j);
            weights[count] = weight;
            ++count;
        }
        sumRows<SharesFromColour>(sources.data(), weights.data(), count, from, to, rows.outline, sums.data());
        sumColumns<Taps>(sums.data(), columns, reinterpret_cast<quint32 *>(out.scanLine(y)), width, translucent,
                         outlines);
    }
}

template <bool SharesFromColour>
void reduceRows(const Rows &rows, const Axis &columns, const Axis &lines, QImage &out, bool translucent,
                const Outlines &outlines)
{
    switch (columns.taps) {
    case 1:
        return reduceRows<SharesFromColour, 1>(rows, columns, lines, out, translucent, outlines);
    case 2:
        return reduceRows<SharesFromColour, 2>(rows, columns, lines, out, translucent, outlines);
    case 3:
        return reduceRows<SharesFromColour, 3>(rows, columns, lines, out, translucent, outlines);
    case 4:
        return reduceRows<SharesFromColour, 4>(rows, columns, lines, out, translucent, outlines);
    default:
        return reduceRows<SharesFromColour, 0>(rows, columns, lines, out, translucent, outlines);
    }
}

} // namespace

PictureLevels::PictureLevels(const QImage &picture, const KeptLines &lines)
    : m_format(rasterFormat(picture)), m_picture(picture.convertToFormat(m_format)),
      m_translucent(m_format == QImage::Format_ARGB32_Premultiplied), m_lineColour(lines.colour & 0x00ffffff),
      m_lineWidth(lines.width)
{
}

const PictureLevels::Level *PictureLevels::level(int halvings)
{
    while (int(m_levels.size()) < halvings) {
        clearUpperHalves();
        Rows rows{m_picture.constBits(), m_picture.bytesPerLine(), m_picture.width(),
                  m_picture.height(),    !m_translucent,           m_lineColour};
        if (!m_levels.empty()) {
            const Level &last = m_levels.back();
            rows = {reinterpret_cast<const uchar *>(last.words.get()),
                    qsizetype(last.width) * 4,
                    last.width,
                    last.height,
                    false,
                    m_lineColour};
        }
        Level next;
        next.width = (rows.width + 1) / 2;
        next.height = (rows.height + 1) / 2;
        next.words.reset(new (std::nothrow) quint32[size_t(next.width) * size_t(next.height)]);
        if (!next.words)
            return nullptr;
        if (rows.sharesFromColour)
            halve<true>(rows, next.words.get(), next.width, next.height);
        else
            halve<false>(rows, next.words.get(), next.width, next.height);
        m_levels.push_back(std::move(next));
    }
    return &m_levels[halvings - 1];
}

void PictureLevels::reduce(const QRectF &source, int halvings, const QSize &target, QImage &out)
{
    if (out.size() != target || out.format() != m_format)
        out = QImage(target, m_format);
    if (out.isNull())
        return;
    if (m_picture.isNull() || source.isEmpty()) {
        out.fill(Qt::transparent);
        return;
    }
    Rows rows{m_picture.constBits(), m_picture.bytesPerLine(), m_picture.width(),
              m_picture.height(),    !m_translucent,           m_lineColour};
    if (halvings > 0) {
        const Level *reduced = level(halvings);
        if (!reduced) {
            out.fill(Qt::transparent);
            return;
        }
        rows = {reinterpret_cast<const uchar *>(reduced->words.get()),
                qsizetype(reduced->width) * 4,
                reduced->width,
                reduced->height,
                false,
                m_lineColour};
    }
    clearUpperHalves();
    const double toLevelX = double(rows.width) / m_picture.width();
    const double toLevelY = double(rows.height) / m_picture.height();
    const Axis columns = axis(source.left() * toLevelX, source.width() * toLevelX, target.width(), rows.width);
    const Axis lines = axis(source.top() * toLevelY, source.height() * toLevelY, target.height(), rows.height);
    const double scale = (target.width() / source.width() + target.height() / source.height()) / 2;
    const Outlines outlines{m_lineColour, std::max(1.0, 1 / (m_lineWidth * scale))};
    if (rows.sharesFromColour)
        reduceRows<true>(rows, columns, lines, out, m_translucent, outlines);
    else
        reduceRows<false>(rows, columns, lines, out, m_translucent, outlines);
}
