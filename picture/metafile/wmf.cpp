/*
 * Turns the bytes of a Windows metafile into a QImage. renderWmf reads the header into a
 * WmfLayout, settles the size of the picture, sets up a Player and then walks the records with
 * forEachRecord. WmfPlayer::play picks the parameters out of a record and hands them to that
 * Player, which holds the drawing state, so records have to be played in file order. A file
 * without the placeable header is walked twice, first to find its window and then to draw. Broken
 * headers and record sizes end in fail or failRecord, and the code after those calls counts on
 * them not returning.
 */
#include "picture/metafile/metafile_p.h"

#include <cmath>

namespace metafile {

namespace {

// Counted in bytes, like the offsets given to Record: four for the size and two for the function.
constexpr qint64 kParams = 6; // a record's size (words) and function precede its parameters

// Most parameters are stored last first: a point is y, x and a rectangle
// bottom, right, top, left.
QPointF pointYX(const Record &r, qint64 at)
{
    // The words 20, 10 give the point x = 10, y = 20.
    return QPointF(r.i16(at + 2), r.i16(at));
}

QRectF rectBRTL(const Record &r, qint64 at)
{
    // The corners are kept as stored, so width or height can be negative here; the Player methods
    // that take these rectangles normalise them.
    return QRectF(QPointF(r.i16(at + 6), r.i16(at + 4)), QPointF(r.i16(at + 2), r.i16(at)));
}

QPolygonF points(const Record &r, qint64 at, qint64 count)
{
    // Points in an array are stored x first, unlike single points. The whole array is asked for
    // before memory is reserved for it; with a 16-bit count that is at most 65535 * 4 = 262140
    // bytes.
    r.need(at, count * 4);
    QPolygonF result;
    result.reserve(count);
    for (qint64 i = 0; i < count; ++i)
        result.append(QPointF(r.i16(at + 4 * i), r.i16(at + 4 * i + 2)));
    return result;
}

// Reads a font description whose fields, unlike most parameters, run first to last. Bytes 6 to 7
// and 14 to 17 are passed over.
Font readFont(const Record &r, qint64 at)
{
    Font f;
    f.height = r.i16(at);
    f.width = r.i16(at + 2);
    f.escapement = r.i16(at + 4);
    f.weight = r.i16(at + 8);
    f.italic = r.u8(at + 10);
    f.underline = r.u8(at + 11);
    f.strikeOut = r.u8(at + 12);
    f.charset = r.u8(at + 13);
    QByteArray face;
    // The name ends at a zero byte, after 32 bytes or at the end of the record, whichever comes
    // first, so a record cut short after the name is still accepted.
    for (qint64 i = at + 18; i < at + 50 && r.has(i, 1) && r.u8(i) != 0; ++i)
        face.append(char(r.u8(i)));
    // The charset has to be read before this, since it decides how the bytes of the name become
    // text.
    f.face = decodeAnsi(face, f.charset, nullptr);
    return f;
}

// Translates records into Player calls. It keeps nothing between records but the two references,
// so the player and the limits must outlive it.
class WmfPlayer
{
public:
    WmfPlayer(Player &player, const Limits &limits) : m_player(player), m_limits(limits) {}

    void play(const Record &r, WmfFunction function);

private:
    void text(QPointF at, const QByteArray &bytes, QList<double> dx, quint32 options, std::optional<QRectF> rect);
    void bitmap(const Record &r, qint64 dibAt, const QRectF &dst, double sx, double sy, double sw, double sh,
                quint32 rop, bool dibCoordinates, quint32 usage);

