/*
 * Builds small WMF and EMF pictures byte by byte in memory, passes them to renderMetafile and
 * compares sampled pixels, picture sizes or failure messages with expected ones. Le is the byte
 * writer underneath; Wmf and Emf collect records in their body, and their bytes() then wraps these
 * in the headers and end record that make a complete file. Record order is drawing order, and an
 * object must be created and selected before the shape that uses it. The functions ending in _data
 * supply the rows for the test of the same name, which fetches them by column name.
 */
#include "common/failure.h"
#include "picture/metafile/metafile.h"
#include "picture/metafile/metafile_p.h"

#include <QTest>

#include <optional>

using metafile::EmfRecord;
using metafile::MmAnisotropic;
using metafile::MmLoMetric;
using metafile::TaBaseline;
using metafile::WmfFunction;

// Little-endian bytes, written field by field.
class Le
{
public:
    // Keeps the low eight bits of v, so callers can pass plain ints. The setters return *this,
    // which lets a whole record be written as one chain in field order.
    Le &u8(int v)
    {
        d.append(char(v));
        return *this;
    }
    // Negative values come out in two's complement, so the same method writes signed fields: -20
    // becomes EC FF.
    Le &u16(int v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
    Le &u32(quint32 v) { return u16(int(v & 0xFFFF)).u16(int(v >> 16)); }
    Le &i32(qint32 v) { return u32(quint32(v)); }
    Le &f32(float v)
    {
        quint32 bits;
        // Copies the bit pattern instead of converting the value: 1.0f is written as 0x3F800000,
        // not as the integer 1.
        std::memcpy(&bits, &v, 4);
        return u32(bits);
    }
    Le &raw(const QByteArray &b)
    {
        d.append(b);
        return *this;
    }
    // Counts from the start of this buffer, not from the last field, so it aligns correctly only
    // if everything written before belongs to the same aligned unit.
    Le &pad(int to)
    {
        while (d.size() % to)
            d.append('\0');
        return *this;
    }
    QByteArray d;
};

// Red goes into the lowest byte, the reverse of QRgb, and the top byte stays zero. Pure blue gives
// 0x00FF0000.
quint32 cref(QColor c)
{
    return quint32(c.red()) | quint32(c.green()) << 8 | quint32(c.blue()) << 16;
}

// A bottom-up BITMAPINFOHEADER bitmap of `image` at `bpp` bits per pixel.
QByteArray dib(const QImage &image, int bpp)
{
    // Colour table in order of first appearance, row by row from the top. For quadrants() that is
    // red 0, green 1, blue 2, white 3. The image must not hold more than 1 << bpp distinct
    // colours, or indices would no longer fit their bits. At 24 and 32 bits the table stays empty.
    QList<QRgb> table;
    if (bpp <= 8) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (!table.contains(image.pixel(x, y)))
                    table.append(image.pixel(x, y));
        // Fills the table with black to its full size, so the count written to the header below
        // matches the depth: 2, 16 or 256 entries.
        while (table.size() < (1 << bpp))
            table.append(qRgb(0, 0, 0));
    }
    Le b;
    b.u32(40)
        .i32(image.width())
        .i32(image.height())
        .u16(1)
        .u16(bpp)
        .u32(0)
        .u32(0)
        .i32(0)
        .i32(0)
        .u32(table.size())
        .u32(0);
    for (QRgb c : table)
        b.u8(qBlue(c)).u8(qGreen(c)).u8(qRed(c)).u8(0);
    // A positive height in the header means that the bottom row is stored first, hence the loop
    // from the last row upwards.
    for (int y = image.height() - 1; y >= 0; --y) {
        QList<int> indices;
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            switch (bpp) {
            case 24:
                b.u8(qBlue(c)).u8(qGreen(c)).u8(qRed(c));
                break;
            case 32:
                b.u8(qBlue(c)).u8(qGreen(c)).u8(qRed(c)).u8(0);
                break;
            default:
                indices.append(int(table.indexOf(c)));
                break;
            }
        }
        if (bpp <= 8) {
            // Packs indices with the leftmost pixel in the highest bits. At 4 bits, the lower row
            // of quadrants() has indices 2 and 3 and becomes the single byte 0x23.
            int acc = 0, bits = 0;
            for (int i : indices) {
                acc = acc << bpp | i;
                bits += bpp;
                if (bits == 8) {
                    b.u8(acc);
                    acc = bits = 0;
                }
            }
            // A row that ends inside a byte is shifted up so that its pixels start at the top bit.
            // Two 1-bit pixels with indices 1 and 0 give binary 10, shifted left by 6 to 0x80.
            if (bits)
                b.u8(acc << (8 - bits));
        }
        // Rows must start on a four-byte boundary. The header takes 40 bytes and each table entry
        // four, so aligning the whole buffer aligns the row as well.
        b.pad(4);
    }
    return b.d;
}

