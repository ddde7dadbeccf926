/*
 * Checks where the program keeps its settings, its model and the detection environment, and which
 * folder it first offers for pictures. The tables write paths with placeholders, which resolved()
 * turns into paths under m_dir, so a test has to make m_dir before it resolves anything.
 * locations() goes through a whole session: it lays the files out, asks for the locations, reads
 * the settings, chooses the model, writes as closing does, then asks again as the next start
 * would. The other tests judge installed copies by their path alone, read the real process's
 * variables and permissions, and try good and bad picture folders.
 */
#include "filecontent.h"
#include "settings/filelocations.h"
#include "settings/settingsfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// Makes the missing parent folders first and replaces a file already there. A folder that could
// not be made shows as a failed open, so the result covers that too; a short write also gives
// false.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A null string stands for a variable that is not set. resolved() leaves it empty, and an empty
// path is not absolute, so it leads to the defaults in the home folder.
const QString unset;
// Both paths hold a space and the second also Japanese letters, so the rows that use them take
// such names through the file calls as well.
const QString xdgConfig = QStringLiteral("<tmp>/xdg config");
const QString xdgData = QStringLiteral("<tmp>/xdg データ");

} // namespace

// Qt runs each _data function before the test of the same name, then the test once for each row.
// m_dir is the only state the tests share.
class TestFileLocations : public QObject
{
    Q_OBJECT

private slots:
    void locations_data();
    void locations();

    void installedCopyKnownByItsPlace_data();
    void installedCopyKnownByItsPlace();

    void placeOfTheRunningProcess();

    void firstPictureFolder_data();
    void firstPictureFolder();

private:
    // Takes the text by value, since replace() changes it in place. "<home>/.config" becomes
    // "home/ann/.config" under the temporary folder, and text without a placeholder, such as
    // "/beside", comes back as it was. m_dir must hold a folder by then.
    QString resolved(QString text) const
    {
        return text.replace(QStringLiteral("<program>"), m_dir->filePath(QStringLiteral("program folder/物体検出")))
            .replace(QStringLiteral("<home>"), m_dir->filePath(QStringLiteral("home/ann")))
            .replace(QStringLiteral("<tmp>"), m_dir->path());
    }

    // Optional so that a test can start afresh: emplace() destroys the folder held before, which
    // removes its files from disk, and makes an empty one.
    std::optional<QTemporaryDir> m_dir;
};

