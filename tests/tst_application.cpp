/*
 * Tests the application object and the facts the program states about itself, on a real
 * OrviskApplication that main builds before the test object. The slots with a _data partner
 * compare a pure text function with a table of rows. The failure tests throw from inside a handler
 * and read the resulting message box from RecordingPrompts, so no window has to be answered. The
 * rest measure glibc's heap and hold the built desktop entry against the program's own constants
 * and its picture formats. The application outlives each slot, so what a slot sets on it has to be
 * taken back there.
 */
#include "app/application.h"
#include "app/version.h"
#include "common/failure.h"
#include "picture/picture.h"
#include "picture/rastermemory.h"
#include "recordingprompts.h"
#include "testpaths.h"

#include <QEvent>
#include <QFile>
#include <QMimeDatabase>
#include <QSettings>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include <malloc.h>

namespace {

// An object whose event handler fails, as a command handler would.
class FailingObject : public QObject
{
public:
    // The message is thrown as it stands, without a full stop, so the one seen in the box was
    // added on the way there.
    explicit FailingObject(QString message) : m_message(std::move(message)) {}
    int handled = 0;

protected:
    bool event(QEvent *event) override
    {
        // Only the test's own event type fails; other events Qt may send the object keep their
        // normal handling.
        if (event->type() != QEvent::User)
            return QObject::event(event);
        // Counted before the throw, or the count would stay at 0.
        ++handled;
        throw Failure(m_message);
    }

private:
    QString m_message;
};

} // namespace

class TestApplication : public QObject
{
    Q_OBJECT

private:
    // The unchecked cast holds only because main creates an OrviskApplication as the one
    // application object.
    OrviskApplication *application() { return static_cast<OrviskApplication *>(qApp); }

private slots:
    void titleFromExecutableName_data()
    {
        // clang-format off
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << "/opt/orvisk/Orvisk" << "Orvisk";
        QTest::newRow("windows name") << "/opt/orvisk/Orvisk.exe" << "Orvisk";
        // The cut leaves "ORVISK"; its first letter stays as it is and the other five are lowered.
        QTest::newRow("capitals lowered after the first") << "/usr/bin/ORVISK.EXE" << "Orvisk";
        QTest::newRow("first kept small") << "/usr/bin/orvisk" << "orvisk";
        // The first dot counts, not the last, so "my.Tool.bin" does not become "my.tool".
        QTest::newRow("cut at the first dot") << "/x/my.Tool.bin" << "my";
        QTest::newRow("dot in the folder only") << "/x.y/Tool" << "Tool";
        QTest::newRow("non-ASCII lowered") << "/x/ÄÖÜ" << "Äöü";
        // The first dot is the first character, so nothing is left of the name.
        QTest::newRow("hidden file") << "/x/.Orvisk" << "";
        // clang-format on
    }

