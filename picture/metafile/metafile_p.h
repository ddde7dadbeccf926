#pragma once

// Shared by the WMF and EMF readers: the bounded record view, the decoder's
// failures, the bitmap decoder and the player that keeps the drawing state of
// a Windows device context and draws with QPainter.

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRegion>
#include <QSet>
#include <QString>
#include <QTransform>

#include <optional>
#include <set>

namespace metafile {

// Bounds that keep a hostile file from costing unbounded memory or time.
struct Limits
{
    int maxSide = 16384;                 // output width or height
    qint64 maxPixels = 64ll << 20;       // output width times height
    qint64 maxBitmapPixels = 64ll << 20; // one decoded bitmap
    qint64 maxWork = 4'000'000'000ll;    // estimated pixels touched by all drawing
    int maxWmfSide = 4096;               // a WMF without physical size is scaled to fit
};

QImage render(const QByteArray &data, const Limits &limits);
QImage renderWmf(const QByteArray &data, const Limits &limits);
QImage renderEmf(const QByteArray &data, const Limits &limits);
// A white picture of the given size, or a failure when it is beyond the limits.
QImage makeCanvas(double width, double height, const Limits &limits);

[[noreturn]] void fail(const QString &detail);
[[noreturn]] void failRecord(qint64 offset);

// A little-endian view of one record; reading outside it fails as a broken record.
class Record
{
public:
    Record(const uchar *data, qint64 size, qint64 offset) : m_data(data), m_size(size), m_offset(offset) {}

