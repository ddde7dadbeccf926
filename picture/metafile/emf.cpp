/*
 * Plays an Enhanced Metafile into a QImage. renderEmf checks the header, derives the image size
 * and the mapping from device to image pixels, then walks the records by their sizes up to the end
 * record. EmfPlayer::play reads a record's fields at fixed offsets, counted from the start of the
 * record with its type and size, and passes them to Player. Drawing state lives in the Player, so
 * records have to be played in file order. Damaged data stops the rendering through fail or
 * failRecord, while record types without a case are skipped.
 */
#include "picture/metafile/metafile_p.h"

#include <cmath>

namespace metafile {

namespace {

QPointF pointL(const Record &r, qint64 at)
{
    return QPointF(r.i32(at), r.i32(at + 4));
}

// The four numbers are two corners, left, top, right and bottom. They are not put in order, so
// width and height can come out negative.
QRectF rectL(const Record &r, qint64 at)
{
    return QRectF(QPointF(r.i32(at), r.i32(at + 4)), QPointF(r.i32(at + 8), r.i32(at + 12)));
}

// `small` chooses 16-bit coordinates, 4 bytes a point instead of 8. The whole span is checked with
// need() before reserve(), so a false count does not lead to a huge allocation.
QPolygonF points(const Record &r, qint64 at, qint64 count, bool small)
{
    const int size = small ? 4 : 8;
    r.need(at, count * size);
    QPolygonF result;
    result.reserve(count);
    for (qint64 i = 0; i < count; ++i) {
        const qint64 p = at + i * size;
        result.append(small ? QPointF(r.i16(p), r.i16(p + 2)) : QPointF(r.i32(p), r.i32(p + 4)));
    }
    return result;
}

// The file's order of the six floats matches the arguments of QTransform, translation last, so
// they are passed straight through.
QTransform xform(const Record &r, qint64 at)
{
    return QTransform(r.f32(at), r.f32(at + 4), r.f32(at + 8), r.f32(at + 12), r.f32(at + 16), r.f32(at + 20));
}

// A region's rectangles, in device units, from its RGNDATA.
QList<QRect> regionRects(const Record &r, qint64 at, qint64 size)
{
    // The rectangles follow a 32-byte header, 16 bytes each.
    if (size < 32)
        failRecord(r.offset());
    r.need(at, size);
    const quint32 count = r.u32(at + 8);
    // The count has to fit the size given: 3 rectangles need at least 32 + 48 = 80 bytes. This
    // also bounds the reserve() below.
    if (qint64(count) * 16 > size - 32)
        failRecord(r.offset());
    QList<QRect> rects;
    rects.reserve(count);
    for (qint64 i = 0; i < count; ++i) {
        const qint64 p = at + 32 + 16 * i;
        // Held in 64 bits so that std::abs cannot overflow on the lowest 32-bit value.
        const qint64 left = r.i32(p), top = r.i32(p + 4), right = r.i32(p + 8), bottom = r.i32(p + 12);
        // Rectangles far outside any device are dropped rather than overflowing QRect.
        constexpr qint64 limit = 1 << 28;
        if (right <= left || bottom <= top || std::abs(left) > limit || std::abs(top) > limit || std::abs(right) > limit
            || std::abs(bottom) > limit)
            continue;
        // The right and bottom edges are exclusive in the file, but QRect takes inclusive corners:
        // 10 to 20 becomes 10 to 19, still 10 pixels wide.
        rects.append(QRect(QPoint(int(left), int(top)), QPoint(int(right - 1), int(bottom - 1))));
    }
    return rects;
}

// Cap, join and dashes keep the defaults of Pen; ExtCreatePen sets them afterwards. A negative
// width counts by its size.
Pen penFrom(int style, double width, QColor color)
{
    Pen pen;
    pen.style = style;
    pen.width = std::abs(width);
    pen.color = color;
    return pen;
}

// Translates records into calls on a Player. It holds only references, so the Player and the
// limits must outlive it, and it remembers nothing from one record to the next.
class EmfPlayer
{
public:
    EmfPlayer(Player &player, const Limits &limits) : m_player(player), m_limits(limits) {}