// A writable program folder keeps settings and model beside the program; a read-only one sends
// them to the XDG folders or their defaults in the home folder. The venv follows the data folder
// in both cases.
void TestFileLocations::locations_data()
{
    // clang-format off
    QTest::addColumn<bool>("writable");        // can the user write the program folder
    QTest::addColumn<QString>("configHome");   // $XDG_CONFIG_HOME
    QTest::addColumn<QString>("dataHome");     // $XDG_DATA_HOME
    QTest::addColumn<bool>("iniBeside");       // Orvisk.ini beside the program says path=/beside
    QTest::addColumn<bool>("userIni");         // the user's own Orvisk.ini says path=/user
    QTest::addColumn<bool>("modelBeside");     // yolo11n.pt beside the program
    QTest::addColumn<QString>("settings");     // where closing writes the module path
    QTest::addColumn<QString>("modulePath");   // what the window starts with
    QTest::addColumn<QString>("model");        // what the detection package is given
    QTest::addColumn<QString>("venv");         // where the detection environment is made

    // What readModulePath() is to give when no settings file names a path. locations() passes the
    // same text as the default, so the two must stay equal.
    const QString fallback = QStringLiteral("/user site");
    const QString beside = QStringLiteral("<program>/Orvisk.ini");
    const QString homeIni = QStringLiteral("<home>/.config/orvisk/Orvisk.ini");
    const QString xdgIni = QStringLiteral("<tmp>/xdg config/orvisk/Orvisk.ini");
    const QString programModel = QStringLiteral("<program>/yolo11n.pt");
    const QString homeModel = QStringLiteral("<home>/.local/share/orvisk/yolo11n.pt");
    const QString xdgModel = QStringLiteral("<tmp>/xdg データ/orvisk/yolo11n.pt");
    const QString homeVenv = QStringLiteral("<home>/.local/share/orvisk/venv");
    const QString xdgVenv = QStringLiteral("<tmp>/xdg データ/orvisk/venv");

    QTest::newRow("writable, first start")
        << true << unset << unset << false << false << false << beside << fallback << programModel << homeVenv;
    QTest::newRow("writable, ini and model beside")
        << true << unset << unset << true << false << true << beside << "/beside" << programModel << homeVenv;
    // The per-user file says /user, yet the fallback is expected: a writable copy reads only the
    // file beside it. XDG_DATA_HOME still decides where the venv goes.
    QTest::newRow("writable, XDG set and a per-user file: both ignored")
        << true << xdgConfig << xdgData << false << true << false << beside << fallback << programModel << xdgVenv;

    QTest::newRow("read-only, XDG unset, first start")
        << false << unset << unset << false << false << false << homeIni << fallback << homeModel << homeVenv;
    QTest::newRow("read-only, XDG set")
        << false << xdgConfig << xdgData << false << false << false << xdgIni << fallback << xdgModel << xdgVenv;
    // The XDG rules call a relative path invalid, so "config" and "share" count as not set.
    QTest::newRow("read-only, XDG relative: unset")
        << false << "config" << "share" << false << false << false << homeIni << fallback << homeModel << homeVenv;
    QTest::newRow("read-only, per-user file")
        << false << unset << unset << false << true << false << homeIni << "/user" << homeModel << homeVenv;
    // Reading and writing part here: the first start takes /beside from the program's file, while
    // closing writes to the home folder.
    QTest::newRow("read-only, ini beside, no per-user file yet")
        << false << unset << unset << true << false << false << homeIni << "/beside" << homeModel << homeVenv;
    // The user's own file wins over the one beside the program. Only XDG_CONFIG_HOME is set, so
    // model and venv stay under ~/.local/share: the two variables work apart from each other.
    QTest::newRow("read-only, ini beside and a per-user file")
        << false << xdgConfig << unset << true << true << false << xdgIni << "/user" << homeModel << homeVenv;
    // A model that is already beside the program is used there even though the folder is
    // read-only; only a missing one has to go to the user's folder.
    QTest::newRow("read-only, model beside")
        << false << unset << unset << false << false << true << homeIni << fallback << programModel << homeVenv;
    QTest::newRow("read-only, XDG set, model beside")
        << false << xdgConfig << xdgData << true << false << true << xdgIni << "/beside" << programModel << xdgVenv;
    // clang-format on
}