// Four quadrants: red, green over blue, white.
QImage quadrants()
{
    // The four colours all differ, so a flipped, mirrored or transposed bitmap shows up as a wrong
    // pixel.
    QImage image(2, 2, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(1, 0, qRgb(0, 255, 0));
    image.setPixel(0, 1, qRgb(0, 0, 255));
    image.setPixel(1, 1, qRgb(255, 255, 255));
    return image;
}

// Writer for WMF records. Created objects carry no number in the file: the reader puts them into
// the lowest free slot, so callers of select() and remove() must count creations themselves,
// starting from 0.
class Wmf
{
public:
    Wmf &rec(WmfFunction function, const QList<int> &words)
    {
        Le p;
        for (int w : words)
            p.u16(w);
        return raw(function, p.d);
    }
    // Every record of this class passes through here. An odd parameter block gets a zero byte,
    // because sizes are counted in 16-bit words.
    Wmf &raw(WmfFunction function, QByteArray params)
    {
        if (params.size() % 2)
            params.append('\0');
        // The size includes the six bytes of the record head itself: a rectangle with four words
        // is (6 + 8) / 2 = 7 words long.
        body += Le().u32(quint32(6 + params.size()) / 2).u16(int(function)).raw(params).d;
        return *this;
    }
    // The natural order of arguments; the file keeps most of them reversed.
    Wmf &mapMode(int m) { return rec(WmfFunction::SetMapMode, {m}); }
    Wmf &windowOrg(int x, int y) { return rec(WmfFunction::SetWindowOrg, {y, x}); }
    Wmf &windowExt(int x, int y) { return rec(WmfFunction::SetWindowExt, {y, x}); }
    // The created brush has no effect until select() is called with its slot. The same holds for
    // pen() and font().
    Wmf &brush(QColor c, int style = 0)
    {
        return raw(WmfFunction::CreateBrushIndirect, Le().u16(style).u32(cref(c)).u16(0).d);
    }
    Wmf &pen(QColor c, int style = 0, int width = 1)
    {
        return raw(WmfFunction::CreatePenIndirect, Le().u16(style).u16(width).u16(0).u32(cref(c)).d);
    }
    Wmf &select(int i) { return rec(WmfFunction::SelectObject, {i}); }
    Wmf &remove(int i) { return rec(WmfFunction::DeleteObject, {i}); }
    Wmf &rectangle(int l, int t, int r, int b) { return rec(WmfFunction::Rectangle, {b, r, t, l}); }
    Wmf &ellipse(int l, int t, int r, int b) { return rec(WmfFunction::Ellipse, {b, r, t, l}); }
    Wmf &polygon(const QList<QPoint> &points)
    {
        Le p;
        p.u16(int(points.size()));
        for (QPoint pt : points)
            p.u16(pt.x()).u16(pt.y());
        return raw(WmfFunction::Polygon, p.d);
    }
    Wmf &font(int height, const QByteArray &face, int charset = 0)
    {
        Le p;
        p.u16(height).u16(0).u16(0).u16(0).u16(400).u8(0).u8(0).u8(0).u8(charset).u8(0).u8(0).u8(0).u8(0);
        // The face name fills a fixed field of 32 bytes. leftJustified does not cut a longer name,
        // so it would lengthen the record; keep names to 31 bytes to leave room for the closing
        // zero.
        p.raw(face.leftJustified(32, '\0'));
        return raw(WmfFunction::CreateFontIndirect, p.d);
    }
    Wmf &textOut(int x, int y, const QByteArray &text)
    {
        // The count is the length of the text before padding, so the filler byte after an odd text
        // is not taken for a character.
        return raw(WmfFunction::ExtTextOut, Le().u16(y).u16(x).u16(int(text.size())).u16(0).raw(text).pad(2).d);
    }
    Wmf &stretchDib(QRect dst, QRect src, const QByteArray &bitmap)
    {
        // Source fields come before destination fields, and in both groups height precedes width
        // and y precedes x. The bitmap follows directly, with its own header and colour table.
        return raw(WmfFunction::StretchDib, Le().u32(0x00CC0020)
                                                .u16(0)
                                                .u16(src.height())
                                                .u16(src.width())
                                                .u16(src.y())
                                                .u16(src.x())
                                                .u16(dst.height())
                                                .u16(dst.width())
                                                .u16(dst.y())
                                                .u16(dst.x())
                                                .raw(bitmap)
                                                .d);
    }

    // Can be called repeatedly, since the end record is added to a copy and body stays unchanged.
    // With a box, a 22-byte placeable header comes before the usual 18 bytes, so the first record
    // starts at offset 40; without one it starts at 18.
    QByteArray bytes(std::optional<QRect> placeable = std::nullopt, int inch = 96) const
    {
        const QByteArray records = body + Le().u32(3).u16(int(WmfFunction::Eof)).d;
        Le out;
        if (placeable) {
            Le p;
            p.u32(0x9AC6CDD7)
                .u16(0)
                .u16(placeable->left())
                .u16(placeable->top())
                .u16(placeable->right() + 1)
                .u16(placeable->bottom() + 1)
                .u16(inch)
                .u32(0);
            // The checksum is the exclusive or of the ten 16-bit words written so far, so it has
            // to be computed after the other fields and appended last.
            int sum = 0;
            for (int i = 0; i < 20; i += 2)
                sum ^= quint8(p.d[i]) | quint8(p.d[i + 1]) << 8;
            out.raw(p.u16(sum).d);
        }
        // The file size is also counted in words and covers this header and the records, but not
        // the placeable header in front.
        out.u16(1).u16(9).u16(0x0300).u32(quint32(18 + records.size()) / 2).u16(16).u32(64).u16(0);
        return out.raw(records).d;
    }

    QByteArray body;
};

// Writer for EMF records. Unlike in a WMF, sizes are in bytes and a created object states its own
// index, which select() then repeats.
class Emf
{
public:
    Emf &rec(EmfRecord type, const QByteArray &params)
    {
        Le p;
        // Padding comes before the size is taken, so the size field includes the filler and
        // remains a multiple of four.
        p.raw(params).pad(4);
        body += Le().u32(quint32(type)).u32(quint32(8 + p.d.size())).raw(p.d).d;
        // The header states the number of records, so each one has to be counted. Appending to
        // body directly would make that number wrong.
        ++count;
        return *this;
    }
    static QByteArray rectL(int l, int t, int r, int b) { return Le().i32(l).i32(t).i32(r).i32(b).d; }
    Emf &brush(quint32 index, QColor c, int style = 0)
    {
        return rec(EmfRecord::CreateBrushIndirect, Le().u32(index).u32(style).u32(cref(c)).u32(0).d);
    }
    Emf &select(quint32 index) { return rec(EmfRecord::SelectObject, Le().u32(index).d); }
    Emf &rectangle(int l, int t, int r, int b) { return rec(EmfRecord::Rectangle, rectL(l, t, r, b)); }
    // Needs no create record before it, so shapes can be drawn without an outline and no index is
    // used up.
    Emf &noPen() { return select(0x80000008); }

    // A picture of `size` pixels at 96 dots per inch on a 96 dots per inch device.
    QByteArray bytes(QSize size) const
    {
        // The frame is in hundredths of a millimetre, and 2540 of these make an inch. A width of
        // 96 pixels gives 2540; 150 pixels give 3968.75, rounded to 3969, which still reads back
        // as 150.
        const int frameW = qRound(size.width() * 2540 / 96.0);
        const int frameH = qRound(size.height() * 2540 / 96.0);
        const QByteArray records = body + Le().u32(quint32(EmfRecord::Eof)).u32(20).u32(0).u32(16).u32(20).d;
        Le h;
        h.u32(quint32(EmfRecord::Header))
            .u32(88)
            .raw(rectL(0, 0, size.width() - 1, size.height() - 1))
            .raw(rectL(0, 0, frameW, frameH));
        // The record count adds two for the header and the end record, which rec() never sees. The
        // byte size likewise starts from the 88 bytes of the header, which is why the first added
        // record lies at offset 88.
        h.u32(0x464D4520).u32(0x10000).u32(quint32(88 + records.size())).u32(count + 2).u16(16).u16(0);
        // Device size in pixels, then in millimetres: 960 pixels over 254 mm, or ten inches, is 96
        // dots per inch.
        h.u32(0).u32(0).u32(0).i32(960).i32(960).i32(254).i32(254);
        return h.raw(records).d;
    }

    QByteArray body;
    quint32 count = 0;
};

class TestMetafile : public QObject
{
    Q_OBJECT

private slots:
    void pictureSize_data();
    void pictureSize();
    void wmfShapes();
    void placeableWindowMapsOntoPicture();
    void wmfMirroredWindow();
    void emfMetricMapping();
    void arcDirections_data();
    void arcDirections();
    void objectTableReusesFreedSlots();
    void clippingAndSavedState();
    void emfPathFill();
    void text_data();
    void text();
    void ansiText();
    void bitmaps_data();
    void bitmaps();
    void unknownRecordsAreSkipped();
    void malformed_data();
    void malformed();
};

void TestMetafile::pictureSize_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QSize>("size");
    QTest::newRow("placeable, 96 units per inch") << Wmf().bytes(QRect(0, 0, 200, 100)) << QSize(200, 100);
    // Box size divided by units per inch, times 96: 1440 / 1440 * 96 = 96 pixels wide and 720 /
    // 1440 * 96 = 48 high.
    QTest::newRow("placeable, twips") << Wmf().bytes(QRect(0, 0, 1440, 720), 1440) << QSize(96, 48);
    QTest::newRow("placeable, box away from the origin")
        << Wmf().bytes(QRect(-500, 300, 960, 480), 960) << QSize(96, 48);
    QTest::newRow("window extent") << Wmf().mapMode(MmAnisotropic).windowExt(300, 150).bytes() << QSize(300, 150);
    // Both sides shrink by the same factor: 4096 / 20000 = 0.2048, and 10000 * 0.2048 = 2048.
    QTest::newRow("large window extent shrinks to fit")
        << Wmf().mapMode(MmAnisotropic).windowExt(20000, 10000).bytes() << QSize(4096, 2048);
    QTest::newRow("no window extent") << Wmf().bytes() << QSize(1024, 768);
    QTest::newRow("enhanced, frame") << Emf().bytes(QSize(150, 80)) << QSize(150, 80);
}

