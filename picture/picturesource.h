#pragma once

#include "picture/picture.h"

#include <QString>

#include <functional>
#include <optional>

// What identifies one state of a file: the file itself (device and inode),
// its size and its modification time to the nanosecond.
struct FileStamp
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedSeconds = 0;
    qint64 modifiedNanoseconds = 0;

    // Empty when `path` names nothing that can be examined.
    static std::optional<FileStamp> of(const QString &path);
    friend bool operator==(const FileStamp &, const FileStamp &) = default;
};

// A hash of the bytes of the file at `path`; empty when it cannot be read.
std::optional<quint64> contentHash(const QString &path);

// The picture as its file decoded it, kept beside what the picture area shows
// (which a run draws on), so that a run on an unchanged file starts from it
// instead of decoding the file again: a phone photo takes 30 to 45 ms to
// decode, its boxes a few. Keeps one decoded picture at most.
//
// Unchanged means the same stamp and the same bytes. A file system that
// stores times to the second or coarser (FAT and exFAT on memory cards, ext4
// with small inodes, some network shares) leaves a rewrite of the same size
// within the same tick with the same stamp, so the bytes are compared too,
// by a hash taken before decoding: reading and hashing a file costs a
// fraction of decoding it.
class PictureSource
{
public:
    using Decoder = std::function<Picture(const QString &path)>;

    explicit PictureSource(Decoder decode = loadPicture);

    // Decodes `path` and keeps the result. Throws Failure; what was kept
    // before stays then.
    Picture load(const QString &path);

    // The picture of `path` as its file holds it now: the kept one when the
    // file is the same and unchanged since it was decoded, else decoded
    // afresh (and kept). Throws Failure as load() does.
    Picture reload(const QString &path);

private:
    Picture decode(const QString &path, std::optional<FileStamp> stamp, std::optional<quint64> hash);

    Decoder m_decode;
    QString m_path;
    std::optional<FileStamp> m_stamp;
    std::optional<quint64> m_hash;
    Picture m_picture;
};
