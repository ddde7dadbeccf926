/*
 * Checks how the module path is read from and written to an INI file: the value a read gives for
 * many forms of file, the exact bytes a write leaves, and the error when a write cannot be done.
 * Table-driven tests take their rows from the _data() function of the same name, put a file in
 * place with writeBytes(), call readModulePath() or writeModulePath(), and compare raw bytes as
 * well as the value read back. The temporary folder in m_dir is the state they share, and it is
 * made anew for each row. The last two tests look at the file system itself: whether the old file
 * is replaced or overwritten, and whether a descriptor stays open.
 */
#include "common/failure.h"
#include "filecontent.h"
#include "settings/settingsfile.h"
#include "unprivileged.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include <optional>

namespace {

// What the program passes as the default: the interpreter's per-user package folder.
const QString fallback = QStringLiteral("/home/ann/.local/lib/python3.13/site-packages");

// A settings file brought over from a copy of the program on Windows holds a
// folder like this one (once the default there): it is read back unchanged.
const QString windowsFolder =
    QStringLiteral("C:\\Users\\ubrik\\AppData\\Local\\Packages\\PythonSoftwareFoundation.Python.3.13_qbz5n2kfra8p0"
                   "\\LocalCache\\local-packages\\Python313\\site-packages");

// WriteOnly empties an existing file first, and without the Text flag the bytes go out as given,
// which the CR LF rows rely on. False means a failed open or a short write. The file is closed on
// return, before the caller reads it.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Hidden entries are listed too, so a temporary file left behind under a dot name would show up.
// Sorting by name gives the comparisons a fixed order.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Without write permission no entry can be created, renamed or removed in the folder. The execute
// bits stay, since paths inside could not be reached without them.
constexpr QFile::Permissions readOnlyFolder =
    QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
constexpr QFile::Permissions usual = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
// Write permission for others lets a user who does not own the folder create and replace files in
// it.
constexpr QFile::Permissions openFolder = readOnlyFolder | QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;

} // namespace

class TestSettingsFile : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this pair around every data row, not just around each test function, so a file
    // written by one row is gone before the next.
    void init();
    void cleanup();

    void settingsFilePath_data();
    void settingsFilePath();

    void firstStartThenEdit();

    void readValue_data();
    void readValue();

    void writeThenRead_data();
    void writeThenRead();

    void otherContentKept_data();
    void otherContentKept();

    void unwritable_data();
    void unwritable();

    void fileReplacedWhole();
    void fileNotHeldOpen();

private:
    // Builds the path without creating the file. Valid between init() and cleanup(), while m_dir
    // holds a folder.
    QString iniFile() const { return m_dir->filePath(QStringLiteral("Orvisk.ini")); }

    // Optional, so that the folder can be made and deleted once per row while the test object
    // lives on; destroying a QTemporaryDir deletes its folder.
    std::optional<QTemporaryDir> m_dir;
};

void TestSettingsFile::init()
{
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
    // Traversable for the unprivileged checks.
    QVERIFY(QFile::setPermissions(m_dir->path(), openFolder));
}

