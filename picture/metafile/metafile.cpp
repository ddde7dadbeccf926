/*
 * Recognises a metafile by its leading bytes and passes the whole buffer to the EMF or WMF reader.
 * The remaining functions are shared helpers that build the output canvas, read floats and
 * colours, and decode 8-bit text. Unusable input leaves through a thrown Failure, so code after a
 * fail call does not run.
 */
#include "picture/metafile/metafile.h"
#include "picture/metafile/metafile_p.h"

#include "common/failure.h"

#include <QStringDecoder>

#include <cmath>
#include <cstring>

namespace metafile {

void fail(const QString &detail)
{
    throw Failure(QStringLiteral("メタファイルを読み込めません: %1").arg(detail));
}

void failRecord(qint64 offset)
{
    fail(QStringLiteral("レコードが壊れています (オフセット %1)").arg(offset));
}

float Record::f32(qint64 at) const
{
    // Going through u32 keeps its bounds check and little-endian order. The bits may spell NaN or
    // infinity, which pass through unchanged.
    const quint32 bits = u32(at);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

QColor colorRef(quint32 value)
{
    // Red sits in the lowest byte, so 0x000000FF is pure red; the top byte is ignored.
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

namespace {

const char *codecFor(int charset)
{
    switch (charset) {
    case 128:
        return "Shift_JIS";
    case 129:
        return "windows-949";
    case 134:
        return "GBK";
    case 136:
        return "Big5";
    case 161:
        return "windows-1253";
    case 162:
        return "windows-1254";
    case 163:
        return "windows-1258";
    case 177:
        return "windows-1255";
    case 178:
        return "windows-1256";
    case 186:
        return "windows-1257";
    case 204:
        return "windows-1251";
    case 222:
        return "windows-874";
    case 238:
        return "windows-1250";
    case 255:
        return "IBM437";
    case 2:
        return nullptr; // symbol fonts: the bytes are the glyphs
    default:
        return "windows-1252";
    }
}

bool isLeadByte(int charset, quint8 b)
{
    switch (charset) {
    case 128:
        // 0xA1 to 0xDF are single-byte half-width katakana in Shift_JIS, hence the gap between the
        // two ranges.
        return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 129:
    case 134:
    case 136:
        return b >= 0x81 && b <= 0xFE;
    default:
        return false;
    }
}

} // namespace

QString decodeAnsi(const QByteArray &bytes, int charset, QList<double> *dx)
{
    const char *name = codecFor(charset);
    // ISO-8859-1 maps each byte to the code point of the same value, which keeps symbol glyph
    // numbers intact.
    QStringDecoder decoder(name ? name : "ISO-8859-1");
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Latin1);
    const bool perByte = dx && dx->size() >= bytes.size();
    const bool doubleByte = charset == 128 || charset == 129 || charset == 134 || charset == 136;
    if (!doubleByte) {
        QString text = decoder.decode(bytes);
        if (dx && (!perByte || text.size() != bytes.size()))
            dx->clear();
        return text;
    }
    // Each character's advance is the sum of its bytes' advances.
    QString text;
    QList<double> advances;
    for (qsizetype i = 0; i < bytes.size();) {
        // A lead byte at the very end has no partner and is taken alone, which also keeps i + k
        // within dx.
        const qsizetype n = isLeadByte(charset, quint8(bytes[i])) && i + 1 < bytes.size() ? 2 : 1;
        const QString piece = decoder.decode(QByteArrayView(bytes.constData() + i, n));
        text += piece;
        if (perByte) {
            double advance = 0;
            for (qsizetype k = 0; k < n; ++k)
                advance += dx->at(i + k);
            // In Shift_JIS, bytes 82 A0 41 with advances 6, 6, 8 give two characters with advances
            // 12 and 8. If a piece decodes to several UTF-16 units, the first carries the whole
            // advance.
            for (qsizetype k = 0; k < piece.size(); ++k)
                advances.append(k == 0 ? advance : 0.0);
        }
        i += n;
    }
    if (dx)
        *dx = perByte ? advances : QList<double>();
    return text;
}

QImage makeCanvas(double width, double height, const Limits &limits)
{
    const auto size = [](double v) { return QString::number(std::isfinite(v) ? std::llround(v) : 0); };
    // NaN fails these comparisons, so the negated test rejects it too.
    if (!(width >= 1 && height >= 1 && std::isfinite(width) && std::isfinite(height)))
        fail(QStringLiteral("絵の大きさが不正です (%1 x %2)").arg(size(width), size(height)));
    // The product is taken in double, so it cannot wrap; with the default limits, 16384 x 4096 is
    // exactly the largest area allowed.
    if (width > limits.maxSide || height > limits.maxSide || width * height > double(limits.maxPixels))
        fail(QStringLiteral("絵が大きすぎます (%1 x %2)").arg(size(width), size(height)));
    QImage image(int(std::lround(width)), int(std::lround(height)), QImage::Format_RGB32);
    if (image.isNull())
        fail(QStringLiteral("絵が大きすぎます (%1 x %2)").arg(size(width), size(height)));
    image.fill(Qt::white);
    image.setDotsPerMeterX(3780); // 96 dots per inch
    image.setDotsPerMeterY(3780);
    return image;
}

QImage render(const QByteArray &data, const Limits &limits)
{
    const Record whole(reinterpret_cast<const uchar *>(data.constData()), data.size(), 0);
    // Checking the length first lets a short file reach the final message instead of failing as a
    // broken record. A standard WMF header cannot match, since its first four bytes read as
    // 0x00090001 or 0x00090002, not 1.
    if (whole.has(0, 44) && EmfRecord(whole.u32(0)) == EmfRecord::Header && whole.u32(40) == 0x464D4520) // " EMF"
        return renderEmf(data, limits);
    if (whole.has(0, 4) && whole.u32(0) == 0x9AC6CDD7) // placeable header
        return renderWmf(data, limits);
    if (whole.has(0, 6)) {
        const quint16 type = whole.u16(0);
        const quint16 headerWords = whole.u16(2);
        const quint16 version = whole.u16(4);
        if ((type == 1 || type == 2) && headerWords == 9 && (version == 0x0100 || version == 0x0300))
            return renderWmf(data, limits);
    }
    fail(QStringLiteral("EMF でも WMF でもありません"));
}

} // namespace metafile

QImage renderMetafile(const QByteArray &data)
{
    return metafile::render(data, metafile::Limits());
}
