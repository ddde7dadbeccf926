/*
 * Checks how a chosen model path and a list of recent models are read from an INI text, merged
 * back into it, changed by a new choice and turned into a usable path. Qt Test runs a slot once
 * for each row that the slot of the same name ending in _data adds, and the row's values arrive
 * through QFETCH by column name and type. The tests that need files make a temporary folder of
 * their own, so no row depends on another. Writing is tested on bytes alone and again through a
 * file that is then read back, which ties the reader and the writer to one format.
 */
#include "settings/modelsettings.h"
#include "settings/settingsfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Counts from 1, so numbered(11, "/m/model%1.pt") runs from /m/model1.pt to /m/model11.pt; a count
// of 0 gives an empty list.
QStringList numbered(int count, const QString &pattern)
{
    QStringList models;
    for (int i = 1; i <= count; ++i)
        models << pattern.arg(i);
    return models;
}

// Writes the keys as the settings file spells them: index 0 becomes recent1, so eleven paths end
// in a recent11 line.
QByteArray recentLines(const QStringList &models)
{
    QByteArray lines;
    for (qsizetype i = 0; i < models.size(); ++i)
        lines += "recent" + QByteArray::number(i + 1) + '=' + models[i].toUtf8() + '\n';
    return lines;
}

} // namespace

class TestModelSettings : public QObject
{
    Q_OBJECT

private slots:
    // What a start reads from the file, and what the list shows of it.
    void read_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("recent");