// Plays a first start, a closing and a second start for each row.
void TestFileLocations::locations()
{
    QFETCH(bool, writable);
    QFETCH(QString, configHome);
    QFETCH(QString, dataHome);
    QFETCH(bool, iniBeside);
    QFETCH(bool, userIni);
    QFETCH(bool, modelBeside);
    QFETCH(QString, settings);
    QFETCH(QString, modulePath);
    QFETCH(QString, model);
    QFETCH(QString, venv);

    // Has to come before the first resolved(), which reads m_dir.
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
    const QString program = resolved(QStringLiteral("<program>"));
    const QString home = resolved(QStringLiteral("<home>"));
    QVERIFY(QDir().mkpath(program));
    QVERIFY(QDir().mkpath(home));
    const QByteArray besideContent = "[module]\npath=/beside\n";
    if (iniBeside)
        QVERIFY(writeBytes(program + QStringLiteral("/Orvisk.ini"), besideContent));
    if (modelBeside)
        QVERIFY(writeBytes(program + QStringLiteral("/yolo11n.pt"), R"({"0": "person"})"));
    // Works out the user's settings folder apart from the code under test: an absolute
    // XDG_CONFIG_HOME, else ~/.config. An unset or relative value takes the second way.
    const QString userFolder =
        QDir::isAbsolutePath(resolved(configHome)) ? resolved(configHome) : home + QStringLiteral("/.config");
    if (userIni)
        QVERIFY(writeBytes(userFolder + QStringLiteral("/orvisk/Orvisk.ini"), "[module]\npath=/user\n"));
    // Taken after the row's files are laid and before the code under test runs, so that a later
    // difference can only come from that code.
    const QStringList programFiles = QDir(program).entryList(QDir::Files);

    // Read-only is only said here; the folder on disk stays writable. The rows therefore work for
    // root too, and a wrong write beside the program would succeed and show in the file list at
    // the end.
    const ProgramPlace place{program + QStringLiteral("/Orvisk"), writable, resolved(configHome), resolved(dataHome),
                             home};
    const FileLocations files = fileLocations(place);
    QCOMPARE(files.userVenv, resolved(venv));

    QCOMPARE(files.settings, resolved(settings));
    // Before anything is written, the file to read may be the starting one: with an ini beside a
    // read-only program and no user file, this gives /beside.
    QCOMPARE(readModulePath(settingsToRead(files.settings, files.startingSettings), QStringLiteral("/user site")),
             modulePath);
    const QString used = defaultModelMakingItsFolder(files.programModel, files.userModel);
    QCOMPARE(used, resolved(model));
    // The package downloads a missing model into its folder.
    QVERIFY(QFileInfo(QFileInfo(used).absolutePath()).isDir());
    const bool inUserFolder = !used.startsWith(program);
    // A folder made for the user must be closed to group and others. Qt keeps four hex digits for
    // owner, user, group and other, so the mask 0x7777 covers them all and the flags expected add
    // up to 0x7700. Where the program's own folder is used, nothing may have appeared under
    // ~/.local.
    if (inUserFolder)
        QCOMPARE(QFile::permissions(QFileInfo(used).absolutePath()) & 0x7777, QFile::ReadOwner | QFile::WriteOwner
                                                                                  | QFile::ExeOwner | QFile::ReadUser
                                                                                  | QFile::WriteUser | QFile::ExeUser);
    else
        QVERIFY(!QFileInfo::exists(resolved(QStringLiteral("<home>/.local"))));

    // Closing writes where the next start reads, and never beside a read-only program.
    QVERIFY(createFolderOf(files.settings));
    writeModulePath(files.settings, QStringLiteral("/edited"));
    // Asked again as a new start would. The user's file exists now, so a row that read /beside
    // before must read /edited.
    const FileLocations again = fileLocations(place);
    QCOMPARE(readModulePath(settingsToRead(again.settings, again.startingSettings), QStringLiteral("/user site")),
             QStringLiteral("/edited"));
    if (!writable) {
        // Neither a new file nor a changed one: the names are compared with the earlier list, and
        // the ini's bytes with what was written.
        QCOMPARE(QDir(program).entryList(QDir::Files), programFiles);
        if (iniBeside)
            QCOMPARE(fileContent(program + QStringLiteral("/Orvisk.ini")), besideContent);
    }
}

// Where the program lies decides, not who runs it: root can write /usr, and a
// file written there would be left behind when the package is purged.
void TestFileLocations::installedCopyKnownByItsPlace_data()
{
    // These paths are written out in full and are not created on disk. An empty userModel means
    // that the copy has no second place for the model.
    QTest::addColumn<QString>("executable");
    QTest::addColumn<bool>("writable"); // root's view of the folder, or a user's
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("userModel");

    const QString homeIni = QStringLiteral("/home/ann/.config/orvisk/Orvisk.ini");
    const QString homeModel = QStringLiteral("/home/ann/.local/share/orvisk/yolo11n.pt");
    // The folder counts as writable here, and the home folder is still expected.
    QTest::newRow("package, run by root") << u"/usr/lib/orvisk/Orvisk"_qs << true << homeIni << homeModel;
    QTest::newRow("package, run by a user") << u"/usr/lib/orvisk/Orvisk"_qs << false << homeIni << homeModel;
    QTest::newRow("/usr/local, run by root") << u"/usr/local/lib/orvisk/Orvisk"_qs << true << homeIni << homeModel;
    QTest::newRow("/opt, run by root") << u"/opt/orvisk/Orvisk"_qs << true << homeIni << homeModel;
    QTest::newRow("portable, run by root")
        << u"/home/ann/orvisk/Orvisk"_qs << true << u"/home/ann/orvisk/Orvisk.ini"_qs << QString();
    // "/usrlocal" begins with the letters of "/usr" but does not lie under it, so a comparison of
    // bare prefixes would fail this row.
    QTest::newRow("portable in a folder named like usr")
        << u"/usrlocal/orvisk/Orvisk"_qs << true << u"/usrlocal/orvisk/Orvisk.ini"_qs << QString();
    // Lies in none of the package folders, but cannot be written, so it uses the home folder as an
    // installed copy does.
    QTest::newRow("portable on a read-only disk") << u"/media/ann/disk/Orvisk"_qs << false << homeIni << homeModel;
}