void TestSettingsFile::cleanup()
{
    // unwritable() returns early on a skip or a failed check and may leave its folder read-only.
    // The files in it could then not be deleted, so write permission is given back first.
    QDirIterator it(m_dir->path(), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        QFile::setPermissions(it.next(), openFolder);
    // Deletes the folder now; it has to follow the loop above.
    m_dir.reset();
}

// The rows fix the rule that just the part after the last dot of the file name gives way to "ini".
void TestSettingsFile::settingsFilePath_data()
{
    // clang-format off
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no extension") << "/opt/orvisk/Orvisk" << "/opt/orvisk/Orvisk.ini";
    QTest::newRow("extension replaced") << "/opt/orvisk/Orvisk.bin" << "/opt/orvisk/Orvisk.ini";
    // The last dot stands before "2", so ".v1" counts as part of the name and stays.
    QTest::newRow("last extension only") << "/opt/Orvisk.v1.2" << "/opt/Orvisk.v1.ini";
    // Dots before the last slash belong to folders; taking the last dot of the whole path would
    // cut at "v1".
    QTest::newRow("dots in folders") << "/home/ann/my.apps/v1.0/Orvisk" << "/home/ann/my.apps/v1.0/Orvisk.ini";
    // A dot that begins the name does not start an extension, so ".ini" is appended and "orvisk"
    // stays.
    QTest::newRow("dot-started name") << "/opt/bin/.orvisk" << "/opt/bin/.orvisk.ini";
    // The extension is empty here, and replacing it must not leave two dots.
    QTest::newRow("trailing dot") << "/opt/Orvisk." << "/opt/Orvisk.ini";
    QTest::newRow("spaces and Japanese") << "/home/ann/物体 検出/Orvisk" << "/home/ann/物体 検出/Orvisk.ini";
    // clang-format on
}

void TestSettingsFile::settingsFilePath()
{
    QFETCH(QString, executable);
    QFETCH(QString, expected);
    // The leading :: is needed: inside the class the plain name means this test slot, which hides
    // the function under test.
    QCOMPARE(::settingsFilePath(executable), expected);
}

void TestSettingsFile::firstStartThenEdit()
{
    QCOMPARE(readModulePath(iniFile(), fallback), fallback);
    QVERIFY2(!QFile::exists(iniFile()), "reading must not create the file");

    // The default is written out like another value, not left out because it equals the default.
    writeModulePath(iniFile(), fallback);
    QCOMPARE(fileContent(iniFile()), "[module]\npath=" + fallback.toUtf8() + '\n');
    // Read with a different default, so that the result can only have come from the file.
    QCOMPARE(readModulePath(iniFile(), QStringLiteral("/other")), fallback);

    const QString edited = QStringLiteral("/home/ann/.local/lib/python3.11/site-packages");
    // The second write has to replace the value; the exact comparison below would show a second
    // key or section.
    writeModulePath(iniFile(), edited);
    QCOMPARE(fileContent(iniFile()), "[module]\npath=" + edited.toUtf8() + '\n');
    QCOMPARE(readModulePath(iniFile(), fallback), edited);
}

void TestSettingsFile::readValue_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");

    // The rows expecting d have no usable key in the first [module] section, so the caller's
    // default comes back.
    const QString d = fallback;
    QTest::newRow("empty file") << QByteArray() << d;
    QTest::newRow("other section only") << QByteArray("[python]\npath=/usr/lib\n") << d;
    QTest::newRow("section without key") << QByteArray("[module]\nother=1\n") << d;
    // A section ends at the next header, so this key belongs to [other].
    QTest::newRow("key in a later section") << QByteArray("[module]\nx=1\n[other]\npath=/no\n") << d;
    QTest::newRow("key before any section") << QByteArray("path=/no\n[module]\n") << d;
    QTest::newRow("commented out") << QByteArray("[module]\n;path=/no\n# path=/no\n") << d;
    QTest::newRow("key without equals sign") << QByteArray("[module]\npath\n") << d;
    // The search stops with the first section of the name. Writing follows the same rule, see "key
    // added to the first section of the name" below.
    QTest::newRow("key only in a second section of the name")
        << QByteArray("[module]\nx=1\n[module]\npath=/second\n") << d;

    // A key with nothing after the equals sign is a value of its own, the empty one, and does not
    // bring back the default. QCOMPARE takes a null and an empty QString as equal.
    QTest::newRow("empty value") << QByteArray("[module]\npath=\n") << QString();
    QTest::newRow("only blanks") << QByteArray("[module]\npath =  \t\n") << QString();
    QTest::newRow("empty quotes") << QByteArray("[module]\npath=\"\"\n") << QString();

    QTest::newRow("edited value") << QByteArray("[module]\npath=/home/ann/venv/lib/python3.11/site-packages\n")
                                  << "/home/ann/venv/lib/python3.11/site-packages";
    QTest::newRow("folder with backslashes and spaces")
        << QByteArray("[module]\npath=C:\\Program Files\\Python 3\\Lib\\site-packages\\\n")
        << "C:\\Program Files\\Python 3\\Lib\\site-packages\\";
    QTest::newRow("names in any case") << QByteArray("[MODULE]\nPath=/x\n") << "/x";
    // Blanks are trimmed at the ends, while the two inside the value stay.
    QTest::newRow("blanks around names and value") << QByteArray("  [ module ]  \n\t path \t=  /x  y \t\n") << "/x  y";
    QTest::newRow("header with a comment") << QByteArray("[module] ; folders\npath=/x\n") << "/x";
    QTest::newRow("CR LF") << QByteArray("[module]\r\npath=/x\r\n") << "/x";
    QTest::newRow("lone CR") << QByteArray("[module]\rpath=/x\r") << "/x";
    QTest::newRow("no final line break") << QByteArray("[module]\npath=/x") << "/x";
    // The mark has to be skipped, or the first line would not be recognised as a header.
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF[module]\npath=/x\n") << "/x";
    QTest::newRow("UTF-8") << QByteArray("[module]\npath=/home/太郎/ライブラリ\n") << "/home/太郎/ライブラリ";
    // Quotes keep blanks at the ends from being trimmed; the write side relies on this.
    QTest::newRow("double quotes dropped") << QByteArray("[module]\npath=\" /x \"\n") << " /x ";
    QTest::newRow("single quotes dropped") << QByteArray("[module]\npath='/x'\n") << "/x";
    // One pair is taken off and the inner one stays: \"\"/x\"\" becomes \"/x\".
    QTest::newRow("one pair only") << QByteArray("[module]\npath=\"\"/x\"\"\n") << "\"/x\"";
    QTest::newRow("unmatched quotes kept") << QByteArray("[module]\npath=\"/x'\n") << "\"/x'";
    // The value runs from the first equals sign to the end of the line. A semicolon does not start
    // a comment here, though it may after a header.
    QTest::newRow("signs of the format inside") << QByteArray("[module]\npath=a=b ;c #d [e]\n") << "a=b ;c #d [e]";
    // Names are compared without regard to case, so PATH is the same key again, and the first one
    // wins.
    QTest::newRow("first of two keys") << QByteArray("[module]\npath=/first\nPATH=/second\n") << "/first";

    // One short of the limit of 2047, so the next character is the last that fits.
    const QString a2046(2046, u'a');
    QTest::newRow("2047 characters kept") << "[module]\npath=" + a2046.toUtf8() + "b\n" << a2046 + u'b';
    QTest::newRow("2048 cut to 2047") << "[module]\npath=" + a2046.toUtf8() + "bc\n" << a2046 + u'b';
    // 2046 + 2954 = 5000 characters, of which the first 2047 come back.
    QTest::newRow("5000 cut to 2047") << "[module]\npath=" + a2046.toUtf8() + QByteArray(2954, 'b') + '\n'
                                      << a2046 + u'b';
    // The four bytes are one character that QString holds as a pair of units, the 2047th and
    // 2048th. Cutting at 2047 would keep half of it, so the whole pair goes and 2046 remain.
    QTest::newRow("cut never splits a pair") << "[module]\npath=" + a2046.toUtf8() + "\xF0\x9F\x98\x80\n" << a2046;
}

