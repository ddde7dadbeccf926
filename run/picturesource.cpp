#include "picturesource.h"

#include <QFile>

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

PictureSource::PictureSource(Decoder decode) : m_decode(std::move(decode)) {}

Picture PictureSource::load(const QString &path)
{
    // Taken before decoding: a change while the file is read makes the next
    // reload decode it again rather than keep a half-old picture.
    std::optional<FileStamp> stamp = FileStamp::of(path);
    Picture picture = m_decode(path);
    m_path = path;
    m_stamp = std::move(stamp);
    m_picture = picture;
    return picture;
}

Picture PictureSource::reload(const QString &path)
{
    if (m_stamp && path == m_path && FileStamp::of(path) == m_stamp)
        return m_picture;
    return load(path);
}
