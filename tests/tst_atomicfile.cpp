// Writing a file whole or not at all: every failure names the file and why,
// and leaves the folder as it was, with no temporary file and the older file
// untouched; a file that is replaced keeps what it was (its mode, a link).

#include "common/atomicfile.h"
#include "filecontent.h"
#include "filesizelimit.h"
#include "fixturefolder.h"
#include "unprivileged.h"

#include <QDir>
#include <QDirIterator>
#include <QScopeGuard>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The system's text for an errno value, built as the expected message needs it and not spelled
// out, since it depends on the C library and locale.
QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// One level only. Hidden and system entries are included so that a leftover temporary file or a
// dangling link shows up.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Every name under `folder`, hidden ones included, from it.
QStringList tree(const QString &folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(folder).relativeFilePath(it.next());
    // QDirIterator promises no order, and two listings are compared as lists.
    names.sort();
    return names;
}

// A file system of 64 KiB mounted on `folder` while this lives; only where
// the process may mount one (root).
class SmallFileSystem
{
public:
    explicit SmallFileSystem(const QString &folder) : m_folder(QFile::encodeName(folder))
    {
        // A refused mount is only remembered; the caller asks mounted() and skips its test.
        m_mounted = ::mount("tmpfs", m_folder.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") == 0;
    }
    ~SmallFileSystem()
    {
        // Without the check, a refused mount would lead to unmounting something this object never
        // mounted. MNT_DETACH lets go even while the file system is busy.
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    // A copy would unmount the same folder a second time.
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    bool mounted() const { return m_mounted; }

private:
    QByteArray m_folder;
    bool m_mounted = false;
};

const QByteArray older = "older content\n";
// More than the small file system and the size limit take.
const QByteArray large(qsizetype(256) * 1024, 'n');

// Gives the message of a FileWriteFailure, or an empty string when the write succeeds, so an
// unexpected success fails the comparison. Other exceptions pass through and fail the test.
QString failureOf(const QString &path, const QByteArray &bytes)
{
    try {
        writeFileAtomically(path, bytes, QStringLiteral("結果"));
    } catch (const FileWriteFailure &failure) {
        return failure.message();
    }
    return QString();
}

// Keeps the permission bits with set-id and sticky, and drops the file type. If stat fails, the
// zeroed structure gives 0.
mode_t modeOf(const QString &path)
{
    struct stat status = {};
    ::stat(QFile::encodeName(path).constData(), &status);
    return status.st_mode & 07777;
}

} // namespace

class TestAtomicFile : public QObject
{
    Q_OBJECT

private slots:
    // The place is both the name made inside the fixture folder and the key that picks the setup
    // branch; the error is the errno whose text must end the message.
    void failureLeavesNothing_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<int>("error");
        QTest::newRow("read-only folder") << "read-only" << EACCES;
        QTest::newRow("full disk") << "full" << ENOSPC;
        QTest::newRow("file too large for the process") << "limited" << EFBIG;
        QTest::newRow("folder where the file should be") << "folder" << EISDIR;
        QTest::newRow("file where its folder should be") << "notes.txt" << ENOTDIR;
        QTest::newRow("missing folder") << "missing" << ENOENT;
    }