void TestMetafile::pictureSize()
{
    QFETCH(QByteArray, data);
    QFETCH(QSize, size);
    const QImage image = renderMetafile(data);
    QCOMPARE(image.size(), size);
    // None of the rows draws anything, so this pixel shows the background the renderer starts
    // from.
    QCOMPARE(image.pixel(0, 0), qRgb(255, 255, 255));
}

void TestMetafile::wmfShapes()
{
    Wmf w;
    // The brush takes slot 0 and the pen slot 1, so the brushes created later are slots 2 and 3.
    // With no outline drawn, the pixels just beside the rectangle must stay white.
    w.brush(Qt::red).select(0).pen(Qt::black, 5).select(1); // PS_NULL
    w.rectangle(10, 10, 60, 50);
    w.brush(Qt::blue).select(2).ellipse(100, 10, 190, 90);
    w.brush(Qt::green).select(3).polygon({{10, 95}, {60, 60}, {60, 95}});
    const QImage image = renderMetafile(w.bytes(QRect(0, 0, 200, 100)));
    QCOMPARE(image.pixel(35, 30), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(9, 30), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(61, 30), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(145, 50), qRgb(0, 0, 255));
    QCOMPARE(image.pixel(103, 13), qRgb(255, 255, 255)); // outside the ellipse, inside its box
    QCOMPARE(image.pixel(55, 90), qRgb(0, 255, 0));
    // The slanted edge runs from (10, 95) to (60, 60) and passes x = 15 at y = 91.5, so this point
    // lies above the triangle but inside its bounding box.
    QCOMPARE(image.pixel(15, 65), qRgb(255, 255, 255));
}

