/*
 * Checks what previewPicture returns for a file and a box: an image fitted into the box and a
 * caption, which is either the picture's full size or a note saying why nothing can be shown.
 * Helpers paint small test images or assemble a metafile byte by byte, and the results go into a
 * shared fixture folder whose paths are handed to the preview. Two tests also pass the same file
 * to loadPicture, so the preview and the full load have to agree on orientation and on what fails
 * to decode. Expected sizes and captions mostly come from data rows.
 */
#include "common/failure.h"
#include "exifjpeg.h"
#include "flatpictures.h"
#include "picture/metafile/metafile_p.h"
#include "picture/picture.h"
#include "picture/picturepreview.h"

#include "fixturefolder.h"
#include "picture/rastermemory.h"
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <QTest>
#include <QtEndian>

namespace {

using metafile::WmfFunction;

// Four colours, one per quadrant, so that a mirrored picture differs from a turned one.
QImage quadrants(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    // The image starts uninitialised, so the four rectangles must cover it completely. Using w - w
    // / 2 for the right half gives it the spare column of an odd width: 5 splits into 2 and 3.
    const int w = size.width(), h = size.height();
    QPainter painter(&image);
    painter.fillRect(0, 0, w / 2, h / 2, Qt::red);
    painter.fillRect(w / 2, 0, w - w / 2, h / 2, Qt::blue);
    painter.fillRect(0, h / 2, w / 2, h - h / 2, Qt::green);
    painter.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, Qt::yellow);
    return image;
}

QImage redLeftBlueRight(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // The temporary painter is destroyed at the end of this statement, so painting has finished
    // before the image is returned.
    QPainter(&image).fillRect(0, 0, size.width() / 2, size.height(), Qt::red);
    return image;
}

// A placeable Windows metafile of `width` by `height` units at 96 units per inch.
QByteArray placeableMetafile(qint16 width, qint16 height)
{
    QByteArray data;
    // Writes the low byte first whatever the host's byte order; u32 builds on it and writes the
    // low word first.
    const auto u16 = [&data](quint16 value) { data.append(char(value & 0xFF)).append(char(value >> 8)); };
    const auto u32 = [&u16](quint32 value) { u16(quint16(value)), u16(quint16(value >> 16)); };
    u32(0x9AC6CDD7);
    u16(0);
    u16(0), u16(0), u16(quint16(width)), u16(quint16(height));
    u16(96);
    u32(0);
    // The checksum is the XOR of the ten little-endian words written so far: 4 + 2 + 8 + 2 + 4 =
    // 20 bytes. A field added above must be counted in the loop's bound too.
    quint16 checksum = 0;
    for (int i = 0; i < 20; i += 2)
        checksum ^= qFromLittleEndian<quint16>(data.constData() + i);
    u16(checksum);
    // Sizes here and in the records count 16-bit words, not bytes. The total is this 9-word
    // header, two 5-word records and the 3-word end record, without the placeable header; the 5
    // further on is the largest record. Adding a record means updating both.
    u16(1), u16(9), u16(0x0300), u32(9 + 5 + 5 + 3), u16(0), u32(5), u16(0); // header
    u32(5), u16(quint16(WmfFunction::SetWindowOrg)), u16(0), u16(0);
    // Record parameters are stored last first, so height precedes width. Swapping them would turn
    // a 200 by 100 picture into a 100 by 200 one.
    u32(5), u16(quint16(WmfFunction::SetWindowExt)), u16(quint16(height)), u16(quint16(width));
    u32(3), u16(quint16(WmfFunction::Eof));
    return data;
}

} // namespace

// Qt Test runs each private slot as a test, once per row of the slot with the same name plus
// _data. Helpers therefore stay out of the slots section.
class TestPicturePreview : public QObject
{
    Q_OBJECT

private:
    // Encodes in memory, so that a test can cut the bytes short or store them under a name that
    // doesn't match their format.
    static QByteArray encoded(const QImage &image, const char *format)
    {
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return data;
    }

