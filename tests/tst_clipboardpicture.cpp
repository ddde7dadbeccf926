#include "picture/clipboardpicture.h"

#include <QTest>

#include <memory>

// The picture another program pastes, and a copy dropped while it is still
// being encoded.
class TestClipboardPicture : public QObject
{
    Q_OBJECT

private slots:
    void pastedAsTheSamePixels_data()
    {
        QTest::addColumn<QImage>("picture");
        QImage opaque(64, 48, QImage::Format_RGB32);
        for (int y = 0; y < opaque.height(); ++y) {
            for (int x = 0; x < opaque.width(); ++x)
                opaque.setPixel(x, y, qRgb(x * 4, y * 5, (x * y) % 256));
        }
        QImage translucent(3, 2, QImage::Format_ARGB32);
        translucent.fill(qRgba(0, 255, 0, 128));
        translucent.setPixel(0, 0, qRgba(0, 0, 0, 0));
        QTest::newRow("opaque") << opaque;
        QTest::newRow("translucent") << translucent;
    }

    void pastedAsTheSamePixels()
    {
        QFETCH(QImage, picture);
        const ClipboardPicture data(picture);
        QCOMPARE(data.formats(), QStringList{QStringLiteral("image/png")});
        QVERIFY(data.hasFormat(QStringLiteral("image/png")));
        QVERIFY(!data.hasFormat(QStringLiteral("image/bmp")));
        const QByteArray png = data.data(QStringLiteral("image/png"));
        QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
        QCOMPARE(QImage::fromData(png, "PNG").convertToFormat(picture.format()), picture);
        // The same bytes at every paste.
        QCOMPARE(data.data(QStringLiteral("image/png")), png);
        QCOMPARE(qvariant_cast<QImage>(data.imageData()), picture);
    }

    // Dropped at once, as when another copy replaces it: the encoding stops
    // and nothing is left running.
    void droppedWhileEncoding()
    {
        QImage large(4000, 3000, QImage::Format_RGB32);
        large.fill(qRgb(10, 200, 30));
        for (int i = 0; i < 3; ++i)
            auto data = std::make_unique<ClipboardPicture>(large);
        const ClipboardPicture small(QImage(2, 2, QImage::Format_RGB32));
        QVERIFY(!small.data(QStringLiteral("image/png")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestClipboardPicture)
#include "tst_clipboardpicture.moc"