void TestMetafile::placeableWindowMapsOntoPicture()
{
    // A window of 2000 x 1000 units shown on a 200 x 100 picture.
    Wmf w;
    w.windowOrg(0, 0).windowExt(2000, 1000).brush(Qt::red).select(0).pen(Qt::red).select(1);
    // Ten units make one pixel, so this covers x 100 to 200 and y 50 to 100. The white samples sit
    // five pixels outside the left and top edges.
    w.rectangle(1000, 500, 2000, 1000);
    const QImage image = renderMetafile(w.bytes(QRect(0, 0, 2000, 1000), 960));
    QCOMPARE(image.size(), QSize(200, 100));
    QCOMPARE(image.pixel(150, 75), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(95, 75), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(150, 45), qRgb(255, 255, 255));
}

void TestMetafile::wmfMirroredWindow()
{
    // y grows upwards: the origin is the picture's lower-left corner.
    Wmf w;
    // With a height of -100, a unit y lands on pixel row (y - 100) * 100 / -100 = 100 - y. The
    // rectangle from 0 to 50 therefore fills rows 50 to 100, and the picture height is the extent
    // without its sign.
    w.mapMode(MmAnisotropic).windowOrg(0, 100).windowExt(200, -100).brush(Qt::blue).select(0);
    w.rectangle(0, 0, 100, 50);
    const QImage image = renderMetafile(w.bytes());
    QCOMPARE(image.size(), QSize(200, 100));
    QCOMPARE(image.pixel(50, 75), qRgb(0, 0, 255));
    QCOMPARE(image.pixel(50, 25), qRgb(255, 255, 255));
}

void TestMetafile::emfMetricMapping()
{
    // MM_LOMETRIC: tenths of a millimetre, y upwards from the viewport origin.
    Emf e;
    // Moves the origin 96 pixels down to the bottom edge; with y upwards from the default origin,
    // the rectangle would lie above the picture.
    e.rec(EmfRecord::SetMapMode, Le().u32(MmLoMetric).d).rec(EmfRecord::SetViewportOrgEx, Le().i32(0).i32(96).d);
    e.brush(1, Qt::red).select(1).noPen().rectangle(0, 0, 254, 127); // 96 x 48 pixels
    const QImage image = renderMetafile(e.bytes(QSize(192, 96)));
    QCOMPARE(image.pixel(48, 72), qRgb(255, 0, 0));
    // Two pixels inside the upper right corner at (96, 48), so even a slightly too small scale is
    // noticed.
    QCOMPARE(image.pixel(94, 50), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(48, 24), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(150, 72), qRgb(255, 255, 255));
}