// Both XDG values are left empty, so the expected paths are the defaults under /home/ann.
// programModel lies beside the executable in every row, installed or portable.
void TestFileLocations::installedCopyKnownByItsPlace()
{
    QFETCH(QString, executable);
    QFETCH(bool, writable);
    QFETCH(QString, settings);
    QFETCH(QString, userModel);
    const FileLocations files = fileLocations({executable, writable, QString(), QString(), u"/home/ann"_qs});
    QCOMPARE(files.settings, settings);
    QCOMPARE(files.userModel, userModel);
    QCOMPARE(files.programModel, QFileInfo(executable).absolutePath() + QStringLiteral("/yolo11n.pt"));
}

// Checks ProgramPlace::of() against the real environment and disk. Only the folder is made, never
// the executable, so the path alone has to be enough.
void TestFileLocations::placeOfTheRunningProcess()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("lib/orvisk"));
    QVERIFY(QDir().mkpath(folder));
    qputenv("XDG_CONFIG_HOME", "/srv/config");
    qunsetenv("XDG_DATA_HOME");
    const ProgramPlace place = ProgramPlace::of(folder + QStringLiteral("/Orvisk"));
    QCOMPARE(place.executable, folder + QStringLiteral("/Orvisk"));
    QVERIFY(place.folderWritable);
    QCOMPARE(place.configHome, QStringLiteral("/srv/config"));
    // QString compares null and empty as equal, so either passes for the unset variable.
    QCOMPARE(place.dataHome, QString());
    QCOMPARE(place.home, QDir::homePath());

    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    // The answer is kept instead of checked at once, because a failed check would leave the
    // function with the folder still read-only. The next line gives write permission back first,
    // so that the temporary folder can be removed.
    const bool readOnly = !ProgramPlace::of(folder + QStringLiteral("/Orvisk")).folderWritable;
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Permission bits do not stop root from writing, so the read-only answer means nothing there.
    // The checks further up have already run by then.
    if (geteuid() == 0)
        QSKIP("root may write any folder");
    QVERIFY(readOnly);
}

// The pictures folder where it is a folder that is there; else the home
// folder, never the folder the program runs in.
void TestFileLocations::firstPictureFolder_data()
{
    QTest::addColumn<QString>("picturesDir");
    QTest::addColumn<QString>("folder");
    QTest::newRow("there") << "<tmp>/写真"
                           << "<tmp>/写真";
    // The result is compared as text, so the path has to come back tidied, without ".." or the
    // slash at its end.
    QTest::newRow("written untidily") << "<tmp>/写真/../写真/"
                                      << "<tmp>/写真";
    QTest::newRow("gone") << "<tmp>/gone"
                          << "<home>";
    // A folder of this name does exist in the temporary folder, but a relative path would depend
    // on where the program was started, so the home folder is expected.
    QTest::newRow("relative") << "写真"
                              << "<home>";
    QTest::newRow("a file") << "<tmp>/notes.txt"
                            << "<home>";
    QTest::newRow("unset") << unset << "<home>";
}

// The home folder is not made here, though several rows expect it: it is the answer even when it
// is not on disk.
void TestFileLocations::firstPictureFolder()
{
    QFETCH(QString, picturesDir);
    QFETCH(QString, folder);
    m_dir.emplace();
    QVERIFY(QDir().mkpath(m_dir->filePath(u"写真"_qs)));
    QVERIFY(writeBytes(m_dir->filePath(u"notes.txt"_qs), "notes"));
    // The leading "::" is needed, since inside the class the plain name means this test and hides
    // the function under test.
    QCOMPARE(::firstPictureFolder(resolved(picturesDir), resolved(u"<home>"_qs)), resolved(folder));
}

QTEST_GUILESS_MAIN(TestFileLocations)
#include "tst_filelocations.moc"