    void titleFromExecutableName()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(applicationTitle(path), title);
    }

    // The rows fit one comparison of the last character with the dot, U+002E: a stop is added only
    // above it. The hyphen (U+002D) and the parenthesis (U+0029) lie below and the slash (U+002F)
    // above, as do digits, letters and Japanese characters.
    void fullStopRule_data()
    {
        // clang-format off
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Access denied" << "Access denied.";
        QTest::newRow("digit") << "Error 42" << "Error 42.";
        QTest::newRow("Japanese character") << u"画像のファイル拡張子 (.gif) が不明です"_qs
                                            << u"画像のファイル拡張子 (.gif) が不明です."_qs;
        QTest::newRow("closing parenthesis") << "failed (code 5)" << "failed (code 5)";
        QTest::newRow("space") << "trailing space " << "trailing space ";
        QTest::newRow("full stop") << "Done." << "Done.";
        QTest::newRow("hyphen, below the dot") << "x-" << "x-";
        QTest::newRow("slash, just above the dot") << "a/" << "a/.";
        QTest::newRow("empty") << "" << "";
        // clang-format on
    }

    void fullStopRule()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(withFullStop(message), shown);
    }

    // The exception leaves event() inside sendEvent, and the application turns it into a box
    // instead of letting it reach this slot.
    void failureEscapingAHandlerShowsTheDefaultErrorBox()
    {
        RecordingPrompts prompts;
        application()->setPrompts(&prompts);
        FailingObject object(QStringLiteral("ファイルが壊れています"));
        QEvent first(QEvent::User);
        QEvent second(QEvent::User);
        QCoreApplication::sendEvent(&object, &first);
        QCoreApplication::sendEvent(&object, &second); // the program goes on
        // Taken back before the first comparison, because a failing QCOMPARE returns at once and
        // would leave the application pointing at a destroyed local.
        application()->setPrompts(nullptr);

        QCOMPARE(object.handled, 2);
        // Also guards the first() below, which needs a list that is not empty.
        QCOMPARE(prompts.boxes.size(), 2);
        const Prompts::Box &box = prompts.boxes.first();
        // The caption is the title made from this test's own executable name.
        QCOMPARE(box.caption, QStringLiteral("tst_application"));
        QCOMPARE(box.text, u"ファイルが壊れています."_qs);
        QCOMPARE(box.icon, Prompts::Icon::Error);
        QCOMPARE(box.button, QStringLiteral("OK"));
    }

    // Calls the guard directly with its own prompts, and with a standard exception instead of a
    // Failure: that message is shown with its full stop too.
    void guardedHandlerSkipsItsRest()
    {
        RecordingPrompts prompts;
        bool rest = false;
        OrviskApplication::guarded(prompts, application()->title(), [&] {
            throw std::runtime_error("disk full");
            rest = true;
        });
        QVERIFY(!rest);
        QCOMPARE(prompts.boxTexts(), QStringList{"disk full."});
        QCOMPARE(prompts.boxes.first().icon, Prompts::Icon::Error);
    }

    // An application that a test builds leaves glibc's allocator as it is,
    // which maps a block of 64 MB by itself; the program's settings take it
    // from the heap.
    void allocatorSettingsAreTheProgramsOnly()
    {
#ifdef __SANITIZE_ADDRESS__
        QSKIP("the sanitizer's allocator keeps no glibc statistics");
#endif
        // Gives the number of blocks glibc has mapped on their own while one of 64 << 20 =
        // 67,108,864 bytes is held.
        const auto mappedDuringA64MBBlock = [] {
            void *block = std::malloc(64 << 20);
            // A failed allocation gives a count that matches neither expectation, so the
            // comparison fails.
            if (!block)
                return std::size_t(-1);
            // The volatile write keeps the compiler from dropping an allocation nobody uses.
            static_cast<volatile char *>(block)[0] = 1;
            // Read before the free, which would unmap the block and lower the count again.
            const std::size_t mapped = mallinfo2().hblks;
            std::free(block);
            return mapped;
        };
        const std::size_t before = mallinfo2().hblks;
        QCOMPARE(mappedDuringA64MBBlock(), before + 1);
        // Nothing here undoes this, so the default behaviour has to be measured first.
        keepPictureSizedBlocks();
        QCOMPARE(mappedDuringA64MBBlock(), before);
    }

    void versionRecordAndDesktopEntryAgree()
    {
        QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("1.0.1.0"));
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Orvisk"));
        QSettings entry(testpaths::desktopEntry(), QSettings::IniFormat);
        // QSettings reads a missing file as an empty one; this check names the real cause.
        QVERIFY(QFile::exists(entry.fileName()));
        entry.beginGroup(QStringLiteral("Desktop Entry"));
        QCOMPARE(entry.value("X-Orvisk-FileVersion").toString(), QString::fromLatin1(version::fileVersion));
        QCOMPARE(entry.value("X-Orvisk-ProductVersion").toString(), QStringLiteral("1.0.0.0"));
        QCOMPARE(entry.value("X-Orvisk-ProductName").toString(), QString::fromLatin1(version::productName));
        QCOMPARE(entry.value("Name").toString(), QStringLiteral("Orvisk"));
        // /usr/bin/orvisk, given the file a file manager opens with it
        QCOMPARE(entry.value("Exec").toString(), QStringLiteral("orvisk %f"));
        QCOMPARE(entry.value("Icon").toString(),
                 QStringLiteral("orvisk")); // share/icons/hicolor/scalable/apps/orvisk.svg
    }

    // A file manager offers Orvisk for exactly the pictures it reads: each
    // type the entry lists is one it opens, and each kind of picture it opens
    // is among them.
    void desktopEntryOffersThePicturesRead()
    {
        // Read as text: QSettings takes the list's ';' for a comment.
        QFile file(testpaths::desktopEntry());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QStringList listed;
        for (const QByteArray &line : file.readAll().split('\n')) {
            // "MimeType=" is 9 characters long; the empty part after a closing ';' is skipped.
            if (line.startsWith("MimeType="))
                listed = QString::fromUtf8(line.mid(9)).split(u';', Qt::SkipEmptyParts);
        }
        // With an empty list the first loop would pass without checking anything.
        QVERIFY(!listed.isEmpty());
        const QMimeDatabase types;
        for (const QString &name : std::as_const(listed)) {
            // A name the MIME database does not know has no suffixes, so it fails below; otherwise
            // one readable suffix is enough.
            const QStringList suffixes = types.mimeTypeForName(name).suffixes();
            QVERIFY2(std::any_of(suffixes.cbegin(), suffixes.cend(),
                                 [](const QString &suffix) {
                                     return pictureFormatFor(u"x."_qs + suffix).kind != Picture::Kind::None;
                                 }),
                     qPrintable(name));
        }
        for (const char *suffix : {"bmp", "ico", "emf", "wmf", "jpg", "jpeg", "png", "tif", "tiff", "webp"}) {
            const QString picture = u"x."_qs + QString::fromLatin1(suffix);
            QVERIFY2(pictureFormatFor(picture).kind != Picture::Kind::None, suffix);
            // Matched by extension alone, as no such file exists. The database gives its main name
            // for the type, so an alias in the entry would not count.
            QVERIFY2(listed.contains(types.mimeTypeForFile(picture, QMimeDatabase::MatchExtension).name()), suffix);
        }
    }
};

// Written out because QTEST_MAIN would create a plain QApplication, and the slots need the
// program's own class.
int main(int argc, char *argv[])
{
    OrviskApplication application(argc, argv);
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