void TestMetafile::arcDirections_data()
{
    QTest::addColumn<bool>("clockwise");
    QTest::addColumn<QPoint>("filled");
    QTest::addColumn<QPoint>("empty");
    QTest::newRow("counterclockwise") << false << QPoint(75, 25) << QPoint(25, 75);
    QTest::newRow("clockwise") << true << QPoint(25, 75) << QPoint(75, 25);
}

void TestMetafile::arcDirections()
{
    QFETCH(bool, clockwise);
    QFETCH(QPoint, filled);
    QFETCH(QPoint, empty);
    // A pie from three o'clock to twelve o'clock.
    Emf e;
    e.rec(EmfRecord::SetArcDirection, Le().u32(clockwise ? 2 : 1).d);
    e.brush(1, Qt::green).select(1).noPen();
    // The box comes first, then the start point (100, 50) and the end point (50, 0).
    // Counterclockwise this is the upper right quarter; clockwise it is the other three quarters,
    // so the two rows expect opposite results at the same two points.
    e.rec(EmfRecord::Pie, Emf::rectL(0, 0, 100, 100) + Le().i32(100).i32(50).i32(50).i32(0).d);
    const QImage image = renderMetafile(e.bytes(QSize(100, 100)));
    QCOMPARE(image.pixel(filled), qRgb(0, 255, 0));
    QCOMPARE(image.pixel(empty), qRgb(255, 255, 255));
}

void TestMetafile::objectTableReusesFreedSlots()
{
    // Slot 0 is freed, so the blue brush takes it and slot 1 stays red.
    Wmf w;
    w.brush(Qt::green).brush(Qt::red).remove(0).brush(Qt::blue);
    // If new objects were simply appended, blue would be in slot 2 and the left rectangle could
    // not come out blue.
    w.select(0).rectangle(0, 0, 50, 50).select(1).rectangle(50, 0, 100, 50);
    const QImage image = renderMetafile(w.bytes(QRect(0, 0, 100, 50)));
    QCOMPARE(image.pixel(25, 25), qRgb(0, 0, 255));
    QCOMPARE(image.pixel(75, 25), qRgb(255, 0, 0));
}

void TestMetafile::clippingAndSavedState()
{
    Wmf w;
    w.brush(Qt::red).select(0).pen(Qt::black, 5).select(1);
    w.rec(WmfFunction::SaveDc, {});
    w.rec(WmfFunction::IntersectClipRect, {50, 60, 10, 20}); // 20,10 - 60,50
    w.rec(WmfFunction::ExcludeClipRect, {30, 40, 20, 30});   // 30,20 - 40,30
    // Larger than the clip on all sides, so the red area is shaped by the clip alone.
    w.rectangle(0, 0, 100, 100);
    w.rec(WmfFunction::RestoreDc, {0xFFFF}); // -1: the state saved last
    w.brush(Qt::blue).select(2).rectangle(0, 80, 100, 100);
    const QImage image = renderMetafile(w.bytes(QRect(0, 0, 100, 100)));
    QCOMPARE(image.pixel(25, 15), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(55, 45), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(35, 25), qRgb(255, 255, 255)); // excluded
    QCOMPARE(image.pixel(15, 15), qRgb(255, 255, 255)); // outside the clip
    QCOMPARE(image.pixel(65, 45), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(5, 90), qRgb(0, 0, 255)); // clip restored away
    QCOMPARE(image.pixel(95, 90), qRgb(0, 0, 255));
}

void TestMetafile::emfPathFill()
{
    Emf e;
    e.brush(1, Qt::blue).select(1).noPen();
    // Between BeginPath and EndPath the lines are collected, not drawn. CloseFigure joins the last
    // point (10, 90) back to (10, 10), and FillPath then paints the square with the selected
    // brush.
    e.rec(EmfRecord::BeginPath, {});
    e.rec(EmfRecord::MoveToEx, Le().i32(10).i32(10).d);
    e.rec(EmfRecord::PolylineTo,
          Emf::rectL(0, 0, 0, 0) + Le().u32(3).i32(90).i32(10).i32(90).i32(90).i32(10).i32(90).d);
    e.rec(EmfRecord::CloseFigure, {});
    e.rec(EmfRecord::EndPath, {});
    e.rec(EmfRecord::FillPath, Emf::rectL(0, 0, 0, 0));
    e.rectangle(0, 0, 5, 5); // drawn normally once the path is filled
    const QImage image = renderMetafile(e.bytes(QSize(100, 100)));
    QCOMPARE(image.pixel(50, 50), qRgb(0, 0, 255));
    QCOMPARE(image.pixel(5, 50), qRgb(255, 255, 255));
    // Would stay white if the rectangle were still being added to a path instead of being painted.
    QCOMPARE(image.pixel(2, 2), qRgb(0, 0, 255));
}