    qint64 size() const { return m_size; }
    qint64 offset() const { return m_offset; }
    bool has(qint64 at, qint64 n) const { return at >= 0 && n >= 0 && at <= m_size && n <= m_size - at; }
    void need(qint64 at, qint64 n) const
    {
        if (!has(at, n))
            failRecord(m_offset);
    }
    const uchar *bytes(qint64 at, qint64 n) const
    {
        need(at, n);
        return m_data + at;
    }
    quint8 u8(qint64 at) const { return *bytes(at, 1); }
    quint16 u16(qint64 at) const
    {
        const uchar *p = bytes(at, 2);
        return quint16(p[0] | p[1] << 8);
    }
    qint16 i16(qint64 at) const { return qint16(u16(at)); }
    quint32 u32(qint64 at) const
    {
        const uchar *p = bytes(at, 4);
        return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
    }
    qint32 i32(qint64 at) const { return qint32(u32(at)); }
    float f32(qint64 at) const;

private:
    const uchar *m_data;
    qint64 m_size;
    qint64 m_offset;
};

// The EMF record types that the reader knows.
enum class EmfRecord : quint32 {
    Header = 1,
    PolyBezier = 2,
    Polygon = 3,
    Polyline = 4,
    PolyBezierTo = 5,
    PolylineTo = 6,
    PolyPolyline = 7,
    PolyPolygon = 8,
    SetWindowExtEx = 9,
    SetWindowOrgEx = 10,
    SetViewportExtEx = 11,
    SetViewportOrgEx = 12,
    Eof = 14,
    SetPixelV = 15,
    SetMapMode = 17,
    SetBkMode = 18,
    SetPolyFillMode = 19,
    SetRop2 = 20,
    SetTextAlign = 22,
    SetTextColor = 24,
    SetBkColor = 25,
    OffsetClipRgn = 26,
    MoveToEx = 27,
    ExcludeClipRect = 29,
    IntersectClipRect = 30,
    ScaleViewportExtEx = 31,
    ScaleWindowExtEx = 32,
    SaveDc = 33,
    RestoreDc = 34,
    SetWorldTransform = 35,
    ModifyWorldTransform = 36,
    SelectObject = 37,
    CreatePen = 38,
    CreateBrushIndirect = 39,
    DeleteObject = 40,
    AngleArc = 41,
    Ellipse = 42,
    Rectangle = 43,
    RoundRect = 44,
    Arc = 45,
    Chord = 46,
    Pie = 47,
    SelectPalette = 48,
    CreatePalette = 49,
    LineTo = 54,
    ArcTo = 55,
    PolyDraw = 56,
    SetArcDirection = 57,
    BeginPath = 59,
    EndPath = 60,
    CloseFigure = 61,
    FillPath = 62,
    StrokeAndFillPath = 63,
    StrokePath = 64,
    WidenPath = 66,
    SelectClipPath = 67,
    AbortPath = 68,
    FillRgn = 71,
    PaintRgn = 74,
    ExtSelectClipRgn = 75,
    BitBlt = 76,
    StretchBlt = 77,
    SetDibitsToDevice = 80,
    StretchDibits = 81,
    ExtCreateFontIndirectW = 82,
    ExtTextOutA = 83,
    ExtTextOutW = 84,
    PolyBezier16 = 85,
    Polygon16 = 86,
    Polyline16 = 87,
    PolyBezierTo16 = 88,
    PolylineTo16 = 89,
    PolyPolyline16 = 90,
    PolyPolygon16 = 91,
    PolyDraw16 = 92,
    CreateMonoBrush = 93,
    CreateDibPatternBrushPt = 94,
    ExtCreatePen = 95,
    SmallTextOut = 108,
    AlphaBlend = 114,
};

// The WMF functions that the reader knows.
enum class WmfFunction : quint16 {
    Eof = 0x0000,
    SaveDc = 0x001E,
    CreatePalette = 0x00F7,
    SetBkMode = 0x0102,
    SetMapMode = 0x0103,
    SetRop2 = 0x0104,
    SetPolyFillMode = 0x0106,
    RestoreDc = 0x0127,
    SelectObject = 0x012D,
    SetTextAlign = 0x012E,
    DibCreatePatternBrush = 0x0142,
    DeleteObject = 0x01F0,
    CreatePatternBrush = 0x01F9,
    SetBkColor = 0x0201,
    SetTextColor = 0x0209,
    SetWindowOrg = 0x020B,
    SetWindowExt = 0x020C,
    SetViewportOrg = 0x020D,
    SetViewportExt = 0x020E,
    OffsetWindowOrg = 0x020F,
    OffsetViewportOrg = 0x0211,
    LineTo = 0x0213,
    MoveTo = 0x0214,
    OffsetClipRgn = 0x0220,
    SelectPalette = 0x0234,
    CreatePenIndirect = 0x02FA,
    CreateFontIndirect = 0x02FB,
    CreateBrushIndirect = 0x02FC,
    Polygon = 0x0324,
    Polyline = 0x0325,
    ScaleWindowExt = 0x0410,
    ScaleViewportExt = 0x0412,
    ExcludeClipRect = 0x0415,
    IntersectClipRect = 0x0416,
    Ellipse = 0x0418,
    Rectangle = 0x041B,
    SetPixel = 0x041F,
    TextOut = 0x0521,
    PolyPolygon = 0x0538,
    RoundRect = 0x061C,
    PatBlt = 0x061D,
    CreateRegion = 0x06FF,
    Arc = 0x0817,
    Pie = 0x081A,
    Chord = 0x0830,
    DibBitBlt = 0x0940,
    ExtTextOut = 0x0A32,
    DibStretchBlt = 0x0B41,
    SetDibToDev = 0x0D33,
    StretchDib = 0x0F43,
};

// ExtTextOut's options.
enum : quint32 {
    EtoOpaque = 0x2,
    EtoClipped = 0x4,
    EtoGlyphIndex = 0x10,
    EtoNoRect = 0x100,
    EtoSmallChars = 0x200,
    EtoPdy = 0x2000, // the advances come in pairs, x then y
};

// Text alignment. Left, top and not updating the current position are 0; the
// horizontal choice is TaHorizontal's bits, and the baseline includes the
// bottom's bit.
enum : quint32 {
    TaUpdateCp = 0x1,
    TaRight = 0x2,
    TaCenter = 0x6,
    TaHorizontal = 0x6,
    TaBottom = 0x8,
    TaBaseline = 0x18,
};

// Colour usage of a bitmap's table.
enum : quint32 { DibRgbColors = 0, DibPalColors = 1 };

// Decodes a device-independent bitmap whose header lies at `bmi` (of `bmiSize`
// bytes) and whose pixels at `bits` (of `bitsSize` bytes), both inside `rec`;
// a packed bitmap passes bits < 0 to take the pixels right after the colour
// table. Returns a null image for a compression it does not decode.
struct DibRequest
{
    qint64 bmi = 0;
    qint64 bmiSize = 0;
    qint64 bits = -1;
    qint64 bitsSize = 0;
    quint32 usage = DibRgbColors;
    bool keepAlpha = false;
};
struct Dib
{
    QImage image;
    bool bottomUp = true; // a bitmap's own coordinates start at its last row
};
Dib decodeDib(const Record &rec, const DibRequest &request, const QList<QRgb> &palette, qint64 maxPixels);
// A source rectangle in the bitmap's own coordinates, as rows of the image.
QRectF dibSourceRect(const Dib &dib, double x, double y, double w, double h);

QColor colorRef(quint32 value);
// Decodes 8-bit text in the font's character set; `dx` (one advance per byte,
// may be empty) becomes one advance per UTF-16 unit.
QString decodeAnsi(const QByteArray &bytes, int charset, QList<double> *dx);

struct Pen
{
    int style = 0; // PS_SOLID
    double width = 0;
    QColor color = Qt::black;
    bool extended = false;  // made by ExtCreatePen
    bool geometric = false; // an extended pen whose width is in logical units
    Qt::PenCapStyle cap = Qt::RoundCap;
    Qt::PenJoinStyle join = Qt::RoundJoin;
    QList<qreal> userDashes;
};

struct Brush
{
    int style = 0; // BS_SOLID
    QColor color = Qt::white;
    int hatch = 0;
    QImage pattern;
};

struct Font
{
    double height = 0;
    double width = 0;
    int escapement = 0;
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    int charset = 1; // DEFAULT_CHARSET
    QString face;
};

struct GdiObject
{
    enum class Type { Pen, Brush, Font, Palette, Other };
    Type type = Type::Other;
    Pen pen;
    Brush brush;
    Font font;
    QList<QRgb> palette;
};

enum MapMode { MmText = 1, MmLoMetric, MmHiMetric, MmLoEnglish, MmHiEnglish, MmTwips, MmIsotropic, MmAnisotropic };

struct DcState
{
    Pen pen;
    Brush brush;
    Font font;
    QList<QRgb> palette;
    QColor textColor = Qt::black;
    QColor bkColor = Qt::white;
    bool opaqueBackground = true;
    bool winding = false;
    int rop2 = 13; // R2_COPYPEN
    quint32 textAlign = 0;
    int mapMode = MmText;
    QPointF windowOrg;
    QSizeF windowExt{1, 1};
    QPointF viewportOrg;
    QSizeF viewportExt{1, 1};
    QTransform world;
    std::optional<QRegion> clip; // in image pixels; none means unclipped
    QPointF current;
    bool clockwise = false;
};

enum class ArcKind { Arc, ArcTo, Chord, Pie };

// Image coordinates beyond this lie far outside any picture we make; drawing
// them would only feed the rasteriser numbers it cannot place.
constexpr double kCoordLimit = 1e7;

bool isFinite(const QTransform &t);

// Plays the records' drawing into an image. Its parts live in files of their
// own: metafileplayer.cpp (set-up, work charged, saved states) and
// metafileplayer_mapping, _objects (with the Qt pens and brushes they become),
// _clipping, _drawing (shapes and bitmaps), _text and _paths.
class Player
{
public:
    Player(QImage *image, const Limits &limits);
    ~Player();