void TestSettingsFile::readValue()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    QVERIFY(writeBytes(iniFile(), content));
    QCOMPARE(readModulePath(iniFile(), fallback), expected);
    // Reading leaves the file as it was, byte for byte, even where it is malformed or too long.
    QCOMPARE(fileContent(iniFile()), content);
}

void TestSettingsFile::writeThenRead_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("line"); // the key's line in the file
    QTest::addColumn<QString>("readBack");

    // For values that need no quotes: the line is the key and the value as it stands, and the same
    // value is read back.
    const auto plain = [](const char *name, const QString &value) {
        QTest::newRow(name) << value << "path=" + value.toUtf8() << value;
    };
    plain("default", fallback);
    plain("Windows folder", windowsFolder);
    plain("folder with spaces", QStringLiteral("/home/ann/my envs/lib/site-packages"));
    plain("backslashes and spaces", QStringLiteral("C:\\Program Files\\Python 3\\Lib\\site-packages"));
    plain("trailing backslash", QStringLiteral("D:\\Python\\"));
    plain("UNC", QStringLiteral("\\\\server\\share\\py"));
    plain("Japanese", QStringLiteral("/home/太郎/モジュール"));
    plain("empty", QString());
    plain("equals signs", QStringLiteral("a=b=c"));
    // A comment sign matters at the start of a line, and here the line starts with the key, so no
    // quotes are needed.
    plain("semicolon first", QStringLiteral(";not a comment"));
    plain("hash first", QStringLiteral("#not a comment"));
    plain("brackets", QStringLiteral("[module]"));
    plain("all signs", QStringLiteral("=;[#]"));
    // A single quote sign is no pair, so reading would not strip it and nothing has to protect it.
    plain("lone quote", QStringLiteral("\""));
    plain("mismatched quotes", QStringLiteral("\"x'"));
    // The longest value that a read gives back whole.
    plain("2047 characters", QString(2047, u'x'));

    // A read would trim these blanks, so the value is wrapped in double quotes.
    QTest::newRow("leading and trailing blanks") << "  /x\t " << QByteArray("path=\"  /x\t \"") << "  /x\t ";
    // A read takes off one matching pair, so a value that already has one gets another around it.
    QTest::newRow("double-quoted") << "\"/x\"" << QByteArray("path=\"\"/x\"\"") << "\"/x\"";
    QTest::newRow("single-quoted") << "'/x'" << QByteArray("path=\"'/x'\"") << "'/x'";

    // Line breaks become spaces. Written as they are, they would end the value at /a and start a
    // section and a key of their own.
    QTest::newRow("LF") << "/a\n[evil]\npath=/b" << QByteArray("path=/a [evil] path=/b") << "/a [evil] path=/b";
    // CR and LF are replaced one by one, hence the two spaces.
    QTest::newRow("CR LF") << "/a\r\nb" << QByteArray("path=/a  b") << "/a  b";
    QTest::newRow("lone CR") << "/a\rb" << QByteArray("path=/a b") << "/a b";
    // The break turns into a blank first, and that trailing blank then calls for quotes; quoting
    // before replacing would miss it.
    QTest::newRow("trailing line break") << "/a\n" << QByteArray("path=\"/a \"") << "/a ";
}

