#include "common/atomicfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The temporary file until it has become the target: closed and removed on
// every way out that does not rename it.
class TemporaryFile
{
public:
    TemporaryFile() = default;
    ~TemporaryFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_name.isEmpty())
            ::unlink(m_name.constData());
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    // Creates a new file of a name no other has in `folder`: 0 on success,
    // else the error.
    int create(const QString &folder, mode_t mode)
    {
        static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        for (int attempt = 0; attempt < 100; ++attempt) {
            QString name = QStringLiteral(".orvisk-");
            for (int k = 0; k < 6; ++k)
                name += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))]);
            const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fd >= 0) {
                m_fd = fd;
                m_name = path;
                return 0;
            }
            if (errno != EEXIST)
                return errno;
        }
        return EEXIST;
    }

    int fd() const { return m_fd; }
    const QByteArray &name() const { return m_name; }

    // 0, or the error of the last write the system could not keep (NFS
    // reports it here).
    int close()
    {
        const int result = ::close(std::exchange(m_fd, -1));
        return result == 0 ? 0 : errno;
    }

    // It is the target now: nothing to remove.
    void renamed() { m_name.clear(); }

private:
    int m_fd = -1;
    QByteArray m_name;
};

// The file a link leads to, through every link on the way; `path` when it is
// none. Empty when the links go round.
QString linkTarget(const QString &path)
{
    QFileInfo info(path);
    for (int depth = 0; info.isSymLink(); ++depth) {
        if (depth == 40)
            return {};
        info.setFile(info.symLinkTarget());
    }
    return info.filePath();
}

} // namespace

FileWriteFailure::FileWriteFailure(const QString &kind, const QString &path, const QString &reason)
    : Failure(QStringLiteral("%1ファイル %2 を保存できません (%3)").arg(kind, QDir::toNativeSeparators(path), reason)),
      m_path(path), m_reason(reason)
{
}

void writeFileAtomically(const QString &path, QByteArrayView bytes, const QString &kind)
{
    const auto failed = [&](int error) {
        return FileWriteFailure(kind, path, QString::fromStdString(std::generic_category().message(error)));
    };

    // Written through a link as an editor does: the link stays a link.
    const QString target = linkTarget(path);
    if (target.isEmpty())
        throw failed(ELOOP);
    const QByteArray targetName = QFile::encodeName(target);
    struct stat existing = {};
    const bool exists = ::stat(targetName.constData(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        throw failed(EISDIR);
    // The rename would replace it all the same: a file the user may not
    // write is not replaced behind their back.
    if (exists && ::access(targetName.constData(), W_OK) != 0)
        throw failed(errno);

    TemporaryFile file;
    if (const int error = file.create(QFileInfo(target).absolutePath(), exists ? 0600 : 0666))
        throw failed(error);
    if (exists && ::fchmod(file.fd(), existing.st_mode & 07777) != 0)
        throw failed(errno);
    // A full disk first takes what fits; the write after that says why not.
    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t step = ::write(file.fd(), bytes.data() + written, size_t(bytes.size() - written));
        if (step < 0 && errno == EINTR)
            continue;
        if (step < 0)
            throw failed(errno);
        if (step == 0)
            throw failed(ENOSPC);
        written += step;
    }
    if (::fsync(file.fd()) != 0)
        throw failed(errno);
    if (const int error = file.close())
        throw failed(error);
    if (::rename(file.name().constData(), targetName.constData()) != 0)
        throw failed(errno);
    file.renamed();

    // The new name made lasting too. The file is whole by now whatever
    // happens to this: a folder that cannot be synced is no failure of it.
    const int folder =
        ::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}
