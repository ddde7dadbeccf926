/*
 * Feeds droppedFile the lists of addresses a drag can carry and checks that it yields a path for
 * exactly one file on this machine, and nothing otherwise. initTestCase fills a temporary folder
 * first; the table rows then name its entries through $D, which withFolder replaces with the real
 * path. One test passes the raw bytes with a machine name, the other goes through QMimeData.
 */
#include "app/droppedfile.h"

#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

// What a drag's text/uri-list names, byte for byte as file managers and
// terminals send it.
class TestDroppedFile : public QObject
{
    Q_OBJECT

    QTemporaryDir folder;

    // `uriList` with $D standing for the fixture folder, percent-encoded.
    QByteArray withFolder(QByteArray uriList) const
    {
        return uriList.replace("$D", QUrl::fromLocalFile(folder.path()).toEncoded().sliced(7));
    }

private slots:
    // Runs once before the other tests. The files stay empty, as only their names and being files
    // matter; "album" is there for the row that drops a folder.
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        for (const QString &name :
             {QStringLiteral("cat.png"), QStringLiteral("dog.png"), QStringLiteral("my cat 猫.png")}) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("album")));
    }

    void oneLocalFileNamed_data()
    {
        QTest::addColumn<QByteArray>("uriList");
        QTest::addColumn<QString>("file"); // in the folder; empty: the drag is refused
        QTest::newRow("plain") << QByteArray("file://$D/cat.png\r\n") << u"cat.png"_qs;
        // Nothing ends this line, so the last address must be read without a line break after it.
        QTest::newRow("line feed only, no end") << QByteArray("file://$D/cat.png") << u"cat.png"_qs;
        QTest::newRow("localhost") << QByteArray("file://localhost$D/cat.png\r\n") << u"cat.png"_qs;
        QTest::newRow("LOCALHOST") << QByteArray("file://LOCALHOST$D/cat.png\r\n") << u"cat.png"_qs;
        // studio-7 is the name the test passes as this machine's own, so the result does not
        // depend on where it runs. Host names compare without regard to case.
        QTest::newRow("this machine's name") << QByteArray("file://studio-7$D/cat.png\r\n") << u"cat.png"_qs;
        QTest::newRow("this machine's name in capitals")
            << QByteArray("file://Studio-7$D/cat.png\r\n") << u"cat.png"_qs;
        QTest::newRow("127.0.0.1") << QByteArray("file://127.0.0.1$D/cat.png\r\n") << u"cat.png"_qs;
        QTest::newRow("a comment first") << QByteArray("# from the terminal\r\nfile://$D/cat.png\r\n") << u"cat.png"_qs;
        QTest::newRow("spaces and Japanese, encoded")
            << QByteArray("file://$D/my%20cat%20%E7%8C%AB.png\r\n") << u"my cat 猫.png"_qs;
        // Two files are refused altogether; the first is not picked.
        QTest::newRow("two files") << QByteArray("file://$D/cat.png\r\nfile://$D/dog.png\r\n") << QString();
        QTest::newRow("a folder") << QByteArray("file://$D/album\r\n") << QString();
        // The path exists here as well, but the host names another machine, so the local file must
        // not be taken for it.
        QTest::newRow("another machine") << QByteArray("file://elsewhere.example$D/cat.png\r\n") << QString();
        QTest::newRow("a web address") << QByteArray("https://example.org/cat.png\r\n") << QString();
        QTest::newRow("no path") << QByteArray("file:cat.png\r\n") << QString();
        // The address after # is valid, so this would be accepted if comment lines were not
        // skipped.
        QTest::newRow("only a comment") << QByteArray("# file://$D/cat.png\r\n") << QString();
        QTest::newRow("nothing") << QByteArray() << QString();
    }

    void oneLocalFileNamed()
    {
        QFETCH(QByteArray, uriList);
        QFETCH(QString, file);
        const std::optional<QString> dropped = droppedFile(withFolder(uriList), QStringLiteral("studio-7"));
        if (file.isEmpty())
            QCOMPARE(dropped, std::nullopt);
        else
            QCOMPARE(dropped, std::optional(folder.filePath(file)));
    }

    // A drag's data is decoded afresh at every look: the list it gives must
    // not be held beyond the call.
    void mimeDataReadAsADragCarriesIt()
    {
        QMimeData data;
        data.setData(QStringLiteral("text/uri-list"), withFolder("file://localhost$D/cat.png\r\n"));
        QCOMPARE(droppedFile(&data), std::optional(folder.filePath(QStringLiteral("cat.png"))));
        // A path sent as plain text is not a list of addresses and is refused, even though the
        // file exists.
        QMimeData text;
        text.setText(folder.filePath(QStringLiteral("cat.png")));
        QCOMPARE(droppedFile(&text), std::nullopt);
        QCOMPARE(droppedFile(nullptr), std::nullopt);
    }
};

// Only a core application object is created, as no window or font is needed, so the test runs
// without a display.
QTEST_GUILESS_MAIN(TestDroppedFile)
#include "tst_droppedfile.moc"