        const QStringList eleven = numbered(11, QStringLiteral("/m/model%1.pt"));
        QTest::newRow("no file") << QByteArray("<none>") << QString() << QStringList();
        // A path key counts only inside the model section; this one belongs to another section.
        QTest::newRow("no section") << QByteArray("[module]\npath=/usr/lib\n") << QString() << QStringList();
        QTest::newRow("empty value") << QByteArray("[model]\npath=\n") << QString() << QStringList();
        QTest::newRow("a chosen path") << QByteArray("[model]\npath=/home/ann/my models/best kitten.pt\n")
                                       << "/home/ann/my models/best kitten.pt" << QStringList();
        // Section and key are found whatever their case and the spaces around the equals sign go,
        // but the relative path comes back as written, not resolved.
        QTest::newRow("a relative path") << QByteArray("[Model]\nPath = models/best.onnx\n") << "models/best.onnx"
                                         << QStringList();
        // Eleven keys are in the file and recent11 is ignored, so the result ends with
        // /m/model10.pt.
        QTest::newRow("more than ten recent: the first ten")
            << "[model]\n" + recentLines(eleven) << QString() << eleven.first(10);
        // Neither the blank recent2 nor the absent recent3 ends the search. The second /a.pt at
        // recent5 adds nothing, so five lines give three paths.
        QTest::newRow("gaps, blanks and a second mention passed over")
            << QByteArray("[model]\nrecent1=/a.pt\nrecent2=\nrecent4=/b.pt\nrecent5=/a.pt\nrecent6=/c.pt\n")
            << QString() << QStringList{"/a.pt", "/b.pt", "/c.pt"};
        QTest::newRow("keys of another section")
            << QByteArray("[other]\npath=/x.pt\nrecent1=/x.pt\n[model]\nrecent1=/y.pt\n") << QString()
            << QStringList{"/y.pt"};
    }

    void read()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, path);
        QFETCH(QStringList, recent);
        // Deleted with its content when the slot returns, so the next row starts in an empty
        // folder.
        const QTemporaryDir folder;
        const QString ini = folder.filePath(QStringLiteral("Orvisk.ini"));
        if (content != "<none>") {
            // The inner scope closes the file, and so flushes it, before readModelSettings opens
            // it by name.
            QFile file(ini);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        // The parentheses around the braces are needed: the macro would otherwise take the comma
        // between path and recent as one between its own arguments.
        QCOMPARE(readModelSettings(ini), (ModelSettings{path, recent}));
    }

    // What closing writes: the section only once there is something to
    // keep, every other line as it was.
    void write_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("recent");
        QTest::addColumn<QByteArray>("after");

        // Uses CR LF throughout, so a row built on it shows whether added lines take over the
        // file's line ends.
        const QByteArray others = "; Orvisk\r\n\r\n[module]\r\npath=/site-packages\r\n\r\n[window]\r\nleft=10\r\n";
        QTest::newRow("nothing to keep, no section: untouched")
            << QByteArray("[module]\npath=/p\n") << QString() << QStringList() << QByteArray("[module]\npath=/p\n");
        // The new section goes to the end after an empty line, with CR LF like the rest, and the
        // spaces in the path need no quotes.
        QTest::newRow("a chosen path, other sections and comments kept")
            << others << "/home/ann/my models/best kitten.pt" << QStringList{"/home/ann/my models/best kitten.pt"}
            << others
                   + "\r\n[model]\r\npath=/home/ann/my models/best kitten.pt\r\nrecent1=/home/ann/my models/best "
                     "kitten.pt\r\n";
        // Going back to the default leaves the path key in place with an empty value, which the
        // reader takes as no choice.
        QTest::newRow("back to the default: the path emptied, the list kept")
            << QByteArray("[model]\npath=/a.pt\nrecent1=/a.pt\n; mine\n[x]\ny=1\n") << QString() << QStringList{"/a.pt"}
            << QByteArray("[model]\npath=\nrecent1=/a.pt\n; mine\n[x]\ny=1\n");
        // Two paths meet three keys: recent2 is overwritten and recent3 stays as an empty key.
        // Without that, /a.pt would remain there from the longer list.
        QTest::newRow("a shorter list empties the keys it left")
            << QByteArray("[model]\npath=/b.pt\nrecent1=/b.pt\nrecent2=/gone.pt\nrecent3=/a.pt\n") << "/b.pt"
            << QStringList{"/b.pt", "/a.pt"}
            << QByteArray("[model]\npath=/b.pt\nrecent1=/b.pt\nrecent2=/a.pt\nrecent3=\n");
        // recent11 is neither changed nor read back, and the missing keys are added behind the
        // section's existing lines.
        QTest::newRow("keys beyond ten left alone")
            << QByteArray("[model]\nrecent11=/old.pt\n") << "/n.pt" << QStringList{"/n.pt"}
            << QByteArray("[model]\nrecent11=/old.pt\npath=/n.pt\nrecent1=/n.pt\n");
    }

    void write()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, path);
        QFETCH(QStringList, recent);
        QFETCH(QByteArray, after);
        QCOMPARE(withModelSettings(before, {path, recent}), after);

        // Through the file, and read back.
        const QTemporaryDir folder;
        const QString ini = folder.filePath(QStringLiteral("Orvisk.ini"));
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
        // The bytes must reach the disk before editSettingsFile reads the same path.
        file.close();
        editSettingsFile(ini, [&](const QByteArray &content) { return withModelSettings(content, {path, recent}); });
        // Opened anew after the edit and without text mode, so line ends are compared byte for
        // byte.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), after);
        const ModelSettings back = readModelSettings(ini);
        QCOMPARE(back.path, path);
        QCOMPARE(back.recent, recent);
    }

    void choosing_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QStringList>("after");

        const QStringList ten = numbered(10, QStringLiteral("/m/%1.pt"));
        QTest::newRow("first") << QStringList() << "/a.pt" << QStringList{"/a.pt"};
        QTest::newRow("new one heads the list") << QStringList{"/a.pt"} << "/b.pt" << QStringList{"/b.pt", "/a.pt"};
        // The chosen path leaves its old place, third here, and the other two keep their order.
        QTest::newRow("chosen again moves up, once")
            << QStringList{"/a.pt", "/b.pt", "/c.pt"} << "/c.pt" << QStringList{"/c.pt", "/a.pt", "/b.pt"};
        // The list stays at ten: the new path plus the first nine, so /m/10.pt falls out.
        QTest::newRow("an eleventh drops the oldest") << ten << "/new.pt" << QStringList{"/new.pt"} + ten.first(9);
    }

    void choosing()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, chosen);
        QFETCH(QStringList, after);
        QCOMPARE(withModelChosen({QString(), before}, chosen), (ModelSettings{chosen, after}));
    }

    void modelInUse_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none: the default") << QString() << "/home/ann/.local/share/orvisk/yolo11n.pt";
        QTest::newRow("absolute") << "/home/ann/my models/best kitten.pt"
                                  << "/home/ann/my models/best kitten.pt";
        // Joined to the program's folder this is /opt/orvisk/models/../best.onnx, and the expected
        // path has the .. resolved.
        QTest::newRow("relative: from the program's folder") << "models/../best.onnx"
                                                             << "/opt/orvisk/best.onnx";
    }

    void modelInUse()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, expected);
        // The leading :: is required, since inside the class the plain name means this slot, which
        // hides the function under test.
        QCOMPARE(::modelInUse(chosen, QStringLiteral("/opt/orvisk"),
                              QStringLiteral("/home/ann/.local/share/orvisk/yolo11n.pt")),
                 expected);
    }

    // The list as it opens: the files that are gone left out.
    void listShowsExistingFilesOnly()
    {
        const QTemporaryDir folder;
        const QDir dir(folder.path());
        // Opening for writing creates an empty file, and the temporary QFile closes it at the end
        // of the statement.
        for (const char *name : {"a.pt", "c.onnx"})
            QFile(dir.filePath(QString::fromLatin1(name))).open(QIODevice::WriteOnly);
        // A folder with a model's extension exists on disk but must not count as a file.
        QVERIFY(dir.mkdir(QStringLiteral("folder.pt")));
        const QStringList recent{dir.filePath(QStringLiteral("a.pt")), dir.filePath(QStringLiteral("gone.pt")),
                                 QStringLiteral("c.onnx"), dir.filePath(QStringLiteral("folder.pt"))};
        // The relative c.onnx is looked up in the given folder yet returned in its original
        // spelling, not as a full path.
        QCOMPARE(existingModels(recent, folder.path()), (QStringList{recent[0], recent[2]}));
    }

    void modelFiles_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("model");
        QTest::newRow("pt") << "/m/best kitten.pt" << true;
        QTest::newRow("ONNX in capitals") << "/m/BEST.ONNX" << true;
        QTest::newRow("torchscript") << "/m/yolo11n.torchscript" << true;
        QTest::newRow("a picture") << "/m/photo.jpg" << false;
        // The extension after the last dot decides, so pt at the start of the name does not help.
        QTest::newRow("pt inside the name") << "/m/pt.png" << false;
        QTest::newRow("no extension") << "/m/pt" << false;
    }

    void modelFiles()
    {
        QFETCH(QString, path);
        QFETCH(bool, model);
        // None of these paths is created, so the answer has to come from the name alone.
        QCOMPARE(isModelFile(path), model);
    }
};

// Runs without a GUI, so no display is needed. The moc include after it is required because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestModelSettings)
#include "tst_modelsettings.moc"
