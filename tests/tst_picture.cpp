#include "common/failure.h"
#include "exifjpeg.h"
#include "flatpictures.h"
#include "picture/metafile/metafile.h"
#include "picture/picture.h"
#include "testpaths.h"

#include "fixturefolder.h"
#include "picture/rastermemory.h"
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QTest>

#include <functional>

#include <sys/stat.h>

Q_DECLARE_METATYPE(Picture::Kind)

namespace {

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format))
        qFatal("cannot encode a %s fixture", format);
    return bytes;
}

QImage filled(const QSize &size, QImage::Format format, const QColor &colour)
{
    QImage image(size, format);
    image.fill(colour);
    return image;
}

qint64 statusKilobytes(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// How far the resident set rose above where it stood during `call`: writing
// 5 to clear_refs restarts the kernel's high-water mark.
qint64 peakGrowthMegabytes(const std::function<void()> &call)
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        qFatal("cannot restart the high-water mark of the resident set");
    clear.close();
    const qint64 before = statusKilobytes("VmRSS:");
    call();
    return (statusKilobytes("VmHWM:") - before) / 1024;
}

} // namespace

class TestPicture : public QObject
{
    Q_OBJECT

private:
    static QString failureOf(const QString &path)
    {
        try {
            loadPicture(path);
        } catch (const Failure &failure) {
            return failure.message();
        }
        return QStringLiteral("<loaded>");
    }