    // Reference device: where the page mapping lands, and its resolution for
    // the fixed mapping modes.
    void setDevice(const QTransform &deviceToImage, double pixelsPerMmX, double pixelsPerMmY);

    DcState &dc() { return m_dc; }
    void charge(qint64 work);

    // Mapping.
    void setMapMode(int mode);
    void setWindowOrg(QPointF p) { m_dc.windowOrg = p; }
    void setViewportOrg(QPointF p) { m_dc.viewportOrg = p; }
    void setWindowExt(QSizeF s);
    void setViewportExt(QSizeF s);
    void scaleWindowExt(double xNum, double xDenom, double yNum, double yDenom);
    void scaleViewportExt(double xNum, double xDenom, double yNum, double yDenom);
    void setWorldTransform(const QTransform &t);
    void modifyWorldTransform(const QTransform &t, quint32 mode);
    QTransform total() const;

    // Objects: explicit slots (EMF) or the lowest free slot (WMF).
    void createObject(quint32 index, const GdiObject &object);
    void createObjectInFreeSlot(const GdiObject &object);
    void selectObject(quint32 index);
    void deleteObject(quint32 index);
    const GdiObject *object(quint32 index) const;

    // State.
    void saveDc();
    void restoreDc(int which);
    void moveTo(QPointF p);