    // Each branch prepares one obstacle, then the names in the folder are recorded, the write is
    // tried and the names and the older content are compared.
    void failureLeavesNothing()
    {
        QFETCH(QString, place);
        QFETCH(int, error);
        FixtureFolder folder;
        // Open to nobody, as a user's own folder is to its user.
        QVERIFY(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                         | QFile::ReadOther | QFile::ExeOther));
        const QString inside = folder.filePath(place);
        // Declared after the fixture folder, so it runs before the folder is removed; a folder
        // without write permission could not be emptied.
        const auto restore =
            qScopeGuard([&] { QFile::setPermissions(inside, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); });
        QString path = inside + QStringLiteral("/result.json");
        // Differs from the older content, so a file that was overwritten after all is noticed.
        QByteArray bytes = older + "newer\n";
        std::unique_ptr<Unprivileged> unprivileged;
        // Also declared after the fixture folder: on an early return too, the file system is
        // unmounted before the folder is removed.
        std::unique_ptr<SmallFileSystem> small;
        std::unique_ptr<FileSizeLimit> limit;
        if (place == u"read-only") {
            QVERIFY(QDir(folder.path()).mkdir(place));
            folder.write(place + QStringLiteral("/result.json"), older);
            QVERIFY(
                QFile::setPermissions(inside, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
            // Root is not held back by mode bits, so they count only once its rights are given up,
            // and the setup above has to be finished by then.
            unprivileged = std::make_unique<Unprivileged>();
        } else if (place == u"full") {
            QVERIFY(QDir(folder.path()).mkdir(place));
            // Mounted before the older file is written, since the mount would hide what already
            // lies in the folder.
            small = std::make_unique<SmallFileSystem>(inside);
            if (!small->mounted())
                QSKIP("mounting a small file system takes root");
            folder.write(place + QStringLiteral("/result.json"), older);
            bytes = large;
        } else if (place == u"limited") {
            QVERIFY(QDir(folder.path()).mkdir(place));
            folder.write(place + QStringLiteral("/result.json"), older);
            bytes = large;
            // The limit is 65,536 bytes and the content 262,144, so the write breaks off partway.
            limit = std::make_unique<FileSizeLimit>(64 * 1024);
        } else if (place == u"folder") {
            // The target is the folder itself, with a file inside that must survive.
            path = inside;
            QVERIFY(QDir(folder.path()).mkdir(place));
            folder.write(place + QStringLiteral("/kept.txt"), older);
        } else if (place == u"notes.txt") {
            folder.write(place, older);
        }
        // Taken after the setup and before the attempt, so a difference can only come from the
        // write.
        const QStringList before = tree(folder.path());

        const QString message = failureOf(path, bytes);
        // Limit and lost rights end here, before the checks read the folder and print; the small
        // file system stays mounted because its content is still compared.
        limit.reset();
        unprivileged.reset();

        QCOMPARE(message, QStringLiteral("結果ファイル %1 を保存できません (%2)").arg(path, reason(error)));
        QCOMPARE(tree(folder.path()), before);
        // The listing compared names only, so the content is checked as well. For the missing
        // folder there is none.
        if (place == u"folder")
            QCOMPARE(entries(path), QStringList{QStringLiteral("kept.txt")});
        else if (place == u"notes.txt")
            QCOMPARE(fileContent(inside), older);
        else if (place != u"missing")
            QCOMPARE(fileContent(path), older);
    }

    // The replaced file keeps its mode; a new one gets the umask's.
    void modeKept()
    {
        FixtureFolder folder;
        const QString kept = folder.write(QStringLiteral("Orvisk.ini"), older);
        // A mode that the usual umask 022 would not give a new file (0644), so a replacement with
        // a default mode is noticed.
        QVERIFY(::chmod(QFile::encodeName(kept).constData(), 0640) == 0);
        writeFileAtomically(kept, "[module]\n", QStringLiteral("設定"));
        QCOMPARE(fileContent(kept), QByteArray("[module]\n"));
        QCOMPARE(modeOf(kept), mode_t(0640));

        // The umask belongs to the whole process: fixed here so that 0666 without 022 gives 0644,
        // and put back before a comparison can return.
        const mode_t mask = ::umask(022);
        const QString fresh = folder.filePath(QStringLiteral("result.csv"));
        writeFileAtomically(fresh, "a,b\r\n", QStringLiteral("結果"));
        ::umask(mask);
        QCOMPARE(modeOf(fresh), mode_t(0644));
        QCOMPARE(entries(folder.path()), (QStringList{QStringLiteral("Orvisk.ini"), QStringLiteral("result.csv")}));
    }

    // Written through a link, which stays a link to the new content.
    void linkFollowed()
    {
        FixtureFolder folder;
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("dotfiles")));
        const QString real = folder.write(QStringLiteral("dotfiles/Orvisk.ini"), older);
        const QString link = folder.filePath(QStringLiteral("Orvisk.ini"));
        // The relative target is resolved from the link's own folder, not from the working
        // directory.
        QVERIFY(QFile::link(QStringLiteral("dotfiles/Orvisk.ini"), link));
        writeFileAtomically(link, "[module]\n", QStringLiteral("設定"));
        // Renaming a new file over the link would have left a regular file here.
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(fileContent(real), QByteArray("[module]\n"));
        // The folder of the real file must hold no temporary file either.
        QCOMPARE(entries(folder.filePath(QStringLiteral("dotfiles"))), QStringList{QStringLiteral("Orvisk.ini")});
    }
};

QTEST_GUILESS_MAIN(TestAtomicFile)

#include "tst_atomicfile.moc"