void TestMetafile::text_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QRect>("area");

    Wmf w;
    // A negative height asks for the size of the characters themselves, without the extra space a
    // line cell adds.
    w.font(-20, "DejaVu Sans").select(0);
    w.rec(WmfFunction::SetBkMode, {1}).textOut(10, 10, "Hello"); // 1: transparent
    QTest::newRow("wmf, 8-bit") << w.bytes(QRect(0, 0, 200, 60)) << QRect(8, 8, 80, 28);

    Emf e;
    Le font;
    font.u32(1).i32(-20).i32(0).i32(0).i32(0).i32(700).u32(0);
    for (QChar c : QStringLiteral("DejaVu Sans").leftJustified(32, QChar(0)))
        font.u16(c.unicode());
    e.rec(EmfRecord::ExtCreateFontIndirectW, font.d).select(1);
    // The reference point (20, 40) is now on the baseline, so the letters stand above it and the
    // expected area reaches from row 20 to just below row 40.
    e.rec(EmfRecord::SetTextAlign, Le().u32(TaBaseline).d);
    const QString text = QStringLiteral("Hello");
    Le out;
    // 76 is the offset of the characters from the start of the record: 8 bytes of head added by
    // rec() plus the 68 bytes written in this and the next statement. Any field added here has to
    // move that offset too.
    out.raw(Emf::rectL(0, 0, 0, 0)).u32(1).f32(1).f32(1).i32(20).i32(40).u32(quint32(text.size())).u32(76).u32(0);
    out.raw(Emf::rectL(0, 0, 0, 0)).u32(0);
    for (QChar c : text)
        out.u16(c.unicode());
    e.rec(EmfRecord::ExtTextOutW, out.d);
    QTest::newRow("emf, UTF-16") << e.bytes(QSize(200, 60)) << QRect(18, 20, 80, 24);
}

void TestMetafile::text()
{
    QFETCH(QByteArray, data);
    QFETCH(QRect, area);
    const QImage image = renderMetafile(data);
    int inside = 0;
    int outside = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Counts only clearly dark pixels, so faint smoothing at the edges of letters does not
            // matter. The exact shape depends on the installed font; the test therefore asks for a
            // minimum of ink inside the area and none outside.
            if (qGray(image.pixel(x, y)) < 100)
                ++(area.contains(x, y) ? inside : outside);
        }
    }
    QVERIFY2(inside > 30, qPrintable(QString::number(inside)));
    QCOMPARE(outside, 0);
}

void TestMetafile::ansiText()
{
    // Shift_JIS: two bytes make one character, whose advance is the pair's sum.
    QList<double> dx{10, 0, 7};
    // The literal is split because a hex escape takes in all hex digits that follow, and the A
    // would become part of it. The list dx is changed in place: one advance per byte goes in, one
    // per character comes out.
    QCOMPARE(metafile::decodeAnsi(QByteArray("\x82\xa0"
                                             "A"),
                                  128, &dx),
             QStringLiteral("あA"));
    QCOMPARE(dx, (QList<double>{10, 7}));
    dx = {1, 2};
    // Here one byte is one character, so the advances must come back untouched.
    QCOMPARE(metafile::decodeAnsi(QByteArray("\x80\xe9"), 0, &dx), QStringLiteral("€é"));
    QCOMPARE(dx, (QList<double>{1, 2}));
}

