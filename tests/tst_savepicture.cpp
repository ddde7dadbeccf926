// Saving the shown picture: each kind by its extension, read back as written;
// a failure names the file and leaves the folder as it was.

#include "common/failure.h"
#include "detection/detectionresult.h"
#include "detection/drawdetections.h"
#include "fixturefolder.h"
#include "picture/savepicture.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QImageWriter>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// The first box has its left edge at column 20 and covers rows 40 to 140. savesEachKind() looks
// for its outline at column 20 in rows 45 to 134, so moving this box means changing those numbers
// too.
const QList<TDetectionResult> boxes{
    {0.9123, 0, QStringLiteral("person"), {20, 40, 120, 140}},
    {0.5, 2, QStringLiteral("car"), {90, 30, 190, 90}},
};

// A photograph's kind of content, with the boxes of a run drawn on it.
QImage drawnPicture(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    // Red rises with the column and green with the row, both staying below 255: in a picture 640
    // wide, column 639 gives 639 * 255 / 640 = 254.
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x * 255 / size.width(), y * 255 / size.height(), (x + y) / 2 % 256));
    }
    return DrawDetections(Picture{image, Picture::Kind::Jpeg}, boxes, QLocale::c()).image;
}

// Noise, which no kind compresses.
QImage noise(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    // The fixed start value makes the same picture on each run.
    quint32 state = 12345;
    for (int y = 0; y < size.height(); ++y) {
        // Writing whole pixels through this pointer relies on Format_RGB32, which keeps each pixel
        // as one 32-bit QRgb.
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // The unsigned product wraps at 32 bits, which the language defines, so the sequence
            // is the same on every machine.
            state = state * 1664525 + 1013904223;
            // The shift leaves 24 bits for red, green and blue, and the OR fills the top byte,
            // which Format_RGB32 expects to be ff.
            line[x] = 0xff000000 | (state >> 8);
        }
    }
    return image;
}

// The expected wording comes from the C library, so the test rows need to hold only an errno
// value.
QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// An empty result means that savePicture() threw no Failure. An exception of another type is not
// caught here.
QString failureOf(const QImage &image, const QString &path)
{
    try {
        savePicture(image, path);
    } catch (const Failure &failure) {
        return failure.message();
    }
    return QString();
}

QStringList entries(const QString &folder)
{
    // Hidden and system entries are listed so that a leftover temporary file with a leading dot
    // would be noticed. A path that is no folder gives an empty list, which still compares equal
    // before and after.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The process may write files of `bytes` at most while it lives; a larger
// write fails as on a full disk. For root too.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_before);
        // SIGXFSZ would end the process by default. With the signal ignored, the write that passes
        // the limit returns EFBIG instead, which is the error the "disk full" row expects.
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_before;
        // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the
        // soft one again without special rights.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // The limit goes back before the signal's old action does, so no write can meet the limit
        // while the signal would end the process.
        setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_signal);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_before{};
    void (*m_signal)(int) = nullptr;
};

} // namespace

// Each test saves into a FixtureFolder of its own, while m_drawn is drawn once in initTestCase()
// and then only read. The functions ending in _data fill the rows that Qt Test hands one by one to
// the function of the same name, which fetches them with QFETCH.
class TestSavePicture : public QObject
{
    Q_OBJECT

    QImage m_drawn;

private slots:
    void initTestCase() { m_drawn = drawnPicture(QSize(640, 480)); }

