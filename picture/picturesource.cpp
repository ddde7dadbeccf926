#include "picture/picturesource.h"

#include <QFile>
#include <QHashFunctions>
#include <QScopeGuard>

#include <array>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<FileStamp> FileStamp::of(const QString &path)
{
    struct stat status
    {
    };
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return FileStamp{quint64(status.st_dev), quint64(status.st_ino), qint64(status.st_size),
                     qint64(status.st_mtim.tv_sec), qint64(status.st_mtim.tv_nsec)};
}

std::optional<quint64> contentHash(const QString &path)
{
    // Without blocking, and regular files only: opening a named pipe waits
    // for a writer, and a device may never end.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    const auto closing = qScopeGuard([descriptor] { ::close(descriptor); });
    struct stat status
    {
    };
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    // In pieces through one buffer that stays in the cache, each piece's hash
    // seeding the next: a buffer of the file's size would cost its page
    // faults on every run.
    static std::array<char, size_t(256) * 1024> buffer;
    size_t hash = 0;
    for (;;) {
        const ssize_t read = ::read(descriptor, buffer.data(), buffer.size());
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return std::nullopt;
        if (read == 0)
            return quint64(hash);
        hash = qHashBits(buffer.data(), size_t(read), hash);
    }
}

PictureSource::PictureSource(Decoder decode) : m_decode(std::move(decode)) {}

Picture PictureSource::load(const QString &path)
{
    // Taken before decoding: a change while the file is read makes the next
    // reload decode it again rather than keep a half-old picture.
    const std::optional<FileStamp> stamp = FileStamp::of(path);
    return decode(path, stamp, stamp ? contentHash(path) : std::nullopt);
}

Picture PictureSource::reload(const QString &path)
{
    const std::optional<FileStamp> stamp = FileStamp::of(path);
    const std::optional<quint64> hash = stamp ? contentHash(path) : std::nullopt;
    if (m_stamp && path == m_path && stamp == m_stamp && hash && hash == m_hash)
        return m_picture;
    return decode(path, stamp, hash);
}

Picture PictureSource::decode(const QString &path, std::optional<FileStamp> stamp, std::optional<quint64> hash)
{
    Picture picture = m_decode(path);
    m_path = path;
    m_stamp = stamp;
    m_hash = hash;
    m_picture = picture;
    return picture;
}