void TestMetafile::bitmaps_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QImage>("source");
    for (int bpp : {1, 4, 8, 24, 32}) {
        QImage image = quadrants();
        // One bit allows two table entries, so the image becomes red, blue over blue, red. The
        // changed image is also stored as the expected source.
        if (bpp == 1) { // two colours only
            image.setPixel(1, 0, qRgb(0, 0, 255));
            image.setPixel(1, 1, qRgb(255, 0, 0));
        }
        Wmf w;
        w.stretchDib(QRect(10, 10, 40, 40), QRect(0, 0, 2, 2), dib(image, bpp));
        QTest::addRow("wmf StretchDIB, %d bits", bpp) << w.bytes(QRect(0, 0, 60, 60)) << image;
    }
    {
        // Run-length coded, 8 bits: each row a run of one pixel and another, then end of line.
        const QByteArray runs =
            Le().u8(1).u8(2).u8(1).u8(3).u8(0).u8(0).u8(1).u8(0).u8(1).u8(1).u8(0).u8(0).u8(0).u8(1).d;
        Le b;
        b.u32(40).i32(2).i32(2).u16(1).u16(8).u32(1).u32(quint32(runs.size())).i32(0).i32(0).u32(4).u32(0);
        for (QRgb c : {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)})
            b.u8(qBlue(c)).u8(qGreen(c)).u8(qRed(c)).u8(0);
        Wmf w;
        w.stretchDib(QRect(10, 10, 40, 40), QRect(0, 0, 2, 2), b.raw(runs).d);
        QTest::newRow("wmf StretchDIB, run-length coded") << w.bytes(QRect(0, 0, 60, 60)) << quadrants();
    }
    {
        const QByteArray bitmap = dib(quadrants(), 24);
        Emf e;
        Le r;
        r.raw(Emf::rectL(10, 10, 49, 49)).i32(10).i32(10).i32(0).i32(0).i32(2).i32(2);
        // Offsets count from the start of the record: 8 bytes of head and 72 of fields put the
        // bitmap header at 80, and its 40 bytes put the pixels at 120. At 24 bits no colour table
        // lies between them.
        r.u32(80).u32(40).u32(120).u32(quint32(bitmap.size() - 40)).u32(0).u32(0x00CC0020).i32(40).i32(40);
        r.raw(bitmap);
        e.rec(EmfRecord::StretchDibits, r.d);
        QTest::newRow("emf StretchDIBits") << e.bytes(QSize(60, 60)) << quadrants();
    }
    {
        const QByteArray bitmap = dib(quadrants(), 24);
        Emf e;
        Le r;
        r.raw(Emf::rectL(10, 10, 49, 49)).i32(10).i32(10).i32(40).i32(40).u32(0x00CC0020).i32(0).i32(0);
        r.f32(1).f32(0).f32(0).f32(1).f32(0).f32(0).u32(0).u32(0);
        // This record has 100 bytes of fields after its head, so the bitmap header starts at 108
        // and the pixels at 148.
        r.u32(108).u32(40).u32(148).u32(quint32(bitmap.size() - 40)).i32(2).i32(2);
        r.raw(bitmap);
        e.rec(EmfRecord::StretchBlt, r.d);
        QTest::newRow("emf StretchBlt") << e.bytes(QSize(60, 60)) << quadrants();
    }
}

void TestMetafile::bitmaps()
{
    QFETCH(QByteArray, data);
    QFETCH(QImage, source);
    // Each source pixel covers a 20 x 20 square from (10, 10) on.
    const QImage image = renderMetafile(data);
    // The samples are the centres of the squares, at 20 and 40, well away from the borders where
    // neighbouring colours meet.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            QCOMPARE(image.pixel(20 + 20 * x, 20 + 20 * y), source.pixel(x, y));
    QCOMPARE(image.pixel(5, 5), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(55, 55), qRgb(255, 255, 255));
}

void TestMetafile::unknownRecordsAreSkipped()
{
    Wmf w;
    // A function no metafile has, then Escape, which the reader does not know.
    w.rec(WmfFunction(0x0999), {1, 2, 3, 4}).brush(Qt::red).select(0).rec(WmfFunction(0x0626), {0, 0});
    // Drawn after both unknown records, so red appears only if reading goes on behind them and
    // neither takes the brush's slot.
    w.rectangle(0, 0, 50, 50);
    const QImage image = renderMetafile(w.bytes(QRect(0, 0, 100, 100)));
    QCOMPARE(image.pixel(25, 25), qRgb(255, 0, 0));
}