    void savesEachKind_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("format"); // as Qt reads the file's content
        QTest::addColumn<bool>("lossless");
        QTest::newRow("png") << "result.png" << QByteArray("png") << true;
        QTest::newRow("PNG in capitals") << "RESULT.PNG" << QByteArray("png") << true;
        QTest::newRow("jpg") << "result.jpg" << QByteArray("jpeg") << false;
        QTest::newRow("jpeg") << "result.jpeg" << QByteArray("jpeg") << false;
        QTest::newRow("bmp") << "result.bmp" << QByteArray("bmp") << true;
        QTest::newRow("tif") << "result.tif" << QByteArray("tiff") << true;
        QTest::newRow("TIFF in capitals") << "result.TIFF" << QByteArray("tiff") << true;
        // Marked lossless, so a lossy WebP would fail the exact comparison with the drawn picture.
        QTest::newRow("webp") << "result.webp" << QByteArray("webp") << true;
        QTest::newRow("Japanese name with a space") << u"検出 結果.png"_qs << QByteArray("png") << true;
    }

    void savesEachKind()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        QFETCH(bool, lossless);
        FixtureFolder folder;
        const QString path = folder.filePath(name);
        savePicture(m_drawn, path);
        QCOMPARE(entries(folder.path()), QStringList{name});

        QImageReader reader(path);
        QCOMPARE(reader.format(), format);
        // QImage's comparison takes the pixel format into account, and a reader may deliver
        // another one than the drawn picture has. An unreadable file gives a null image, which the
        // size check stops before the pixel loops.
        const QImage back = reader.read().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(back.size(), m_drawn.size());
        if (lossless) {
            QCOMPARE(back, m_drawn);
            return;
        }
        // JPEG: close but for the fringes that its halved colour leaves along
        // the lime edges, and the outlines still lime.
        int close = 0;
        for (int y = 0; y < back.height(); ++y) {
            for (int x = 0; x < back.width(); ++x) {
                const QRgb a = back.pixel(x, y), b = m_drawn.pixel(x, y);
                // The comparison yields 1 or 0, so a pixel counts when its largest channel
                // difference is at most 8. Differences of 4, 9 and 0 have the maximum 9 and add
                // nothing.
                close += std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                   std::abs(qBlue(a) - qBlue(b))})
                         <= 8;
            }
        }
        // For 640 x 480 this asks for 276480 of 307200 pixels.
        QVERIFY2(close >= 0.9 * back.width() * back.height(),
                 qPrintable(
                     QStringLiteral("within 8 levels: %1 of %2 pixels").arg(close).arg(back.width() * back.height())));
        // The rows keep five pixels away from the box's corners at 40 and 140, and the second box
        // starts only at column 90.
        for (int y = 45; y < 135; ++y) {
            const QRgb left = back.pixel(20, y);
            QVERIFY2(qGreen(left) >= 200 && qRed(left) <= 80 && qBlue(left) <= 80,
                     qPrintable(QStringLiteral("left outline at row %1: %2").arg(y).arg(left, 8, 16)));
        }
    }

    void existingFileReplacedWhole()
    {
        FixtureFolder folder;
        // The old file is 1 MiB of one letter, so a save that wrote over its beginning without
        // cutting off the rest would leave letters behind a shorter picture.
        const QString path = folder.write(QStringLiteral("result.png"), QByteArray(1 << 20, 'x'));
        savePicture(m_drawn, path);
        QBuffer written;
        written.open(QIODevice::WriteOnly);
        // The expected bytes come from a QImageWriter with its default settings, so this also
        // holds savePicture() to those defaults for PNG.
        QVERIFY(QImageWriter(&written, "png").write(m_drawn));
        QCOMPARE(fileContent(path), written.data());
        QCOMPARE(entries(folder.path()), QStringList{QStringLiteral("result.png")});
    }

    // Each failure is one message naming the file, and the folder is left as
    // it was: no half file, no temporary file, an old file untouched.
    void failureNamesTheFileAndLeavesNothing_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<int>("error");
        // /sys takes no new file from anyone, root included; a folder made
        // read-only with chmod does the same for every other user.
        QTest::newRow("folder nobody may write") << "/sys" << EACCES;
        QTest::newRow("read-only folder") << "read-only" << EACCES;
        QTest::newRow("folder that is a file") << "notes.txt" << ENOTDIR;
        QTest::newRow("disk full") << "full" << EFBIG;
    }

    void failureNamesTheFileAndLeavesNothing()
    {
        QFETCH(QString, place);
        QFETCH(int, error);
        FixtureFolder folder;
        QString path;
        QImage picture = m_drawn;
        std::unique_ptr<FileSizeLimit> limit;
        QByteArray before;
        if (place == u"/sys") {
            if (!QFileInfo(place).isDir())
                QSKIP("no /sys here");
            path = QStringLiteral("/sys/orvisk-result.png");
        } else if (place == u"read-only") {
            if (geteuid() == 0)
                QSKIP("root writes into a read-only folder; the row of /sys stands for it");
            QVERIFY(QDir(folder.path()).mkdir(place));
            // Reading and entering the folder stay allowed, so entries() can still list it; only
            // creating a file in it is refused.
            QVERIFY(QFile::setPermissions(folder.filePath(place), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            path = folder.filePath(place + QStringLiteral("/result.png"));
        } else if (place == u"notes.txt") {
            folder.write(place, "notes");
            path = folder.filePath(place + QStringLiteral("/result.png"));
        } else {
            // A picture that cannot be written in 64 KiB, over an older file.
            picture = noise(QSize(400, 300));
            // A filled `before` also marks this row for the last check: the old content must
            // survive there, whereas in the other rows no file may exist at the path.
            before = QByteArray(1000, 'o');
            path = folder.write(QStringLiteral("result.png"), before);
            // The noise holds 400 * 300 * 3 = 360000 bytes of colour against a limit of 65536. The
            // old file is written before the limit starts.
            limit = std::make_unique<FileSizeLimit>(64 * 1024);
        }
        const QStringList folderBefore = entries(QFileInfo(path).path());

        const QString message = failureOf(picture, path);
        // The limit is for the whole process, so it is lifted before the checks, whose own output
        // may go to a file.
        limit.reset();
        QCOMPARE(message, QStringLiteral("画像ファイル %1 を保存できません (%2)").arg(path, reason(error)));
        QCOMPARE(entries(QFileInfo(path).path()), folderBefore);
        if (!before.isEmpty())
            QCOMPARE(fileContent(path), before);
        else
            QVERIFY(!QFileInfo::exists(path));
    }

    void unknownKindRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("gif") << "result.gif" << u"画像のファイル拡張子 (.gif) が不明です"_qs;
        QTest::newRow("metafile") << "result.emf" << u"画像のファイル拡張子 (.emf) が不明です"_qs;
        // Without an extension the message shows the dot alone.
        QTest::newRow("no extension") << "result" << u"画像のファイル拡張子 (.) が不明です"_qs;
    }

    void unknownKindRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        FixtureFolder folder;
        QCOMPARE(failureOf(m_drawn, folder.filePath(name)), message);
        QCOMPARE(entries(folder.path()), QStringList());
    }

    // The picture's last extension gives way to _detected.png whatever its kind, so cat.photo.JPG
    // becomes cat.photo_detected.png.
    void detectedName_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("offered");
        QTest::newRow("jpg") << "/home/u/cat.jpg"
                             << "/home/u/cat_detected.png";
        QTest::newRow("last extension only") << "/home/u/cat.photo.JPG"
                                             << "/home/u/cat.photo_detected.png";
        QTest::newRow("Japanese folder and name with spaces")
            << u"/home/u/写真 フォルダ/猫 1.jpeg"_qs << u"/home/u/写真 フォルダ/猫 1_detected.png"_qs;
        QTest::newRow("no extension") << "/tmp/scan"
                                      << "/tmp/scan_detected.png";
    }

    void detectedName()
    {
        QFETCH(QString, picture);
        QFETCH(QString, offered);
        QCOMPARE(detectedPictureName(picture), offered);
    }

    void dialogEntries()
    {
        // Descriptions and patterns alternate in one flat list, so the comparison also fixes the
        // order of the entries. Two extensions of one kind share an entry, joined by a semicolon.
        QStringList texts;
        for (const Prompts::NameFilter &filter : savedPictureFilters())
            texts << filter.description << filter.patterns;
        QCOMPARE(texts, (QStringList{u"Portable Network Graphics (*.png)"_qs, "*.png",
                                     u"JPEG イメージファイル (*.jpg;*.jpeg)"_qs, "*.jpg;*.jpeg",
                                     u"ビットマップ (*.bmp)"_qs, "*.bmp", u"TIFF 画像 (*.tif;*.tiff)"_qs,
                                     "*.tif;*.tiff", u"WebP Images (*.webp)"_qs, "*.webp"}));
    }
};

QTEST_MAIN(TestSavePicture)
#include "tst_savepicture.moc"
