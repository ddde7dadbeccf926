/*
 * Checks the order of two file names, the listing of a folder and the step from one picture to its
 * neighbour. The order and the steps are tested on strings alone, through tables filled by the
 * _data functions; the listing needs real files and makes them in a temporary directory that goes
 * away with its object. The same order runs through all three: the expected listing follows it,
 * and the list handed to neighbourPicture is already sorted by it.
 */
#include "picture/folderpictures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// A folder's pictures in the order a file manager shows them, and the steps
// through them.
class TestFolderPictures : public QObject
{
    Q_OBJECT

private slots:
    void naturalOrder_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("numbers by value") << "IMG_2.jpg"
                                          << "IMG_10.jpg";
        // Both numbers exceed the largest 64-bit value, about 1.8e19, so converting them to an
        // integer would overflow.
        QTest::newRow("numbers past 64 bits") << "scan_99999999999999999999.png"
                                              << "scan_100000000000000000000.png";
        QTest::newRow("letters without regard to case") << "apple.png"
                                                        << "Banana.png";
        QTest::newRow("case alone: capitals first") << "CAT.png"
                                                    << "cat.png";
        // Both are 7 by value, so the zeros must break the tie, or the two names would count as
        // equal.
        QTest::newRow("fewer leading zeros first") << "IMG_7.jpg"
                                                   << "IMG_007.jpg";
        QTest::newRow("a number before a letter") << "1.png"
                                                  << "a.png";
        QTest::newRow("the shorter name first") << "cat.png"
                                                << "cat2.png";
        // 2 before 10 decides although .jpg comes before .png; the extension counts only when the
        // names before it are equal, as in the next row.
        QTest::newRow("the name before the extension") << "IMG_2.png"
                                                       << "IMG_10.jpg";
        QTest::newRow("same name: by extension") << "IMG_2.gif"
                                                 << "IMG_2.jpg";
        QTest::newRow("several numbers") << "2024-1-9.jpg"
                                         << "2024-1-10.jpg";
        QTest::newRow("Japanese after Latin letters") << "zebra.png"
                                                      << "猫.png";
    }

    void naturalOrder()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QVERIFY(naturalLess(first, second));
        // A sort needs a strict order: no two names may each come before the other, and no name
        // before itself.
        QVERIFY(!naturalLess(second, first));
        QVERIFY(!naturalLess(first, first));
    }

    void folderPicturesListed()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const char *name : {"IMG_10.jpg", "IMG_2.jpg", "img_3.JPG", ".hidden.png", "notes.txt", "cat.gif",
                                 "00.png", "a.tiff", "drawing.wmf", "no extension", "猫 1.png"}) {
            // The files stay empty, so what is listed cannot depend on their content. Left out are
            // the hidden file, .txt, .gif and the name without an extension; .JPG in capitals is
            // kept.
            QFile file(dir.filePath(QString::fromUtf8(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // A directory is left out even when its name ends like a picture's.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.png")));
        // A link to a picture is listed under its own path, not its target's; one whose target
        // does not exist is left out.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("IMG_2.jpg")), dir.filePath(QStringLiteral("link.png"))));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone.png")), dir.filePath(QStringLiteral("broken.png"))));

        QStringList expected;
        for (const char *name :
             {"00.png", "a.tiff", "drawing.wmf", "IMG_2.jpg", "img_3.JPG", "IMG_10.jpg", "link.png", "猫 1.png"})
            expected << dir.filePath(QString::fromUtf8(name));
        QCOMPARE(folderPictures(dir.path()), expected);
        // A folder that does not exist gives an empty list, as one without pictures would.
        QCOMPARE(folderPictures(dir.filePath(QStringLiteral("missing"))), QStringList());
    }

    void steps_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("expected"); // empty: stays
        QTest::newRow("next") << "IMG_2.jpg" << 1 << "IMG_3.jpg";
        QTest::newRow("previous") << "IMG_10.jpg" << -1 << "IMG_3.jpg";
        QTest::newRow("past the last: no wrap") << "IMG_10.jpg" << 1 << "";
        QTest::newRow("before the first: no wrap") << "IMG_1.jpg" << -1 << "";
        // IMG_2.gif would sort between IMG_1.jpg and IMG_2.jpg, so a step from a picture not in
        // the list starts at the place it would have: next is IMG_2.jpg, previous IMG_1.jpg.
        QTest::newRow("not in the list, next") << "IMG_2.gif" << 1 << "IMG_2.jpg";
        QTest::newRow("not in the list, previous") << "IMG_2.gif" << -1 << "IMG_1.jpg";
        QTest::newRow("removed meanwhile, previous") << "IMG_4.jpg" << -1 << "IMG_3.jpg";
    }

    void steps()
    {
        QFETCH(QString, current);
        QFETCH(int, step);
        QFETCH(QString, expected);
        QStringList pictures;
        for (const char *name : {"IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg", "IMG_10.jpg"})
            pictures << QStringLiteral("/photos/") + QString::fromUtf8(name);
        // The folder is put only before a name that is not empty; otherwise a step that stays
        // would expect "/photos/" and not an empty string.
        QCOMPARE(neighbourPicture(pictures, QStringLiteral("/photos/") + current, step),
                 expected.isEmpty() ? QString() : QStringLiteral("/photos/") + expected);
    }
};

QTEST_GUILESS_MAIN(TestFolderPictures)
#include "tst_folderpictures.moc"