    // Clipping; rectangles in logical units, regions in device units.
    void intersectClipRect(const QRectF &r);
    void excludeClipRect(const QRectF &r);
    void offsetClip(QPointF logicalDelta);
    void selectClipRegion(const QList<QRect> &deviceRects, int mode, bool resetWhenEmpty);
    void selectClipPath(int mode);

    // Drawing; geometry in logical units.
    void lineTo(QPointF p);
    void polyline(const QPolygonF &points);
    void polylineTo(const QPolygonF &points);
    void polyPolyline(const QList<QPolygonF> &lines);
    void polyPolygon(const QList<QPolygonF> &polygons);
    void polyBezier(const QPolygonF &points, bool fromCurrent);
    void polyDraw(const QPolygonF &points, const QByteArray &types);
    void rectangle(const QRectF &r);
    void roundRect(const QRectF &r, QSizeF corner);
    void ellipse(const QRectF &r);
    void arc(ArcKind kind, const QRectF &box, QPointF start, QPointF end);
    void angleArc(QPointF center, double radius, double startDeg, double sweepDeg);
    void setPixel(QPointF p, const QColor &color);
    void fillRegion(const QList<QRect> &deviceRects, const Brush &brush);
    void text(QPointF reference, const QString &text, const QList<double> &dx, quint32 options,
              std::optional<QRectF> rect, bool advanced);
    void drawBitmap(const QImage &bitmap, const QRectF &dst, const QRectF &src, quint32 rop, int constantAlpha = -1);
    void patBlt(const QRectF &dst, quint32 rop);

    // Paths.
    void beginPath();
    void endPath() { m_pathOpen = false; }
    void abortPath();
    void closeFigure();
    void fillPath(bool fill, bool stroke);
    void widenPath();

private:
    void emitShape(const QPainterPath &shape, bool fill, bool stroke);
    void strokeFromCurrent(const QPainterPath &segments);
    bool prepareDraw(const QPainterPath &devicePath, bool fill, bool stroke, QPen *pen);
    QPen makePen() const;
    QBrush makeBrush(const Brush &brush) const;
    void applyClip();
    void setClip(std::optional<QRegion> clip);
    QRegion regionOf(const QPolygonF &imagePolygon, Qt::FillRule rule = Qt::OddEvenFill) const;
    QPainterPath arcPath(ArcKind kind, const QRectF &box, QPointF start, QPointF end) const;
    double xScale() const;
    double yScale() const;
    bool applyRop2(QPen *pen, QBrush *brush);
    // The steps of text().
    void fillTextBox(const QPolygonF &box);
    double fontPixels() const;
    QFont makeFont(double pixels, double xs);
    double textAngle(const QTransform &t, bool advanced) const;
    void drawCharacters(QPointF start, const QString &str, const QList<double> &advances);

    QImage *m_image;
    QPainter m_painter;
    Limits m_limits;
    QTransform m_deviceToImage;
    double m_pxPerMmX = 96 / 25.4;
    double m_pxPerMmY = 96 / 25.4;
    DcState m_dc;
    QList<DcState> m_saved;
    QHash<quint32, GdiObject> m_objects;
    std::set<quint32> m_freeSlots;
    quint32 m_nextSlot = 0;
    QPainterPath m_path;
    bool m_pathOpen = false;
    bool m_figureOpen = false;
    qint64 m_work = 0;
    QSet<QString> m_facesSeen;
    QRectF m_sane;
};

} // namespace metafile