void TestSettingsFile::writeThenRead()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, line);
    QFETCH(QString, readBack);

    // No file exists yet, so this write also creates the section.
    writeModulePath(iniFile(), value);
    QCOMPARE(fileContent(iniFile()), "[module]\n" + line + '\n');
    QCOMPARE(readModulePath(iniFile(), fallback), readBack);

    // Over a value already there, among other sections.
    QVERIFY(writeBytes(iniFile(), "[module]\npath=/old\n[other]\nk=v\n"));
    writeModulePath(iniFile(), value);
    // The new line takes the place of the old one, and [other] follows unchanged, even for values
    // holding line breaks or brackets.
    QCOMPARE(fileContent(iniFile()), "[module]\n" + line + "\n[other]\nk=v\n");
    QCOMPARE(readModulePath(iniFile(), fallback), readBack);
}

// The rows state what a write may touch: the bytes of the value, or a key or section that has to
// be added.
void TestSettingsFile::otherContentKept_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("empty file") << QByteArray() << QByteArray("[module]\npath=/new\n");
    // The value alone is exchanged: the spelling of the names, the indent and the two blanks after
    // the equals sign stay.
    QTest::newRow("among sections, comments and blank lines")
        << QByteArray("; Orvisk\n\n[window]\nleft=10\n\n[Module]\n; the folder\n  Path =  old value\n"
                      "other = 1\n\n[python]\nversion=3.11\n")
        << QByteArray("; Orvisk\n\n[window]\nleft=10\n\n[Module]\n; the folder\n  Path =  /new\n"
                      "other = 1\n\n[python]\nversion=3.11\n");
    QTest::newRow("CR LF") << QByteArray("[a]\r\nx=1\r\n\r\n[module]\r\npath=/old\r\n[b]\r\n")
                           << QByteArray("[a]\r\nx=1\r\n\r\n[module]\r\npath=/new\r\n[b]\r\n");
    // The missing final line break is not supplied when a value is merely replaced.
    QTest::newRow("last line without line break")
        << QByteArray("[module]\npath=/old") << QByteArray("[module]\npath=/new");
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF[module]\npath=/old\n")
                                     << QByteArray("\xEF\xBB\xBF[module]\npath=/new\n");
    // These bytes would be lost if the whole file were decoded to text and encoded again.
    QTest::newRow("bytes that are not UTF-8") << QByteArray("[other]\nname=\xFF\xFE \xE9t\xE9\n[module]\npath=/old\n")
                                              << QByteArray("[other]\nname=\xFF\xFE \xE9t\xE9\n[module]\npath=/new\n");
    // The key changed is the one a read would find; the second stays.
    QTest::newRow("first of two keys only")
        << QByteArray("[module]\npath=/a\npath=/b\n") << QByteArray("[module]\npath=/new\npath=/b\n");

    QTest::newRow("section added") << QByteArray("[a]\nx=1\n") << QByteArray("[a]\nx=1\n\n[module]\npath=/new\n");
    // Added lines take over the line ending the file already uses.
    QTest::newRow("section added with CR LF")
        << QByteArray("[a]\r\nx=1\r\n") << QByteArray("[a]\r\nx=1\r\n\r\n[module]\r\npath=/new\r\n");
    // The open line is ended first, then a blank line sets the new section apart.
    QTest::newRow("section added after a line without line break")
        << QByteArray("[a]\nx=1") << QByteArray("[a]\nx=1\n\n[module]\npath=/new\n");
    // The blank line already there serves as the separator, and no second one is added.
    QTest::newRow("section added after a blank line")
        << QByteArray("[a]\nx=1\n\n") << QByteArray("[a]\nx=1\n\n[module]\npath=/new\n");
    // A file holding just the mark counts as empty: the section follows directly, without a blank
    // line.
    QTest::newRow("section added after a byte order mark")
        << QByteArray("\xEF\xBB\xBF") << QByteArray("\xEF\xBB\xBF[module]\npath=/new\n");

    // The key goes after the last line of the section that is neither blank nor a comment, so the
    // comment above [python] stays with its header.
    QTest::newRow("key added before the next section")
        << QByteArray("[module]\nother=1\n\n; python\n[python]\nv=3\n")
        << QByteArray("[module]\nother=1\npath=/new\n\n; python\n[python]\nv=3\n");
    QTest::newRow("key added to a header without line break")
        << QByteArray("[module]") << QByteArray("[module]\npath=/new\n");
    // By the same rule the header is the last such line, so the key lands before the comment.
    QTest::newRow("key added beside a commented-out one")
        << QByteArray("[module]\n;path=/old\n") << QByteArray("[module]\npath=/new\n;path=/old\n");
    QTest::newRow("key added to the first section of the name")
        << QByteArray("[module]\nx=1\n[module]\npath=/old\n")
        << QByteArray("[module]\nx=1\npath=/new\n[module]\npath=/old\n");
}