    FixtureFolder dir;

private slots:
    void decodesByExtensionWithoutRegardToCase_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<Picture::Kind>("kind");
        QTest::newRow("bmp") << "a.bmp" << QByteArray("BMP") << Picture::Kind::Bitmap;
        QTest::newRow("BMP") << "A.BMP" << QByteArray("BMP") << Picture::Kind::Bitmap;
        QTest::newRow("ico") << "a.ico" << QByteArray("ICO") << Picture::Kind::Icon;
        QTest::newRow("Ico") << "b.Ico" << QByteArray("ICO") << Picture::Kind::Icon;
        QTest::newRow("jpg") << "a.jpg" << QByteArray("JPEG") << Picture::Kind::Jpeg;
        QTest::newRow("JPG") << "B.JPG" << QByteArray("JPEG") << Picture::Kind::Jpeg;
        QTest::newRow("jpeg") << "a.jpeg" << QByteArray("JPEG") << Picture::Kind::Jpeg;
        QTest::newRow("JpEg") << "c.JpEg" << QByteArray("JPEG") << Picture::Kind::Jpeg;
        QTest::newRow("png") << "a.png" << QByteArray("PNG") << Picture::Kind::Png;
        QTest::newRow("PNG") << "CAT.PNG" << QByteArray("PNG") << Picture::Kind::Png;
        QTest::newRow("tif") << "a.tif" << QByteArray("TIFF") << Picture::Kind::Tiff;
        QTest::newRow("TIFF") << "A.TIFF" << QByteArray("TIFF") << Picture::Kind::Tiff;
        QTest::newRow("webp") << "a.webp" << QByteArray("WEBP") << Picture::Kind::Webp;
        QTest::newRow("WebP") << "B.WebP" << QByteArray("WEBP") << Picture::Kind::Webp;
        QTest::newRow("dots in the folder and name") << "x.y/z.w.png" << QByteArray("PNG") << Picture::Kind::Png;
    }

    void decodesByExtensionWithoutRegardToCase()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        QFETCH(Picture::Kind, kind);
        QImage image(32, 16, QImage::Format_ARGB32);
        image.fill(qRgba(10, 200, 30, 255));
        QDir(dir.path()).mkpath(QFileInfo(dir.filePath(name)).path());
        const Picture picture = loadPicture(dir.save(name, image, format.constData()));
        QCOMPARE(picture.kind, kind);
        QCOMPARE(picture.image.size(), QSize(32, 16));
        QVERIFY(near(picture.image.pixel(5, 5), qRgb(10, 200, 30)));
    }

    void decodesMetafilesWithOurOwnDecoder_data()
    {
        // clang-format off
        QTest::addColumn<QString>("sample");
        QTest::addColumn<QString>("name");
        QTest::newRow("emf") << "sink.emf" << "a.emf";
        QTest::newRow("EMF") << "sink.emf" << "B.EMF";
        QTest::newRow("wmf") << "sink.wmf" << "c.wmf";
        QTest::newRow("Wmf without the placeable header") << "sink-nonplaceable.wmf" << "d.Wmf";
        // clang-format on
    }

    void decodesMetafilesWithOurOwnDecoder()
    {
        QFETCH(QString, sample);
        QFETCH(QString, name);
        QFile file(testpaths::metafileSamples() + u'/' + sample);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        dir.write(name, bytes);
        const Picture picture = loadPicture(dir.filePath(name));
        QCOMPARE(picture.kind, Picture::Kind::Metafile);
        QVERIFY(!picture.isRaster());
        QCOMPARE(picture.image, renderMetafile(bytes));
    }

    // The dialog offers three kinds of file that the area cannot show (the
    // detection package may read them); every other offered kind decodes.
    void offeredExtensionsWithoutADecoder()
    {
        const QStringList offered = offeredExtensions();
        QCOMPARE(offered, (QStringList{"wbmp", "webp", "svg", "gif", "jpg", "jpeg", "png", "bmp", "ico", "emf", "wmf",
                                       "tif", "tiff"}));
        QStringList undecoded;
        for (const QString &extension : offered) {
            if (pictureFormatFor(QStringLiteral("picture.") + extension).kind == Picture::Kind::None)
                undecoded << extension;
        }
        QCOMPARE(undecoded, (QStringList{"wbmp", "svg", "gif"}));
    }

    void refusesOtherExtensionsBeforeOpening_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("message");
        QTest::newRow("gif, missing") << "cat.gif" << false << u"画像のファイル拡張子 (.gif) が不明です"_qs;
        QTest::newRow("GIF as written") << "cat.GIF" << true << u"画像のファイル拡張子 (.GIF) が不明です"_qs;
        QTest::newRow("wbmp") << "cat.wbmp" << true << u"画像のファイル拡張子 (.wbmp) が不明です"_qs;
        QTest::newRow("svg") << "cat.svg" << false << u"画像のファイル拡張子 (.svg) が不明です"_qs;
        QTest::newRow("last extension only") << "cat.png.gz" << true << u"画像のファイル拡張子 (.gz) が不明です"_qs;
        QTest::newRow("no extension") << "cat" << true << u"画像のファイル拡張子 (.) が不明です"_qs;
        QTest::newRow("trailing dot") << "cat." << true << u"画像のファイル拡張子 (.) が不明です"_qs;
    }

    void refusesOtherExtensionsBeforeOpening()
    {
        QFETCH(QString, name);
        QFETCH(bool, exists);
        QFETCH(QString, message);
        const QString path = exists ? dir.save(name, QImage(4, 4, QImage::Format_RGB32), "PNG") : dir.filePath(name);
        QCOMPARE(failureOf(path), message);
    }

    void reportsFilesThatDoNotOpenOrDecode_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << "missing.png" << u"画像ファイル %1 を開けません"_qs;
        QTest::newRow("a folder") << "folder.bmp" << u"画像ファイル %1 を開けません"_qs;
        QTest::newRow("a named pipe") << "pipe.png" << u"画像ファイル %1 を開けません"_qs;
        QTest::newRow("garbage") << "garbage.png"
                                 << u"画像ファイル %1 を PNG 画像として読み込めません (Unable to read image data)"_qs;
        QTest::newRow("empty") << "empty.tif"
                               << u"画像ファイル %1 を TIFF 画像として読み込めません (Unable to read image data)"_qs;
        QTest::newRow("PNG content named .jpg")
            << "png.jpg" << u"画像ファイル %1 を JPEG 画像として読み込めません (Unable to read image data)"_qs;
    }

    void reportsFilesThatDoNotOpenOrDecode()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        dir.write(QStringLiteral("garbage.png"), "not a picture at all");
        dir.write(QStringLiteral("empty.tif"), QByteArray());
        QDir(dir.path()).mkpath(QStringLiteral("folder.bmp"));
        ::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe.png"))).constData(), 0600);
        dir.save(QStringLiteral("png.jpg"), QImage(8, 8, QImage::Format_RGB32), "PNG");
        const QString path = dir.filePath(name);
        QCOMPARE(failureOf(path), message.arg(QDir::toNativeSeparators(path)));
    }

    // Photos as phones and cameras save them open whole. A picture whose
    // decoded raster would pass the limit is refused from its header, before
    // anything is allocated for it: 16-bit channels count twice.
    void opensPhotoSizedPicturesAndRefusesLargerOnes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRgb>("colour");
        QTest::addColumn<int>("refusedMegabytes"); // 0: it opens

        QTest::newRow("8000 x 6000 JPEG, 48 MP")
            << "phone.jpg" << flatJpeg({8000, 6000}, {200, 128, 128}) << QSize(8000, 6000) << qRgb(200, 200, 200) << 0;
        QTest::newRow("7000 x 5000 CMYK JPEG") << "print.JPG" << flatJpeg({7000, 5000}, {200, 100, 50, 255})
                                               << QSize(7000, 5000) << qRgb(200, 100, 50) << 0;
        QTest::newRow("7000 x 5000 PNG, 8-bit")
            << "scan.png" << encoded(filled({7000, 5000}, QImage::Format_RGB32, QColor(10, 200, 30)), "PNG")
            << QSize(7000, 5000) << qRgb(10, 200, 30) << 0;
        QTest::newRow("5000 x 4000 PNG, 16-bit")
            << "raw.png"
            << encoded(filled({5000, 4000}, QImage::Format_RGBX64, QColor::fromRgba64(10 * 257, 200 * 257, 30 * 257)),
                       "PNG")
            << QSize(5000, 4000) << qRgb(10, 200, 30) << 0;
        QTest::newRow("20000 x 20000 JPEG bomb")
            << "bomb.jpg" << flatJpeg({20000, 20000}, {128, 128, 128}, true) << QSize(20000, 20000) << QRgb(0) << 1526;
        QTest::newRow("20000 x 20000 PNG bomb")
            << "bomb.png" << pngHeaderOnly({20000, 20000}, 8) << QSize(20000, 20000) << QRgb(0) << 1526;
        QTest::newRow("12000 x 12000 PNG, 16-bit")
            << "deep.png" << pngHeaderOnly({12000, 12000}, 16) << QSize(12000, 12000) << QRgb(0) << 1099;
    }

    // A picture of 16 bits a channel is kept as the 32-bit raster it is
    // shown and drawn as, not beside it at twice its size.
    void deepPicturesKeptAtFourBytesAPixel_data()
    {
        QTest::addColumn<QImage>("stored");
        QTest::addColumn<QImage::Format>("format");
        QTest::addColumn<QRgb>("colour");
        QTest::newRow("16-bit RGB") << filled({60, 40}, QImage::Format_RGBX64,
                                              QColor::fromRgba64(10 * 257, 200 * 257, 30 * 257))
                                    << QImage::Format_RGB32 << qRgb(10, 200, 30);
        QTest::newRow("16-bit RGBA") << filled({60, 40}, QImage::Format_RGBA64,
                                               QColor::fromRgba64(0, 255 * 257, 0, 65535))
                                     << QImage::Format_ARGB32_Premultiplied << qRgb(0, 255, 0);
    }

    void deepPicturesKeptAtFourBytesAPixel()
    {
        QFETCH(QImage, stored);
        QFETCH(QImage::Format, format);
        QFETCH(QRgb, colour);
        const Picture picture = loadPicture(dir.write(QStringLiteral("deep.png"), encoded(stored, "PNG")));
        QCOMPARE(picture.image.format(), format);
        QCOMPARE(picture.image.size(), stored.size());
        QCOMPARE(picture.image.pixel(30, 20), colour);
    }

    void opensPhotoSizedPicturesAndRefusesLargerOnes()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QSize, size);
        QFETCH(QRgb, colour);
        QFETCH(int, refusedMegabytes);
        const QString path = dir.write(name, content);
        if (refusedMegabytes == 0) {
            const Picture picture = loadPicture(path);
            QCOMPARE(picture.image.size(), size);
            QVERIFY(near(picture.image.pixel(size.width() / 2, size.height() - 1), colour));
            return;
        }
        QVERIFY2(content.size() < (1 << 20), "a bomb's file is small");
        QString message;
        const qint64 growth = peakGrowthMegabytes([&] { message = failureOf(path); });
        QCOMPARE(message, QStringLiteral("画像が大きすぎます: %1 × %2 ピクセル (展開すると %3 MB、上限は %4 MB)")
                              .arg(size.width())
                              .arg(size.height())
                              .arg(refusedMegabytes)
                              .arg(largestPictureBytes() >> 20));
        QVERIFY2(growth < 16, qPrintable(QStringLiteral("%1 MB more while refusing").arg(growth)));
    }

    // A photograph shown at less than half its size is decoded at the size
    // the screen shows it at (its device pixels), upright; any other picture
    // is left to the whole decode.
    void reducedWhereShownSmall_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<double>("ratio"); // device pixels to each of the area's 594 x 697
        QTest::addColumn<QSize>("size");   // the picture's own, upright
        QTest::addColumn<QSize>("shown");  // the reduced copy's; empty: none
        QTest::addColumn<QPoint>("red");   // in the copy
        QTest::addColumn<QPoint>("blue");
        const QImage wide = redLeftBlueRight().scaled(2400, 1200);
        const QImage shown = redLeftBlueRight().scaled(1000, 500);
        QTest::newRow("JPEG at a quarter") << "wide.jpg" << encoded(wide, "JPEG") << 1.0 << QSize(2400, 1200)
                                           << QSize(594, 297) << QPoint(100, 150) << QPoint(500, 150);
        QTest::newRow("JPEG on a screen of twice the pixels")
            << "wide.jpg" << encoded(wide, "JPEG") << 2.0 << QSize(2400, 1200) << QSize(1188, 594) << QPoint(200, 300)
            << QPoint(1000, 300);
        QTest::newRow("JPEG turned by its tag")
            << "phone.jpg" << jpegWithOrientation(wide, 6) << 1.0 << QSize(1200, 2400) << QSize(348, 697)
            << QPoint(174, 100) << QPoint(174, 600);
        QTest::newRow("JPEG at more than half")
            << "half.jpg" << encoded(shown, "JPEG") << 1.0 << QSize(1000, 500) << QSize() << QPoint() << QPoint();
        QTest::newRow("PNG") << "wide.png" << encoded(wide, "PNG") << 1.0 << QSize(2400, 1200) << QSize() << QPoint()
                             << QPoint();
        QFile metafile(testpaths::metafileSamples() + QStringLiteral("/sink.emf"));
        QVERIFY(metafile.open(QIODevice::ReadOnly));
        QTest::newRow("metafile") << "plan.emf" << metafile.readAll() << 1.0 << QSize() << QSize() << QPoint()
                                  << QPoint();
    }

    void reducedWhereShownSmall()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(double, ratio);
        QFETCH(QSize, size);
        QFETCH(QSize, shown);
        QFETCH(QPoint, red);
        QFETCH(QPoint, blue);
        const QString path = dir.write(name, content);
        const std::atomic<bool> going{false};
        const std::optional<DecodedPicture> reduced =
            loadReducedPicture(path, PictureScreen{QSize(594, 697), ratio}, going);
        if (shown.isEmpty()) {
            QVERIFY(!reduced);
            return;
        }
        QVERIFY(reduced);
        QCOMPARE(reduced->size, size);
        QCOMPARE(reduced->picture.image.size(), shown);
        QCOMPARE(reduced->picture.kind, Picture::Kind::Jpeg);
        QVERIFY(!reduced->whole());
        QVERIFY(near(reduced->picture.image.pixel(red), qRgb(255, 0, 0)));
        QVERIFY(near(reduced->picture.image.pixel(blue), qRgb(0, 0, 255)));
        // The whole decode agrees on the picture's size.
        QCOMPARE(loadPicture(path).image.size(), size);
    }

    // Told to stop, a decode fails at its next read instead of going on.
    void stoppedDecodeFails()
    {
        const QString path =
            dir.write(QStringLiteral("stopped.jpg"), encoded(redLeftBlueRight().scaled(2400, 1200), "JPEG"));
        const std::atomic<bool> stopped{true};
        QVERIFY_THROWS_EXCEPTION(Failure, loadPicture(path, stopped));
        // The header unread, the reduced decode gives no picture either.
        std::optional<DecodedPicture> reduced;
        try {
            reduced = loadReducedPicture(path, PictureScreen{QSize(594, 697), 1}, stopped);
        } catch (const Failure &) {
        }
        QVERIFY(!reduced);
    }

    void turnsPicturesUprightByTheirOrientationTag_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("red");
        QTest::addColumn<QPoint>("blue");
        QTest::newRow("1 as stored") << 1 << QSize(40, 20) << QPoint(5, 10) << QPoint(35, 10);
        QTest::newRow("3 upside down") << 3 << QSize(40, 20) << QPoint(35, 10) << QPoint(5, 10);
        QTest::newRow("6 turned left") << 6 << QSize(20, 40) << QPoint(10, 5) << QPoint(10, 35);
        QTest::newRow("8 turned right") << 8 << QSize(20, 40) << QPoint(10, 35) << QPoint(10, 5);
    }

    void turnsPicturesUprightByTheirOrientationTag()
    {
        QFETCH(int, orientation);
        QFETCH(QSize, size);
        QFETCH(QPoint, red);
        QFETCH(QPoint, blue);
        const QString path = dir.write(QStringLiteral("phone%1.jpg").arg(orientation),
                                       jpegWithOrientation(redLeftBlueRight(), quint16(orientation)));
        const Picture picture = loadPicture(path);
        QCOMPARE(picture.image.size(), size);
        QVERIFY(near(picture.image.pixel(red), qRgb(255, 0, 0)));
        QVERIFY(near(picture.image.pixel(blue), qRgb(0, 0, 255)));
    }
};

QTEST_MAIN(TestPicture) // metafile text needs fonts
#include "tst_picture.moc"