    Player &m_player;
    const Limits &m_limits;
};

void WmfPlayer::text(QPointF at, const QByteArray &bytes, QList<double> dx, quint32 options, std::optional<QRectF> rect)
{
    // The bytes are read in the charset of the font selected at this moment. The advances go in by
    // address so that the call can change them along with the text; Player::text later compares
    // their number with the length of the decoded string.
    const QString s = decodeAnsi(bytes, m_player.dc().font.charset, &dx);
    m_player.text(at, s, dx, options, rect, false);
}

void WmfPlayer::bitmap(const Record &r, qint64 dibAt, const QRectF &dst, double sx, double sy, double sw, double sh,
                       quint32 rop, bool dibCoordinates, quint32 usage)
{
    DibRequest request;
    request.bmi = dibAt;
    // The bitmap takes up the rest of the record, from its header at dibAt to the end.
    request.bmiSize = r.size() - dibAt;
    request.usage = usage;
    const Dib dib = decodeDib(r, request, m_player.dc().palette, m_limits.maxBitmapPixels);
    // A bitmap that gives no image is skipped and the rest of the picture is still drawn.
    if (dib.image.isNull())
        return;
    // Pays for the decoded pixels; drawBitmap charges separately for the area it paints.
    m_player.charge(qint64(dib.image.width()) * dib.image.height());
    // Device-independent blits count the source rectangle in the bitmap's own coordinates, so it
    // is converted to a rectangle of the decoded image first. The other blits already count from
    // the image's top left.
    const QRectF src = dibCoordinates ? dibSourceRect(dib, sx, sy, sw, sh) : QRectF(sx, sy, sw, sh);
    m_player.drawBitmap(dib.image, dst, src, rop);
}

// Decodes one record and applies it. Offsets are written from `a`, the first parameter, and since
// parameters are mostly reversed the last argument of the Windows call sits at `a` itself.
void WmfPlayer::play(const Record &r, WmfFunction function)
{
    Player &p = m_player;
    DcState &dc = p.dc();
    const qint64 a = kParams;
    // Bit-block records carry a bitmap unless their size is that of the bare parameters.
    const bool withBitmap = r.size() / 2 != (quint16(function) >> 8) + 3;
    switch (function) {
    case WmfFunction::SetBkColor:
        dc.bkColor = colorRef(r.u32(a));
        break;
    case WmfFunction::SetBkMode:
        dc.opaqueBackground = r.u16(a) == 2;
        break;
    case WmfFunction::SetMapMode:
        p.setMapMode(r.u16(a));
        break;
    case WmfFunction::SetRop2:
        dc.rop2 = r.u16(a);
        break;
    case WmfFunction::SetPolyFillMode:
        dc.winding = r.u16(a) == 2;
        break;
    case WmfFunction::SetTextColor:
        dc.textColor = colorRef(r.u32(a));
        break;
    case WmfFunction::SetTextAlign:
        dc.textAlign = r.u16(a);
        break;
    case WmfFunction::SetWindowOrg:
        p.setWindowOrg(pointYX(r, a));
        break;
    case WmfFunction::SetWindowExt:
        // Height comes first: the words 768, 1024 make an extent 1024 wide and 768 high.
        p.setWindowExt(QSizeF(r.i16(a + 2), r.i16(a)));
        break;
    case WmfFunction::SetViewportOrg:
        p.setViewportOrg(pointYX(r, a));
        break;
    case WmfFunction::SetViewportExt:
        p.setViewportExt(QSizeF(r.i16(a + 2), r.i16(a)));
        break;
    case WmfFunction::OffsetWindowOrg:
        p.setWindowOrg(dc.windowOrg + pointYX(r, a));
        break;
    case WmfFunction::OffsetViewportOrg:
        p.setViewportOrg(dc.viewportOrg + pointYX(r, a));
        break;
    case WmfFunction::ScaleWindowExt:
        // Stored as y denominator, y numerator, x denominator, x numerator, so reading backwards
        // gives the order scaleWindowExt takes.
        p.scaleWindowExt(r.i16(a + 6), r.i16(a + 4), r.i16(a + 2), r.i16(a));
        break;
    case WmfFunction::ScaleViewportExt:
        p.scaleViewportExt(r.i16(a + 6), r.i16(a + 4), r.i16(a + 2), r.i16(a));
        break;
    case WmfFunction::LineTo:
        p.lineTo(pointYX(r, a));
        break;
    case WmfFunction::MoveTo:
        p.moveTo(pointYX(r, a));
        break;
    case WmfFunction::ExcludeClipRect:
        p.excludeClipRect(rectBRTL(r, a));
        break;
    case WmfFunction::IntersectClipRect:
        p.intersectClipRect(rectBRTL(r, a));
        break;
    case WmfFunction::OffsetClipRgn:
        p.offsetClip(pointYX(r, a));
        break;
    case WmfFunction::Arc:
    case WmfFunction::Pie:
    case WmfFunction::Chord: {
        const ArcKind kind = function == WmfFunction::Arc   ? ArcKind::Arc
                             : function == WmfFunction::Pie ? ArcKind::Pie
                                                            : ArcKind::Chord;
        // The end point is stored first, then the start point, then the box.
        p.arc(kind, rectBRTL(r, a + 8), pointYX(r, a + 4), pointYX(r, a));
        break;
    }
    case WmfFunction::Ellipse:
        p.ellipse(rectBRTL(r, a));
        break;
    case WmfFunction::Rectangle:
        p.rectangle(rectBRTL(r, a));
        break;
    case WmfFunction::RoundRect:
        p.roundRect(rectBRTL(r, a + 4), QSizeF(r.i16(a + 2), r.i16(a)));
        break;
    case WmfFunction::PatBlt:
        // The operation takes the first four bytes, followed by height, width, y and x.
        p.patBlt(QRectF(r.i16(a + 10), r.i16(a + 8), r.i16(a + 6), r.i16(a + 4)), r.u32(a));
        break;
    case WmfFunction::SaveDc:
        p.saveDc();
        break;
    case WmfFunction::RestoreDc:
        p.restoreDc(r.i16(a));
        break;
    case WmfFunction::SetPixel:
        p.setPixel(pointYX(r, a + 4), colorRef(r.u32(a)));
        break;
    case WmfFunction::TextOut: {
        const quint16 length = r.u16(a);
        // The string is padded to a whole word and the position follows it: 5 characters take 6
        // bytes, so the point is at a + 8.
        const qint64 padded = length + (length & 1);
        const QByteArray bytes(reinterpret_cast<const char *>(r.bytes(a + 2, length)), length);
        text(pointYX(r, a + 2 + padded), bytes, {}, 0, std::nullopt);
        break;
    }
    case WmfFunction::ExtTextOut: {
        const QPointF at = pointYX(r, a);
        const quint16 length = r.u16(a + 4);
        const quint16 options = r.u16(a + 6);
        qint64 pos = a + 8;
        std::optional<QRectF> rect;
        // The rectangle is present in the record just when one of these options is set; reading it
        // otherwise would eat the first 8 bytes of the string. It is stored left, top, right,
        // bottom.
        if (options & (EtoOpaque | EtoClipped)) {
            rect = QRectF(QPointF(r.i16(pos), r.i16(pos + 2)), QPointF(r.i16(pos + 4), r.i16(pos + 6)));
            pos += 8;
        }
        const QByteArray bytes(reinterpret_cast<const char *>(r.bytes(pos, length)), length);
        pos += length + (length & 1);
        QList<double> dx;
        // Advances may be left out. Then dx stays empty and Player::text uses the font's own
        // widths. There is one advance per byte of the string, not per decoded character.
        if (r.has(pos, qint64(length) * 2)) {
            dx.reserve(length);
            for (qint64 i = 0; i < length; ++i)
                dx.append(r.i16(pos + 2 * i));
        }
        text(at, bytes, dx, options, rect);
        break;
    }
    case WmfFunction::Polygon:
    case WmfFunction::Polyline: {
        const QPolygonF pts = points(r, a + 2, r.u16(a));
        // A single polygon takes the same way as a group, which closes and fills it.
        if (function == WmfFunction::Polygon)
            p.polyPolygon({pts});
        else
            p.polyline(pts);
        break;
    }
    case WmfFunction::PolyPolygon: {
        const quint16 count = r.u16(a);
        // The counts come first and the points of the polygons follow in one run. With counts 3
        // and 4 the points begin at a + 6, and the second polygon's at a + 6 + 12 = a + 18.
        qint64 pos = a + 2 + qint64(count) * 2;
        QList<QPolygonF> polygons;
        for (qint64 i = 0; i < count; ++i) {
            const quint16 n = r.u16(a + 2 + 2 * i);
            polygons.append(points(r, pos, n));
            pos += qint64(n) * 4;
        }
        p.polyPolygon(polygons);
        break;
    }
    case WmfFunction::SelectObject:
    case WmfFunction::SelectPalette:
        // The object's type decides what gets selected, so palettes need no case of their own. A
        // 16-bit index cannot have the top bit that Player::selectObject takes for a stock object.
        p.selectObject(r.u16(a));
        break;
    case WmfFunction::DeleteObject:
        p.deleteObject(r.u16(a));
        break;
    case WmfFunction::CreatePenIndirect: {
        GdiObject o;
        o.type = GdiObject::Type::Pen;
        o.pen.style = r.u16(a);
        // The width is stored as a point; its y at a + 4 is not used, and the colour follows at a
        // + 6.
        o.pen.width = std::abs(r.i16(a + 2));
        o.pen.color = colorRef(r.u32(a + 6));
        p.createObjectInFreeSlot(o);
        break;
    }
    case WmfFunction::CreateBrushIndirect: {
        GdiObject o;
        o.type = GdiObject::Type::Brush;
        o.brush.style = r.u16(a);
        o.brush.color = colorRef(r.u32(a + 2));
        o.brush.hatch = r.u16(a + 6);
        p.createObjectInFreeSlot(o);
        break;
    }
    case WmfFunction::CreateFontIndirect: {
        GdiObject o;
        o.type = GdiObject::Type::Font;
        o.font = readFont(r, a);
        p.createObjectInFreeSlot(o);
        break;
    }
    case WmfFunction::DibCreatePatternBrush: {
        GdiObject o;
        o.type = GdiObject::Type::Brush;
        // Style 5 makes Player::makeBrush use the pattern. If the bitmap gives no image, it falls
        // back to the black set here.
        o.brush.style = 5;
        o.brush.color = Qt::black;
        DibRequest request;
        request.bmi = a + 4;
        request.bmiSize = r.size() - request.bmi;
        request.usage = r.u16(a + 2);
        const Dib dib = decodeDib(r, request, dc.palette, m_limits.maxBitmapPixels);
        p.charge(qint64(dib.image.width()) * dib.image.height());
        o.brush.pattern = dib.image;
        p.createObjectInFreeSlot(o);
        break;
    }
    case WmfFunction::CreatePalette: {
        GdiObject o;
        o.type = GdiObject::Type::Palette;
        const quint16 count = r.u16(a + 2);
        // Entries are four bytes each: red, green, blue and a fourth that is not read.
        r.need(a + 4, qint64(count) * 4);
        for (qint64 i = 0; i < count; ++i)
            o.palette.append(qRgb(r.u8(a + 4 + 4 * i), r.u8(a + 5 + 4 * i), r.u8(a + 6 + 4 * i)));
        p.createObjectInFreeSlot(o);
        break;
    }
    case WmfFunction::CreatePatternBrush: { // an old device bitmap, shown as grey
        GdiObject o;
        o.type = GdiObject::Type::Brush;
        o.brush.color = Qt::gray;
        p.createObjectInFreeSlot(o);
        break;
    }
    case WmfFunction::CreateRegion: // regions are not drawn, but they take a slot
        // Without this object, later ones would land one slot too low and select records would
        // pick the wrong ones.
        p.createObjectInFreeSlot(GdiObject());
        break;
    case WmfFunction::DibBitBlt:
        // The high byte of the function is the number of parameter words, and three more words
        // hold size and function. For a high byte of 9, a record of 9 + 3 = 12 words has no bitmap
        // and a longer one does.
        if (withBitmap) {
            bitmap(r, a + 16, QRectF(r.i16(a + 14), r.i16(a + 12), r.i16(a + 10), r.i16(a + 8)), r.i16(a + 6),
                   r.i16(a + 4), r.i16(a + 10), r.i16(a + 8), r.u32(a), false, DibRgbColors);
        } else {
            // Without a bitmap a spare word stands before the destination, so its fields lie two
            // bytes further on than above.
            p.patBlt(QRectF(r.i16(a + 16), r.i16(a + 14), r.i16(a + 12), r.i16(a + 10)), r.u32(a));
        }
        break;
    case WmfFunction::DibStretchBlt:
        if (withBitmap) {
            bitmap(r, a + 20, QRectF(r.i16(a + 18), r.i16(a + 16), r.i16(a + 14), r.i16(a + 12)), r.i16(a + 10),
                   r.i16(a + 8), r.i16(a + 6), r.i16(a + 4), r.u32(a), false, DibRgbColors);
        } else {
            p.patBlt(QRectF(r.i16(a + 20), r.i16(a + 18), r.i16(a + 16), r.i16(a + 14)), r.u32(a));
        }
        break;
    case WmfFunction::StretchDib:
        // A usage word at a + 4 pushes the source and destination fields two bytes beyond those of
        // DibStretchBlt.
        bitmap(r, a + 22, QRectF(r.i16(a + 20), r.i16(a + 18), r.i16(a + 16), r.i16(a + 14)), r.i16(a + 12),
               r.i16(a + 10), r.i16(a + 8), r.i16(a + 6), r.u32(a), true, r.u16(a + 4));
        break;
    case WmfFunction::SetDibToDev: // whole bitmaps only
        // A start line other than 0 means that the record holds a later band of a bitmap, and it
        // is skipped. The record stores no operation, so a plain copy is passed.
        if (r.u16(a + 4) == 0) {
            const double w = r.i16(a + 12);
            const double h = r.i16(a + 10);
            bitmap(r, a + 18, QRectF(r.i16(a + 16), r.i16(a + 14), w, h), r.i16(a + 8), r.i16(a + 6), w, h, 0x00CC0020,
                   true, r.u16(a));
        }
        break;
    default:
        break;
    }
}

// Byte offsets count from the start of the data, placeable header included. The box and
// unitsPerInch have meaning only when placeable is set.
struct WmfLayout
{
    qint64 start = 0; // first record
    qint64 end = 0;
    bool placeable = false;
    QRectF box;
    double unitsPerInch = 0;
};

WmfLayout readHeader(const QByteArray &data)
{
    const Record whole(reinterpret_cast<const uchar *>(data.constData()), data.size(), 0);
    WmfLayout layout;
    qint64 at = 0;
    if (whole.has(0, 4) && whole.u32(0) == 0x9AC6CDD7) {
        if (!whole.has(0, 22))
            fail(QStringLiteral("ヘッダーが壊れています"));
        layout.placeable = true;
        layout.box = QRectF(QPointF(whole.i16(6), whole.i16(8)), QPointF(whole.i16(10), whole.i16(12)));
        layout.unitsPerInch = whole.u16(14);
        // renderWmf divides by this value.
        if (layout.unitsPerInch == 0)
            fail(QStringLiteral("ヘッダーが壊れています"));
        at = 22;
    }
    if (!whole.has(at, 18))
        fail(QStringLiteral("ヘッダーが壊れています"));
    const quint16 type = whole.u16(at);
    const quint16 headerWords = whole.u16(at + 2);
    if ((type != 1 && type != 2) || headerWords < 9)
        fail(QStringLiteral("ヘッダーが壊れています"));
    // The size is stored in words as a low and a high half. Low 0x0010 and high 1 give 0x10010
    // words, or 131104 bytes.
    const qint64 declared = (qint64(whole.u16(at + 8)) << 16 | whole.u16(at + 6)) * 2;
    if (declared > data.size() - at)
        fail(QStringLiteral("ファイルが途中で切れています"));
    layout.start = at + qint64(headerWords) * 2;
    // A declared size too small to cover even the header is ignored, and the records then run to
    // the end of the data.
    layout.end = declared >= qint64(headerWords) * 2 ? at + declared : data.size();
    if (layout.start > layout.end)
        fail(QStringLiteral("ヘッダーが壊れています"));
    return layout;
}

// Calls `visit` with each record up to the end-of-file record.
template <typename Visit>
void forEachRecord(const QByteArray &data, const WmfLayout &layout, Visit visit)
{
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    qint64 pos = layout.start;
    while (pos < layout.end) {
        // This view spans the rest of the records, because the record's own size is not known
        // until it has been read.
        const Record head(bytes + pos, layout.end - pos, pos);
        if (!head.has(0, 6))
            fail(QStringLiteral("ファイルが途中で切れています"));
        const qint64 size = qint64(head.u32(0)) * 2;
        const auto function = WmfFunction(head.u16(4));
        // A record is at least its size and function. A size of 0 would keep pos where it is and
        // loop for ever.
        if (size < 6)
            failRecord(pos);
        if (size > layout.end - pos)
            fail(QStringLiteral("レコードがファイルの外を指しています (オフセット %1)").arg(pos));
        if (function == WmfFunction::Eof)
            return;
        // The visitor returns false to stop the walk early.
        if (!visit(Record(bytes + pos, size, pos), function))
            return;
        pos += size;
    }
}

} // namespace

QImage renderWmf(const QByteArray &data, const Limits &limits)
{
    const WmfLayout layout = readHeader(data);

    QPointF origin;
    QSizeF extent;
    double width;
    double height;
    if (layout.placeable) {
        origin = layout.box.topLeft();
        extent = layout.box.size();
        // A box 2880 units wide at 1440 units per inch is two inches, or 192 pixels at 96 per
        // inch.
        width = std::abs(extent.width()) * 96 / layout.unitsPerInch;
        height = std::abs(extent.height()) * 96 / layout.unitsPerInch;
    } else {
        // Without a physical size the picture is as large as its window,
        // shrunk to a size a screen can show.
        bool haveExtent = false;
        bool haveOrigin = false;
        forEachRecord(data, layout, [&](const Record &r, WmfFunction function) {
            // The first extent with both sides non-zero wins, and records too short to hold one
            // are passed over. The walk stops once origin and extent are both known.
            if (function == WmfFunction::SetWindowExt && !haveExtent && r.has(kParams, 4)) {
                extent = QSizeF(r.i16(kParams + 2), r.i16(kParams));
                haveExtent = extent.width() != 0 && extent.height() != 0;
            } else if (function == WmfFunction::SetWindowOrg && !haveOrigin && r.has(kParams, 4)) {
                origin = pointYX(r, kParams);
                haveOrigin = true;
            }
            return !(haveExtent && haveOrigin);
        });
        if (!haveExtent)
            extent = QSizeF(1024, 768);
        width = std::abs(extent.width());
        height = std::abs(extent.height());
        // With a limit of 1000, a 4000 by 2000 window shrinks by 0.25 to 1000 by 500. A very thin
        // picture keeps at least one pixel.
        const double shrink = std::min(1.0, limits.maxWmfSide / std::max(width, height));
        width = std::max(1.0, std::round(width * shrink));
        height = std::max(1.0, std::round(height * shrink));
    }

    QImage image = makeCanvas(std::round(width), std::round(height), limits);
    {
        // The inner block ends the player, and with it the painter on the image, before the image
        // is returned.
        Player player(&image, limits);
        player.setDevice(QTransform(), 96 / 25.4, 96 / 25.4);
        // The picture's window is shown on the whole image, as when a
        // program plays the file into a rectangle.
        player.setMapMode(MmAnisotropic);
        // These calls come after the map mode because Player ignores extents in the fixed modes. A
        // negative extent is passed on as it is and mirrors the picture.
        player.setWindowOrg(origin);
        player.setWindowExt(extent);
        player.setViewportOrg(QPointF());
        player.setViewportExt(QSizeF(image.width(), image.height()));
        WmfPlayer wmf(player, limits);
        forEachRecord(data, layout, [&](const Record &r, WmfFunction function) {
            // Records that draw nothing cost something too: 24 bytes count 6, plus the 16 that
            // charge adds.
            player.charge(r.size() / 4);
            wmf.play(r, function);
            return true;
        });
    }
    return image;
}

} // namespace metafile