void TestSettingsFile::otherContentKept()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);

    QVERIFY(writeBytes(iniFile(), before));
    writeModulePath(iniFile(), QStringLiteral("/new"));
    QCOMPARE(fileContent(iniFile()), after);
    QCOMPARE(readModulePath(iniFile(), fallback), QStringLiteral("/new"));
}

void TestSettingsFile::unwritable_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<bool>("withFile");
    QTest::addColumn<QFile::Permissions>("folderPermissions");
    QTest::addColumn<QFile::Permissions>("filePermissions");

    const QFile::Permissions writeOnly = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;

    // The file itself may be written by its owner, yet replacing it needs write permission on the
    // folder.
    QTest::newRow("read-only folder") << "folder/Orvisk.ini" << true << readOnlyFolder << usual;
    QTest::newRow("read-only folder, no file yet") << "folder/Orvisk.ini" << false << readOnlyFolder << usual;
    QTest::newRow("read-only file") << "folder/Orvisk.ini" << true << openFolder
                                    << (QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    // Writing is allowed but reading is not, and without reading the old lines they could not be
    // kept. An error is expected, not a file holding just the new key.
    QTest::newRow("unreadable file") << "folder/Orvisk.ini" << true << openFolder << writeOnly;
    QTest::newRow("missing folder") << "folder/missing/Orvisk.ini" << false << openFolder << usual;
    // The path uses an existing file as if it were a folder.
    QTest::newRow("folder is a file") << "folder/Orvisk.ini/Orvisk.ini" << true << openFolder << usual;
}