void TestMetafile::malformed_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("message");
    const QString prefix = QStringLiteral("メタファイルを読み込めません: ");

    QTest::newRow("empty") << QByteArray() << prefix + "EMF でも WMF でもありません";
    QTest::newRow("not a metafile") << QByteArray("GIF89a, not a metafile at all")
                                    << prefix + "EMF でも WMF でもありません";

    Wmf shapes;
    shapes.brush(Qt::red).select(0).rectangle(0, 0, 50, 50);
    const QByteArray wmf = shapes.bytes(QRect(0, 0, 100, 100));
    // Nine bytes remove the six of the end record and the last three of the rectangle.
    QTest::newRow("wmf cut short") << wmf.left(wmf.size() - 9) << prefix + "ファイルが途中で切れています";
    // Leaves the 22-byte placeable header whole but only 8 of the 18 bytes that follow it.
    QTest::newRow("placeable header cut short") << wmf.left(30) << prefix + "ヘッダーが壊れています";

    QByteArray beyond = wmf;
    // Byte 40 is the low byte of the first record's size. 64 words are 128 bytes, while only 42
    // remain from there to the end.
    beyond[40] = char(0x40); // the first record claims 64 words
    QTest::newRow("record beyond the file")
        << beyond << prefix + "レコードがファイルの外を指しています (オフセット 40)";
    QByteArray tiny = wmf;
    // One word is less than the three words that the size and function fields occupy.
    tiny[40] = char(1);
    QTest::newRow("record shorter than its head") << tiny << prefix + "レコードが壊れています (オフセット 40)";

    QTest::newRow("polygon count beyond its record")
        << Wmf().raw(WmfFunction::Polygon, Le().u16(30000).u16(1).u16(1).u16(5).u16(5).d).bytes(QRect(0, 0, 10, 10))
        << prefix + "レコードが壊れています (オフセット 40)";
    QTest::newRow("text longer than its record")
        << Wmf().raw(WmfFunction::ExtTextOut, Le().u16(1).u16(1).u16(500).u16(0).raw("ab").d).bytes(QRect(0, 0, 10, 10))
        << prefix + "レコードが壊れています (オフセット 40)";
    QTest::newRow("empty box") << Wmf().bytes(QRect(0, 0, 0, 100)) << prefix + "絵の大きさが不正です (0 x 100)";
    QTest::newRow("no units per inch") << Wmf().bytes(QRect(0, 0, 10, 10), 0) << prefix + "ヘッダーが壊れています";

    const QByteArray emf = Emf().brush(1, Qt::red).select(1).rectangle(0, 0, 5, 5).bytes(QSize(10, 10));
    QTest::newRow("emf cut short") << emf.left(emf.size() - 30) << prefix + "ファイルが途中で切れています";
    QTest::newRow("emf header only partly there") << emf.left(60) << prefix + "ヘッダーが壊れています";
    QByteArray oddSize = emf;
    // Byte 92 is the low byte of the size in the record at offset 88. Ten bytes would still hold
    // the 8-byte head, so the size fails only for not being a multiple of four.
    oddSize[92] = char(0x0A);
    QTest::newRow("emf record size not a multiple of four")
        << oddSize << prefix + "レコードが壊れています (オフセット 88)";
    QTest::newRow("emf frame too large") << Emf().bytes(QSize(40000, 100)) << prefix + "絵が大きすぎます (40000 x 100)";

    {
        // Four bytes of pixels are present, far too few for this image, yet the expected message
        // is the one about size: the dimensions must be judged before the pixel data.
        Le huge;
        huge.raw(Emf::rectL(0, 0, 1, 1)).i32(0).i32(0).i32(0).i32(0).i32(1).i32(1);
        huge.u32(80).u32(40).u32(120).u32(4).u32(0).u32(0x00CC0020).i32(1).i32(1);
        huge.u32(40).i32(100000).i32(100000).u16(1).u16(24).u32(0).u32(0).i32(0).i32(0).u32(0).u32(0).u32(0);
        QTest::newRow("bitmap too large") << Emf().rec(EmfRecord::StretchDibits, huge.d).bytes(QSize(10, 10))
                                          << prefix + "ビットマップが大きすぎます (オフセット 88)";
        // The dimensions are acceptable here, but eight rows of 24 bytes need 192 bytes and the
        // record supplies four.
        Le shortBits;
        shortBits.raw(Emf::rectL(0, 0, 1, 1)).i32(0).i32(0).i32(0).i32(0).i32(8).i32(8);
        shortBits.u32(80).u32(40).u32(120).u32(4).u32(0).u32(0x00CC0020).i32(8).i32(8);
        shortBits.u32(40).i32(8).i32(8).u16(1).u16(24).u32(0).u32(0).i32(0).i32(0).u32(0).u32(0).u32(0);
        QTest::newRow("bitmap pixels missing") << Emf().rec(EmfRecord::StretchDibits, shortBits.d).bytes(QSize(10, 10))
                                               << prefix + "レコードが壊れています (オフセット 88)";
    }
    {
        Le text;
        // The four characters are said to start at offset 5000, although the record is only 76
        // bytes long.
        text.raw(Emf::rectL(0, 0, 0, 0)).u32(1).f32(1).f32(1).i32(0).i32(0).u32(4).u32(5000).u32(0);
        text.raw(Emf::rectL(0, 0, 0, 0)).u32(0);
        QTest::newRow("text outside its record") << Emf().rec(EmfRecord::ExtTextOutW, text.d).bytes(QSize(10, 10))
                                                 << prefix + "レコードが壊れています (オフセット 88)";
    }
}

void TestMetafile::malformed()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, message);
    try {
        renderMetafile(data);
        QFAIL("no failure");
    } catch (const Failure &failure) {
        // Compares the whole text, including the offset or dimensions in brackets, so a failure
        // raised at the wrong record is noticed too. Exceptions of other types are not caught
        // here.
        QCOMPARE(failure.message(), message);
    }
}

// The runner finds the private slots through the meta-object. As the class is declared in a .cpp,
// its moc output has to be included after it, or the meta-object would be undefined at link time.
QTEST_MAIN(TestMetafile)
#include "tst_metafile.moc"