    // Shared by all tests, and no slot here empties it. A new test must not write missing.png,
    // which another test expects to be absent.
    FixtureFolder dir;

private slots:
    void showsPicturesScaledToFitWithTheirSize_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QSize>("shown");
        QTest::addColumn<QString>("text");
        // The smaller of the two box-to-picture ratios sets the scale: min(160 / 1600, 160 / 1200)
        // = 0.1 gives 160 x 120. The caption keeps the size of the file's picture, not of the
        // preview.
        QTest::newRow("png, wide") << "a.png" << QByteArray("PNG") << QSize(1600, 1200) << QSize(160, 160)
                                   << QSize(160, 120) << "1600 x 1200";
        QTest::newRow("jpg, tall") << "a.jpg" << QByteArray("JPEG") << QSize(300, 600) << QSize(160, 160)
                                   << QSize(80, 160) << "300 x 600";
        QTest::newRow("JPEG in capitals") << "B.JPEG" << QByteArray("JPEG") << QSize(2000, 1000) << QSize(200, 150)
                                          << QSize(200, 100) << "2000 x 1000";
        QTest::newRow("tif, tall box") << "a.tif" << QByteArray("TIFF") << QSize(640, 480) << QSize(100, 300)
                                       << QSize(100, 75) << "640 x 480";
        QTest::newRow("TIFF, wide box") << "A.TIFF" << QByteArray("TIFF") << QSize(300, 600) << QSize(400, 100)
                                        << QSize(50, 100) << "300 x 600";
        // Small pictures are enlarged to fill the box: the ratio is min(160 / 40, 160 / 20) = 4.
        QTest::newRow("bmp smaller than the box")
            << "a.bmp" << QByteArray("BMP") << QSize(40, 20) << QSize(160, 160) << QSize(160, 80) << "40 x 20";
        QTest::newRow("ico") << "a.ico" << QByteArray("ICO") << QSize(32, 32) << QSize(160, 120) << QSize(120, 120)
                             << "32 x 32";
        // A ratio of 0.1 would leave a height of 0.2, which must become 1 rather than an empty
        // image.
        QTest::newRow("a sliver keeps one pixel")
            << "sliver.png" << QByteArray("PNG") << QSize(1000, 2) << QSize(100, 100) << QSize(100, 1) << "1000 x 2";
    }

    void showsPicturesScaledToFitWithTheirSize()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        QFETCH(QSize, size);
        QFETCH(QSize, box);
        QFETCH(QSize, shown);
        QFETCH(QString, text);
        const PicturePreview preview = previewPicture(dir.save(name, redLeftBlueRight(size), format, 95), box);
        QCOMPARE(preview.text, text);
        QCOMPARE(preview.image.size(), shown);
        // For the sliver this is 1 / 2 = 0, still a valid row. The columns at a quarter and three
        // quarters stay clear of the seam, where scaling blends red and blue.
        const int y = shown.height() / 2;
        QVERIFY(near(preview.image.pixel(shown.width() / 4, y), qRgb(255, 0, 0)));
        QVERIFY(near(preview.image.pixel(shown.width() * 3 / 4, y), qRgb(0, 0, 255)));
    }

    void turnsPicturesUprightLikeThePictureArea_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("stored");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QSize>("shown");
        struct Orientation
        {
            int tag;
            const char *name;
            // True where the orientation swaps width and height, as tags 5 to 8 do; the caption
            // and the fitted size then swap as well.
            bool turned;
        };
        const Orientation orientations[] = {{1, "as stored", false},  {3, "upside down", false},
                                            {5, "transposed", true},  {6, "turned left", true},
                                            {7, "transversed", true}, {8, "turned right", true}};
        // Both sizes are 2:1 and end at the same shown size, one enlarged by 4 and the other
        // reduced by 0.4, so orientation is tested in both directions of scaling.
        for (const QSize stored : {QSize(40, 20), QSize(400, 200)}) {
            for (const Orientation &o : orientations) {
                const QSize upright = o.turned ? stored.transposed() : stored;
                QTest::addRow("%d %s, %s", o.tag, o.name, stored.width() < 160 ? "scaled up" : "scaled down")
                    << o.tag << stored << QStringLiteral("%1 x %2").arg(upright.width()).arg(upright.height())
                    << (o.turned ? QSize(80, 160) : QSize(160, 80));
            }
        }
    }

    void turnsPicturesUprightLikeThePictureArea()
    {
        QFETCH(int, orientation);
        QFETCH(QSize, stored);
        QFETCH(QString, text);
        QFETCH(QSize, shown);
        const QString path = dir.write(QStringLiteral("phone%1-%2.jpg").arg(orientation).arg(stored.width()),
                                       jpegWithOrientation(quadrants(stored), quint16(orientation)));
        const PicturePreview preview = previewPicture(path, QSize(160, 160));
        QCOMPARE(preview.text, text);
        QCOMPARE(preview.image.size(), shown);

        // The expected colours come from the full load instead of a table. Each point is a
        // fraction of its image's size and lies mid-quadrant: (0.25, 0.25) is pixel (20, 40) in an
        // 80 x 160 preview and (5, 10) in a 20 x 40 picture.
        const QImage picture = loadPicture(path).image;
        for (const QPointF at : {QPointF(0.25, 0.25), QPointF(0.75, 0.25), QPointF(0.25, 0.75), QPointF(0.75, 0.75)}) {
            const QRgb seen = preview.image.pixel(int(at.x() * shown.width()), int(at.y() * shown.height()));
            const QRgb loaded = picture.pixel(int(at.x() * picture.width()), int(at.y() * picture.height()));
            QVERIFY2(near(seen, loaded), qPrintable(QStringLiteral("at %1, %2: preview #%3, picture area #%4")
                                                        .arg(at.x())
                                                        .arg(at.y())
                                                        .arg(QString::number(seen, 16), QString::number(loaded, 16))));
        }
    }

    void showsNothingForFoldersOrMissingFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("folder") << "folder";
        // A directory whose extension has a decoder must still give no note, so the name alone
        // can't decide the outcome.
        QTest::newRow("folder named like a picture") << "photos.jpg";
        QTest::newRow("missing file") << "missing.png";
    }

    void showsNothingForFoldersOrMissingFiles()
    {
        QFETCH(QString, name);
        // Both folders are made again for every row; mkpath also succeeds when the path already
        // exists.
        QDir(dir.path()).mkpath(QStringLiteral("folder"));
        QDir(dir.path()).mkpath(QStringLiteral("photos.jpg"));
        const PicturePreview preview = previewPicture(dir.filePath(name), QSize(160, 160));
        QVERIFY(preview.image.isNull());
        QCOMPARE(preview.text, QString());
    }

    void notesFilesWithoutADecoder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("gif") << "cat.gif";
        QTest::newRow("GIF") << "cat.GIF";
        QTest::newRow("wbmp") << "cat.wbmp";
        // Only the part after the last dot counts, so the inner .png doesn't select a decoder.
        QTest::newRow("last extension only") << "cat.png.gz";
        QTest::newRow("no extension") << "cat";
    }

    // The content is a PNG that Qt would read if asked: only the table refuses it.
    void notesFilesWithoutADecoder()
    {
        QFETCH(QString, name);
        const PicturePreview preview =
            previewPicture(dir.save(name, redLeftBlueRight(QSize(8, 8)), "PNG", 95), QSize(160, 160));
        QVERIFY(preview.image.isNull());
        QCOMPARE(preview.text, u"表示できない形式です"_qs);
    }

    void notesFilesThatDoNotDecode_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        const QByteArray png = encoded(redLeftBlueRight(QSize(64, 64)), "PNG");
        const QByteArray jpeg = encoded(redLeftBlueRight(QSize(64, 64)), "JPEG");
        QTest::newRow("garbage") << "garbage.png" << QByteArray("not a picture at all");
        QTest::newRow("empty") << "empty.jpg" << QByteArray();
        // Keeps the IDAT tag and 16 bytes after it: the dimensions are readable, but the pixel
        // data breaks off.
        QTest::newRow("png cut after its header") << "cut.png" << png.left(png.indexOf("IDAT") + 20);
        // These last three rows hold intact pictures under another format's extension. They must
        // fail, because the extension picks the decoder and the content isn't probed for a
        // different one.
        QTest::newRow("png named .jpg") << "png.jpg" << png;
        QTest::newRow("jpeg named .tif") << "jpeg.tif" << jpeg;
        QTest::newRow("jpeg named .bmp") << "jpeg.bmp" << jpeg;
    }

    void notesFilesThatDoNotDecode()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        const QString path = dir.write(name, content);
        const PicturePreview preview = previewPicture(path, QSize(160, 160));
        QVERIFY(preview.image.isNull());
        QCOMPARE(preview.text, u"画像を読み込めません"_qs);
        // Opening the same file must fail as well, so the preview's note never contradicts the
        // full load.
        QVERIFY_THROWS_EXCEPTION(Failure, loadPicture(path));
    }

    // A phone photo previews like any picture; a picture that would not open
    // says why instead of its size.
    void previewsPhotoSizedPicturesAndNotesLargerOnes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QSize>("shown");
        QTest::addColumn<QString>("text");
        QTest::newRow("8000 x 6000 JPEG")
            << "phone.jpg" << flatJpeg({8000, 6000}, {90, 128, 128}) << QSize(160, 120) << "8000 x 6000";
        // At 4 bytes a pixel this is 1,600,000,000 bytes, or 1526 MB when rounded. The limit is
        // asked for at run time and shifted by 20 bits into MB, and 0 x 0 is the size of a null
        // image.
        QTest::newRow("20000 x 20000 PNG bomb")
            << "bomb.png" << pngHeaderOnly({20000, 20000}, 8) << QSize(0, 0)
            << QStringLiteral("画像が大きすぎます: 20000 × 20000 ピクセル (展開すると 1526 MB、上限は %1 MB)")
                   .arg(largestPictureBytes() >> 20);
    }

    void previewsPhotoSizedPicturesAndNotesLargerOnes()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QSize, shown);
        QFETCH(QString, text);
        const PicturePreview preview = previewPicture(dir.write(name, content), QSize(160, 160));
        QCOMPARE(preview.image.size(), shown);
        QCOMPARE(preview.text, text);
    }

    // Our metafile decoder renders at full size and cannot scale while decoding.
    void previewsMetafilesRenderedAndScaled()
    {
        // 200 x 100 units at 96 per inch come out as 200 x 100 pixels, which the box then halves.
        // The capital extension also checks that case is ignored.
        const QString path = dir.write(QStringLiteral("a.WMF"), placeableMetafile(200, 100));
        const PicturePreview preview = previewPicture(path, QSize(100, 100));
        QCOMPARE(preview.text, u"200 x 100"_qs);
        QCOMPARE(preview.image.size(), QSize(100, 50));
    }
};

// Starts only a QCoreApplication, which is enough for QImage and for painting on it. A test using
// QPixmap or widgets would need another main macro.
QTEST_GUILESS_MAIN(TestPicturePreview)
#include "tst_picturepreview.moc"