void TestSettingsFile::unwritable()
{
    QFETCH(QString, relativePath);
    QFETCH(bool, withFile);
    QFETCH(QFile::Permissions, folderPermissions);
    QFETCH(QFile::Permissions, filePermissions);

    const QString folder = m_dir->filePath(QStringLiteral("folder"));
    const QString existing = folder + QStringLiteral("/Orvisk.ini");
    const QByteArray content = "; kept\n[module]\npath=/old\n";
    QVERIFY(QDir().mkpath(folder));
    if (withFile) {
        QVERIFY(writeBytes(existing, content));
        QVERIFY(QFile::setPermissions(existing, filePermissions));
    }
    // Set after the file is in place, since a read-only folder would refuse its creation.
    QVERIFY(QFile::setPermissions(folder, folderPermissions));
    if (withFile && !filePermissions.testFlag(QFile::WriteOwner) && geteuid() == 0)
        QSKIP("root may replace a read-only file");

    const QString path = m_dir->filePath(relativePath);
    // Stays empty if no Failure is thrown, and the comparison with the expected text then fails.
    QString message;
    {
        // Lives to the end of this block, so it is gone before the permissions are given back
        // below.
        const Unprivileged unprivileged;
        // Tries the forbidden access directly. If it succeeds, permissions have no effect for this
        // user or file system, and the row would prove nothing.
        const bool folderProbe = !folderPermissions.testFlag(QFile::WriteOther)
                                 && QFile(folder + QStringLiteral("/probe")).open(QIODevice::WriteOnly);
        const bool fileProbe =
            withFile && !filePermissions.testFlag(QFile::ReadOther) && QFile(existing).open(QIODevice::ReadOnly);
        if (folderProbe || fileProbe)
            QSKIP("file permissions are not enforced here");
        try {
            writeModulePath(path, QStringLiteral("/new"));
        } catch (const Failure &failure) {
            message = failure.message();
        }
    }

    QCOMPARE(message, path + QStringLiteral(" に書き込めません"));
    // Permissions come back before the checks, which have to list the folder and read the file,
    // even the unreadable one.
    QVERIFY(QFile::setPermissions(folder, openFolder));
    if (withFile)
        QVERIFY(QFile::setPermissions(existing, usual));
    // Neither a temporary file nor a newly made folder may remain after the failed write.
    QCOMPARE(entries(folder), withFile ? QStringList{QStringLiteral("Orvisk.ini")} : QStringList());
    if (withFile)
        QCOMPARE(fileContent(existing), content);
}

void TestSettingsFile::fileReplacedWhole()
{
    // A second name for the old file shows whether it was written in place:
    // a write killed half-way would have left that file half written.
    const QString otherName = m_dir->filePath(QStringLiteral("link.ini"));
    const QByteArray before = "[module]\npath=/old\n";
    QVERIFY(writeBytes(iniFile(), before));
    // A hard link: both names lead to the same file until one of them is given another. link()
    // returns 0 on success.
    QCOMPARE(::link(QFile::encodeName(iniFile()).constData(), QFile::encodeName(otherName).constData()), 0);

    writeModulePath(iniFile(), QStringLiteral("/new"));

    QCOMPARE(fileContent(iniFile()), "[module]\npath=/new\n");
    // The old bytes under the second name show that a new file took over the first name.
    QCOMPARE(fileContent(otherName), before);
    // Nothing else is left in the folder. The sort minds case, so the capital O comes before the
    // small l.
    QCOMPARE(entries(m_dir->path()), (QStringList{QStringLiteral("Orvisk.ini"), QStringLiteral("link.ini")}));
}

void TestSettingsFile::fileNotHeldOpen()
{
    const auto openHandles = [this] {
        // The links in /proc/self/fd hold resolved paths, so the path is resolved too before
        // comparing.
        const QString target = QFileInfo(iniFile()).canonicalFilePath();
        int count = 0;
        // Each entry is a symbolic link named after a descriptor. System also lists those leading
        // to no ordinary file, such as pipes.
        for (const QFileInfo &fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files))
            count += fd.symLinkTarget() == target;
        return count;
    };
    writeModulePath(iniFile(), QStringLiteral("/new"));
    QCOMPARE(openHandles(), 0);
    QCOMPARE(readModulePath(iniFile(), fallback), QStringLiteral("/new"));
    QCOMPARE(openHandles(), 0);
}

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
