#include "picturesource.h"

#include <QFile>
#include <QHashFunctions>

#include <array>

#include <sys/stat.h>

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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    // In pieces through one buffer that stays in the cache, each piece's hash
    // seeding the next: a buffer of the file's size would cost its page
    // faults on every run.
    static std::array<char, 256 * 1024> buffer;
    size_t hash = 0;
    for (;;) {
        const qint64 read = file.read(buffer.data(), qint64(buffer.size()));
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
    std::optional<FileStamp> stamp = FileStamp::of(path);
    return decode(path, stamp, stamp ? contentHash(path) : std::nullopt);
}

Picture PictureSource::reload(const QString &path)
{
    if (!m_stamp || path != m_path || FileStamp::of(path) != m_stamp)
        return load(path);
    std::optional<quint64> hash = contentHash(path);
    if (hash && hash == m_hash)
        return m_picture;
    return decode(path, m_stamp, hash);
}

Picture PictureSource::decode(const QString &path, std::optional<FileStamp> stamp, std::optional<quint64> hash)
{
    Picture picture = m_decode(path);
    m_path = path;
    m_stamp = std::move(stamp);
    m_hash = hash;
    m_picture = picture;
    return picture;
}