    void play(const Record &r, EmfRecord type);

private:
    QList<QPolygonF> polyPoly(const Record &r, bool small);
    void textOut(const Record &r, bool wide);
    void smallTextOut(const Record &r);
    Dib bitmap(const Record &r, qint64 offBmi, qint64 offBits, quint32 usage, bool keepAlpha);
    void blt(const Record &r, EmfRecord type);
    GdiObject patternBrush(const Record &r);

    Player &m_player;
    const Limits &m_limits;
};

// The record holds the length of each polygon from offset 32, then the points of all of them in
// one array. Lengths 3 and 4 with a total of 7 give points 0 to 2 and 3 to 6.
QList<QPolygonF> EmfPlayer::polyPoly(const Record &r, bool small)
{
    const quint32 count = r.u32(24);
    const quint32 total = r.u32(28);
    r.need(32, qint64(count) * 4);
    const qint64 pointsAt = 32 + qint64(count) * 4;
    r.need(pointsAt, qint64(total) * (small ? 4 : 8));
    const QPolygonF all = points(r, pointsAt, total, small);
    QList<QPolygonF> result;
    qint64 used = 0;
    for (qint64 i = 0; i < count; ++i) {
        const quint32 n = r.u32(32 + 4 * i);
        // Keeps `used` from passing `total`, so the difference never goes below zero and mid()
        // stays inside the array.
        if (n > total - used)
            failRecord(r.offset());
        result.append(all.mid(used, n));
        used += n;
    }
    return result;
}

// Handles the ANSI and the wide record, which differ only in the bytes per character. The string
// and the advances lie at offsets the record names, not at fixed places.
void EmfPlayer::textOut(const Record &r, bool wide)
{
    const bool advanced = r.u32(24) == 2; // GM_ADVANCED
    const QPointF reference = pointL(r, 36);
    const quint32 chars = r.u32(44);
    const quint32 offString = r.u32(48);
    const quint32 options = r.u32(52);
    const std::optional<QRectF> rect = options & EtoNoRect ? std::nullopt : std::optional(rectL(r, 56));
    const quint32 offDx = r.u32(72);
    const qint64 bytes = qint64(chars) * (wide ? 2 : 1);
    const uchar *s = r.bytes(offString, bytes);
    QList<double> dx;
    if (offDx != 0) {
        // With EtoPdy there are two advances a character, across and down: 5 characters then have
        // 10 values in 40 bytes.
        const qint64 n = qint64(chars) * ((options & EtoPdy) ? 2 : 1);
        r.need(offDx, n * 4);
        dx.reserve(n);
        for (qint64 i = 0; i < n; ++i)
            dx.append(r.i32(offDx + 4 * i));
    }
    QString text;
    if (wide) {
        text.resize(chars);
        // Joins each UTF-16 unit from its bytes, low byte first, since the string need not be
        // aligned in memory.
        for (qint64 i = 0; i < chars; ++i)
            text[i] = QChar(quint16(s[2 * i] | s[2 * i + 1] << 8));
    } else {
        if (options & EtoPdy) {
            // Keeps the horizontal advance of each pair, so 8, 0, 9, 0 becomes 8, 9, one value a
            // byte of the string.
            QList<double> perByte;
            for (qint64 i = 0; i < dx.size(); i += 2)
                perByte.append(dx[i]);
            dx = perByte;
        }
        // The charset comes from the font selected at this moment, so an earlier SelectObject
        // affects how the bytes are read. The advances go along by pointer because a character may
        // take more than one byte.
        text = decodeAnsi(QByteArray(reinterpret_cast<const char *>(s), bytes), m_player.dc().font.charset, &dx);
        // EtoPdy is cleared because the advances no longer come in pairs.
        m_player.text(reference, text, dx, options & ~EtoPdy, rect, advanced);
        return;
    }
    m_player.text(reference, text, dx, options, rect, advanced);
}

// The compact record has no advances and no string offset: the text starts right after the fixed
// fields at 36, or at 52 when a rectangle comes first.
void EmfPlayer::smallTextOut(const Record &r)
{
    const QPointF reference(r.i32(8), r.i32(12));
    const quint32 chars = r.u32(16);
    const quint32 options = r.u32(20);
    const bool advanced = r.u32(24) == 2;
    qint64 at = 36;
    std::optional<QRectF> rect;
    if (!(options & EtoNoRect)) {
        rect = rectL(r, at);
        at += 16;
    }
    QString text;
    if (options & EtoSmallChars) { // the low bytes of UTF-16 units
        const uchar *s = r.bytes(at, chars);
        text = QString::fromLatin1(reinterpret_cast<const char *>(s), chars);
    } else {
        const uchar *s = r.bytes(at, qint64(chars) * 2);
        text.resize(chars);
        for (qint64 i = 0; i < chars; ++i)
            text[i] = QChar(quint16(s[2 * i] | s[2 * i + 1] << 8));
    }
    m_player.text(reference, text, {}, options, rect, advanced);
}

// Both offsets come from unsigned fields, so request.bits is never negative here and decodeDib
// takes the pixels from where the record says.
Dib EmfPlayer::bitmap(const Record &r, qint64 offBmi, qint64 offBits, quint32 usage, bool keepAlpha)
{
    DibRequest request;
    request.bmi = offBmi;
    // The sizes run to the end of the record; the byte counts stored in the record are not used
    // for them.
    request.bmiSize = r.size() - offBmi;
    request.bits = offBits;
    request.bitsSize = r.size() - offBits;
    request.usage = usage;
    request.keepAlpha = keepAlpha;
    // A length of 0 checks just that the offset lies within the record, before anything is read
    // there.
    r.need(offBmi, 0);
    r.need(offBits, 0);
    Dib dib = decodeDib(r, request, m_player.dc().palette, m_limits.maxBitmapPixels);
    // Decoded pixels are charged as well as record sizes, since a small compressed bitmap can
    // expand into a large image. A null image has no width or height and costs nothing.
    m_player.charge(qint64(dib.image.width()) * dib.image.height());
    return dib;
}

// Serves both pattern brush records. Without a bitmap, or with one decodeDib does not support, the
// pattern stays a null image.
GdiObject EmfPlayer::patternBrush(const Record &r)
{
    GdiObject o;
    o.type = GdiObject::Type::Brush;
    o.brush.style = 5;
    o.brush.color = Qt::black;
    const quint32 offBmi = r.u32(16);
    const quint32 cbBmi = r.u32(20);
    const quint32 offBits = r.u32(24);
    if (offBmi != 0 && cbBmi != 0)
        o.brush.pattern = bitmap(r, offBmi, offBits, r.u32(12), false).image;
    return o;
}

// Five record types in two layouts: the two DIB records are finished in the first block, the other
// three share the code after it.
void EmfPlayer::blt(const Record &r, EmfRecord type)
{
    Player &p = m_player;
    if (type == EmfRecord::StretchDibits || type == EmfRecord::SetDibitsToDevice) {
        const QPointF dest = pointL(r, 24);
        const double xSrc = r.i32(32), ySrc = r.i32(36), cxSrc = r.i32(40), cySrc = r.i32(44);
        const quint32 offBmi = r.u32(48), cbBmi = r.u32(52), offBits = r.u32(56);
        const quint32 usage = r.u32(64);
        if (offBmi == 0 || cbBmi == 0)
            return;
        quint32 rop = 0x00CC0020;
        // SetDibitsToDevice has no destination size and no raster operation, so the source size is
        // used for both and the bitmap is not scaled.
        QSizeF destSize(cxSrc, cySrc);
        if (type == EmfRecord::StretchDibits) {
            // Offset 68 differs by type: the raster operation for StretchDibits, the first scan
            // line for SetDibitsToDevice.
            rop = r.u32(68);
            destSize = QSizeF(r.i32(72), r.i32(76));
        } else if (r.u32(68) != 0) {
            return; // a band of scan lines: only whole bitmaps are drawn
        }
        const Dib dib = bitmap(r, offBmi, offBits, usage, false);
        // The source rectangle of these two records counts from the lower edge of a bottom-up
        // bitmap, so dibSourceRect has to turn it over.
        if (!dib.image.isNull())
            p.drawBitmap(dib.image, QRectF(dest, destSize), dibSourceRect(dib, xSrc, ySrc, cxSrc, cySrc), rop);
        return;
    }
    // BitBlt, StretchBlt and AlphaBlend share their first fields.
    const QRectF dest(r.i32(24), r.i32(28), r.i32(32), r.i32(36));
    const quint32 rop = r.u32(40);
    const double xSrc = r.i32(44), ySrc = r.i32(48);
    const quint32 usage = r.u32(80);
    const quint32 offBmi = r.u32(84), cbBmi = r.u32(88), offBits = r.u32(92);
    // BitBlt stores no source size because it does not scale; the destination size serves instead.
    double cxSrc = dest.width();
    double cySrc = dest.height();
    if (type != EmfRecord::BitBlt) {
        cxSrc = r.i32(100);
        cySrc = r.i32(104);
    }
    // Without a bitmap BitBlt and StretchBlt only combine the brush with the destination.
    // AlphaBlend has nothing to draw then, and its field at 40 is not a raster operation.
    if (offBmi == 0 || cbBmi == 0) {
        if (type != EmfRecord::AlphaBlend)
            p.patBlt(dest, rop);
        return;
    }
    const bool alphaBlend = type == EmfRecord::AlphaBlend;
    // For AlphaBlend the field at 40 packs the blend settings: 0x01800000 means a constant alpha
    // of 128 and a source with its own alpha. The other types pass -1.
    const int constantAlpha = alphaBlend ? int((rop >> 16) & 0xFF) : -1;
    const bool sourceAlpha = alphaBlend && ((rop >> 24) & 0x01); // AC_SRC_ALPHA
    const Dib dib = bitmap(r, offBmi, offBits, usage, sourceAlpha);
    if (!dib.image.isNull())
        p.drawBitmap(dib.image, dest, QRectF(xSrc, ySrc, cxSrc, cySrc), alphaBlend ? 0x00CC0020 : rop, constantAlpha);
}

// Simple settings are written straight into the DC state, while anything that draws or changes
// mapping, clipping, paths or objects goes through Player. The names ending in 16 are the same
// records with 16-bit points.
void EmfPlayer::play(const Record &r, EmfRecord type)
{
    Player &p = m_player;
    DcState &dc = p.dc();
    switch (type) {
    case EmfRecord::PolyBezier:
    case EmfRecord::PolyBezier16:
        // The bounds at offsets 8 to 23 are skipped; the count is at 24 and the points start at
        // 28. The flag is true for PolyBezierTo, which starts at the current position.
        p.polyBezier(points(r, 28, r.u32(24), type == EmfRecord::PolyBezier16), false);
        break;
    case EmfRecord::Polygon:
    case EmfRecord::Polygon16:
        // A lone polygon is passed as a list of one, so both kinds are drawn by the same code.
        p.polyPolygon({points(r, 28, r.u32(24), type == EmfRecord::Polygon16)});
        break;
    case EmfRecord::Polyline:
    case EmfRecord::Polyline16:
        p.polyline(points(r, 28, r.u32(24), type == EmfRecord::Polyline16));
        break;
    case EmfRecord::PolyBezierTo:
    case EmfRecord::PolyBezierTo16:
        p.polyBezier(points(r, 28, r.u32(24), type == EmfRecord::PolyBezierTo16), true);
        break;
    case EmfRecord::PolylineTo:
    case EmfRecord::PolylineTo16:
        p.polylineTo(points(r, 28, r.u32(24), type == EmfRecord::PolylineTo16));
        break;
    case EmfRecord::PolyPolyline:
    case EmfRecord::PolyPolyline16:
        p.polyPolyline(polyPoly(r, type == EmfRecord::PolyPolyline16));
        break;
    case EmfRecord::PolyPolygon:
    case EmfRecord::PolyPolygon16:
        p.polyPolygon(polyPoly(r, type == EmfRecord::PolyPolygon16));
        break;
    case EmfRecord::PolyDraw:
    case EmfRecord::PolyDraw16: {
        const quint32 count = r.u32(24);
        const bool small = type == EmfRecord::PolyDraw16;
        const QPolygonF pts = points(r, 28, count, small);
        // One type byte a point follows the points: with 6 small points they start at 28 + 24 =
        // 52.
        const qint64 typesAt = 28 + qint64(count) * (small ? 4 : 8);
        p.polyDraw(pts, QByteArray(reinterpret_cast<const char *>(r.bytes(typesAt, count)), count));
        break;
    }
    case EmfRecord::SetWindowExtEx:
        p.setWindowExt(QSizeF(r.i32(8), r.i32(12)));
        break;
    case EmfRecord::SetWindowOrgEx:
        p.setWindowOrg(pointL(r, 8));
        break;
    case EmfRecord::SetViewportExtEx:
        p.setViewportExt(QSizeF(r.i32(8), r.i32(12)));
        break;
    case EmfRecord::SetViewportOrgEx:
        p.setViewportOrg(pointL(r, 8));
        break;
    case EmfRecord::SetPixelV:
        p.setPixel(pointL(r, 8), colorRef(r.u32(16)));
        break;
    case EmfRecord::SetMapMode:
        p.setMapMode(int(r.u32(8)));
        break;
    case EmfRecord::SetBkMode:
        // Only 2 means opaque; any other value counts as transparent.
        dc.opaqueBackground = r.u32(8) == 2;
        break;
    case EmfRecord::SetPolyFillMode:
        dc.winding = r.u32(8) == 2;
        break;
    case EmfRecord::SetRop2:
        dc.rop2 = int(r.u32(8));
        break;
    case EmfRecord::SetTextAlign:
        dc.textAlign = r.u32(8);
        break;
    case EmfRecord::SetTextColor:
        dc.textColor = colorRef(r.u32(8));
        break;
    case EmfRecord::SetBkColor:
        dc.bkColor = colorRef(r.u32(8));
        break;
    case EmfRecord::OffsetClipRgn:
        p.offsetClip(pointL(r, 8));
        break;
    case EmfRecord::MoveToEx:
        p.moveTo(pointL(r, 8));
        break;
    case EmfRecord::ExcludeClipRect:
        p.excludeClipRect(rectL(r, 8));
        break;
    case EmfRecord::IntersectClipRect:
        p.intersectClipRect(rectL(r, 8));
        break;
    case EmfRecord::ScaleViewportExtEx:
        p.scaleViewportExt(r.i32(8), r.i32(12), r.i32(16), r.i32(20));
        break;
    case EmfRecord::ScaleWindowExtEx:
        p.scaleWindowExt(r.i32(8), r.i32(12), r.i32(16), r.i32(20));
        break;
    case EmfRecord::SaveDc:
        p.saveDc();
        break;
    case EmfRecord::RestoreDc:
        // Read as signed, since a negative number counts back from the latest saved state.
        p.restoreDc(r.i32(8));
        break;
    case EmfRecord::SetWorldTransform:
        p.setWorldTransform(xform(r, 8));
        break;
    case EmfRecord::ModifyWorldTransform:
        // The mode comes after the 24 bytes of the matrix.
        p.modifyWorldTransform(xform(r, 8), r.u32(32));
        break;
    case EmfRecord::SelectObject:
        p.selectObject(r.u32(8));
        break;
    case EmfRecord::DeleteObject:
        p.deleteObject(r.u32(8));
        break;
    case EmfRecord::CreatePen: {
        GdiObject o;
        o.type = GdiObject::Type::Pen;
        // The width is stored as a point of which only x counts, so offset 20 is passed over and
        // the colour is read at 24.
        o.pen = penFrom(int(r.u32(12)), r.i32(16), colorRef(r.u32(24)));
        p.createObject(r.u32(8), o);
        break;
    }
    case EmfRecord::ExtCreatePen: {
        GdiObject o;
        o.type = GdiObject::Type::Pen;
        // One number packs the dash style, cap, join and kind of pen: 0x12200 is a geometric pen
        // of style 0 with flat caps and mitred joins.
        const quint32 style = r.u32(28);
        o.pen = penFrom(int(style & 0xF), r.u32(32), colorRef(r.u32(40)));
        o.pen.extended = true;
        o.pen.geometric = style & 0x10000;
        switch (style & 0xF00) {
        case 0x100:
            o.pen.cap = Qt::SquareCap;
            break;
        case 0x200:
            o.pen.cap = Qt::FlatCap;
            break;
        default:
            o.pen.cap = Qt::RoundCap;
            break;
        }
        switch (style & 0xF000) {
        case 0x1000:
            o.pen.join = Qt::BevelJoin;
            break;
        case 0x2000:
            o.pen.join = Qt::MiterJoin;
            break;
        default:
            o.pen.join = Qt::RoundJoin;
            break;
        }
        // Replaces the style set above, so the test for user dashes below then fails as well.
        if (r.u32(36) == 1) // BS_NULL: the pen draws nothing
            o.pen.style = 5;
        const quint32 entries = r.u32(48);
        // Only style 7 brings its own dash lengths. With more than 64 entries none are read and
        // the list stays empty.
        if (o.pen.style == 7 && entries <= 64) {
            for (qint64 i = 0; i < entries; ++i)
                o.pen.userDashes.append(r.u32(52 + 4 * i));
        }
        p.createObject(r.u32(8), o);
        break;
    }
    case EmfRecord::CreateBrushIndirect: {
        GdiObject o;
        o.type = GdiObject::Type::Brush;
        o.brush.style = int(r.u32(12));
        o.brush.color = colorRef(r.u32(16));
        o.brush.hatch = int(r.u32(20));
        p.createObject(r.u32(8), o);
        break;
    }
    case EmfRecord::CreateMonoBrush:
    case EmfRecord::CreateDibPatternBrushPt:
        p.createObject(r.u32(8), patternBrush(r));
        break;
    case EmfRecord::ExtCreateFontIndirectW: {
        GdiObject o;
        o.type = GdiObject::Type::Font;
        Font &f = o.font;
        f.height = r.i32(12);
        f.width = r.i32(16);
        f.escapement = r.i32(20);
        f.weight = r.i32(28);
        f.italic = r.u8(32);
        f.underline = r.u8(33);
        f.strikeOut = r.u8(34);
        f.charset = r.u8(35);
        // The name has up to 32 UTF-16 units and ends at the first zero. has() is asked first, so
        // a record that ends early gives a shorter name instead of a failure.
        for (qint64 i = 0; i < 32 && r.has(40 + 2 * i, 2) && r.u16(40 + 2 * i) != 0; ++i)
            f.face.append(QChar(r.u16(40 + 2 * i)));
        p.createObject(r.u32(8), o);
        break;
    }
    case EmfRecord::CreatePalette: {
        GdiObject o;
        o.type = GdiObject::Type::Palette;
        const quint16 count = r.u16(14);
        // Checked once for all entries of 4 bytes; the fourth byte of each is not used.
        r.need(16, qint64(count) * 4);
        for (qint64 i = 0; i < count; ++i)
            o.palette.append(qRgb(r.u8(16 + 4 * i), r.u8(17 + 4 * i), r.u8(18 + 4 * i)));
        p.createObject(r.u32(8), o);
        break;
    }
    case EmfRecord::SelectPalette:
        // Palettes are created through the same createObject as pens, brushes and fonts, so
        // selecting one by its number takes the same call.
        p.selectObject(r.u32(8));
        break;
    case EmfRecord::AngleArc:
        p.angleArc(pointL(r, 8), r.u32(16), r.f32(20), r.f32(24));
        break;
    case EmfRecord::Ellipse:
        p.ellipse(rectL(r, 8));
        break;
    case EmfRecord::Rectangle:
        p.rectangle(rectL(r, 8));
        break;
    case EmfRecord::RoundRect:
        p.roundRect(rectL(r, 8), QSizeF(r.i32(24), r.i32(28)));
        break;
    case EmfRecord::Arc:
        // The four arc records share one layout, the box at 8 and two points at 24 and 32 that
        // give the directions of start and end.
        p.arc(ArcKind::Arc, rectL(r, 8), pointL(r, 24), pointL(r, 32));
        break;
    case EmfRecord::Chord:
        p.arc(ArcKind::Chord, rectL(r, 8), pointL(r, 24), pointL(r, 32));
        break;
    case EmfRecord::Pie:
        p.arc(ArcKind::Pie, rectL(r, 8), pointL(r, 24), pointL(r, 32));
        break;
    case EmfRecord::ArcTo:
        p.arc(ArcKind::ArcTo, rectL(r, 8), pointL(r, 24), pointL(r, 32));
        break;
    case EmfRecord::LineTo:
        p.lineTo(pointL(r, 8));
        break;
    case EmfRecord::SetArcDirection:
        dc.clockwise = r.u32(8) == 2;
        break;
    case EmfRecord::BeginPath:
        p.beginPath();
        break;
    case EmfRecord::EndPath:
        p.endPath();
        break;
    case EmfRecord::CloseFigure:
        p.closeFigure();
        break;
    case EmfRecord::FillPath:
        // The first flag fills the path and the second strokes it.
        p.fillPath(true, false);
        break;
    case EmfRecord::StrokeAndFillPath:
        p.fillPath(true, true);
        break;
    case EmfRecord::StrokePath:
        p.fillPath(false, true);
        break;
    case EmfRecord::WidenPath:
        p.widenPath();
        break;
    case EmfRecord::SelectClipPath:
        p.selectClipPath(int(r.u32(8)));
        break;
    case EmfRecord::AbortPath:
        p.abortPath();
        break;
    case EmfRecord::FillRgn: {
        const quint32 size = r.u32(24);
        const GdiObject *o = p.object(r.u32(28));
        // The current brush is used unless the number in the record names an existing brush;
        // object() may return null or an object of another type.
        Brush brush = dc.brush;
        if (o && o->type == GdiObject::Type::Brush)
            brush = o->brush;
        p.fillRegion(regionRects(r, 32, size), brush);
        break;
    }
    case EmfRecord::PaintRgn:
        // There is no brush number in this record, so its region data starts at 28 instead of 32.
        p.fillRegion(regionRects(r, 28, r.u32(24)), dc.brush);
        break;
    case EmfRecord::ExtSelectClipRgn: {
        const quint32 size = r.u32(8);
        const int mode = int(r.u32(12));
        // A size of 0 means there is no region at all. The last argument tells this apart from a
        // region that merely holds no rectangles.
        p.selectClipRegion(size == 0 ? QList<QRect>() : regionRects(r, 16, size), mode, size == 0);
        break;
    }
    case EmfRecord::BitBlt:
    case EmfRecord::StretchBlt:
    case EmfRecord::SetDibitsToDevice:
    case EmfRecord::StretchDibits:
    case EmfRecord::AlphaBlend:
        blt(r, type);
        break;
    case EmfRecord::ExtTextOutA:
        textOut(r, false);
        break;
    case EmfRecord::ExtTextOutW:
        textOut(r, true);
        break;
    case EmfRecord::SmallTextOut:
        smallTextOut(r);
        break;
    // Records without a case are passed over, so the rest of the picture is still drawn.
    default:
        break;
    }
}

} // namespace

// Takes the frame for the size where there is one and otherwise the bounds, then plays the records
// onto a new canvas. Bytes after the declared size are ignored.
QImage renderEmf(const QByteArray &data, const Limits &limits)
{
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    const Record header(bytes, data.size(), 0);
    // The last field read below is at 84, so 88 bytes cover them all.
    if (!header.has(0, 88))
        fail(QStringLiteral("ヘッダーが壊れています"));
    const qint64 headerSize = header.u32(4);
    const qint64 declared = header.u32(48);
    // The first record starts where the header ends, so the header has to be a whole number of
    // 4-byte words, as the records are.
    if (headerSize < 88 || headerSize % 4)
        fail(QStringLiteral("ヘッダーが壊れています"));
    if (declared > data.size() || headerSize > data.size())
        fail(QStringLiteral("ファイルが途中で切れています"));
    // Keeps declared - pos from being negative when the loop starts.
    if (declared < headerSize)
        fail(QStringLiteral("ヘッダーが壊れています"));

    const QRectF bounds(QPointF(header.i32(8), header.i32(12)), QPointF(header.i32(16), header.i32(20)));
    const QRectF frame(QPointF(header.i32(24), header.i32(28)), QPointF(header.i32(32), header.i32(36)));
    const double deviceW = header.i32(72), deviceH = header.i32(76);
    const double mmW = header.i32(80), mmH = header.i32(84);
    // Without a usable device size, 96 pixels an inch are assumed, about 3.78 a millimetre.
    double pxPerMmX = 96 / 25.4;
    double pxPerMmY = 96 / 25.4;
    if (deviceW > 0 && deviceH > 0 && mmW > 0 && mmH > 0) {
        pxPerMmX = deviceW / mmW;
        pxPerMmY = deviceH / mmH;
    }

    // The frame (hundredths of a millimetre) gives the size at 96 dots per
    // inch; the bounds (device pixels, both edges included) stand in for a
    // frame that is missing.
    double width;
    double height;
    QTransform deviceToImage;
    if (frame.width() > 0 && frame.height() > 0) {
        // A frame 21000 hundredths of a millimetre wide gives 21000 / 2540 * 96 = 793.7, rounded
        // to 794 pixels.
        width = std::round(frame.width() / 2540 * 96);
        height = std::round(frame.height() / 2540 * 96);
        const QRectF frameOnDevice(frame.left() / 100 * pxPerMmX, frame.top() / 100 * pxPerMmY,
                                   frame.width() / 100 * pxPerMmX, frame.height() / 100 * pxPerMmY);
        // QTransform applies the left factor first: the frame's corner moves to the origin, then
        // the frame is scaled. Using the rounded size makes it fill the image exactly.
        deviceToImage = QTransform::fromTranslate(-frameOnDevice.left(), -frameOnDevice.top())
                        * QTransform::fromScale(width / frameOnDevice.width(), height / frameOnDevice.height());
    } else {
        // Both edges belong to the bounds, so 0 to 99 is 100 pixels.
        width = bounds.width() + 1;
        height = bounds.height() + 1;
        deviceToImage = QTransform::fromTranslate(-bounds.left(), -bounds.top());
    }
    QImage image = makeCanvas(width, height, limits);
    {
        // The player draws through a pointer to `image`; the inner block ends its life before the
        // image is returned.
        Player player(&image, limits);
        player.setDevice(deviceToImage, pxPerMmX, pxPerMmY);
        EmfPlayer emf(player, limits);
        qint64 pos = headerSize;
        // A record needs 8 bytes for its type and size; a shorter rest ends the loop, as does a
        // file without an end record.
        while (declared - pos >= 8) {
            // This view reaches to the end of the file, just to read type and size. play() gets
            // one cut to the record, so the offsets inside are measured against that record alone.
            const Record head(bytes + pos, declared - pos, pos);
            const auto type = EmfRecord(head.u32(0));
            const qint64 size = head.u32(4);
            // A size of 0 would never move `pos` on, and the loop would not end.
            if (size < 8 || size % 4)
                failRecord(pos);
            if (size > declared - pos)
                fail(QStringLiteral("レコードがファイルの外を指しています (オフセット %1)").arg(pos));
            if (type == EmfRecord::Eof)
                break;
            // Charged before the record is played, one unit for each 4 bytes, so the cost of a
            // long file is counted even where its records draw nothing.
            player.charge(size / 4);
            emf.play(Record(bytes + pos, size, pos), type);
            pos += size;
        }
    }
    return image;
}

} // namespace metafile
