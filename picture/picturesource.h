#pragma once

#include "picture/picture.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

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

// The pictures as their files decoded them, kept while the files are
// unchanged, for every thread that needs them: the whole picture of the one
// shown (which a run reloads and draws on, and the picture area zooms into),
// and each picture decoded for the screen (whole, or reduced as
// loadReducedPicture decodes it) of the one shown and those decoded ahead of
// a step to them. A run on an unchanged file starts from the kept picture
// instead of decoding the file again: a phone photo takes 30 to 45 ms to
// decode, its boxes a few.
//
// Unchanged means the same stamp and the same bytes. A file system that
// stores times to the second or coarser (FAT and exFAT on memory cards, ext4
// with small inodes, some network shares) leaves a rewrite of the same size
// within the same tick with the same stamp, so the bytes are compared too,
// by a hash taken before decoding: reading and hashing a file costs a
// fraction of decoding it.
//
// Every call may come from any thread; decoding happens outside the lock.
class PictureSource
{
public:
    // The whole picture of a path. Throws Failure; fails once `stop` is true.
    using Decoder = std::function<Picture(const QString &path, const std::atomic<bool> &stop)>;

    explicit PictureSource(Decoder decode = defaultDecoder());

    // The whole picture of `path` as its file holds it now: the kept one when
    // the file is the same and unchanged since it was decoded, else decoded
    // afresh and kept in its place. Throws Failure; what was kept stays then.
    Picture reload(const QString &path, const std::atomic<bool> &stop = neverStopped());

    // `path` as `screen` shows it, as its file holds it now: a kept decode
    // for that screen or the kept whole picture when the file is unchanged,
    // else decoded afresh: reduced where loadReducedPicture can, else whole
    // (and kept as reload() keeps it). Kept for the screen either way. Throws
    // Failure.
    DecodedPicture decodeForScreen(const QString &path, const PictureScreen &screen,
                                   const std::atomic<bool> &stop = neverStopped());

    // The decode kept for `screen` of `path` while its stamp is unchanged,
    // without reading the file: what a step shows at once.
    std::optional<DecodedPicture> keptForScreen(const QString &path, const PictureScreen &screen) const;

    // Keeps the decodes for the screen of `shown` and `beside` alone, and
    // the whole picture only when it is `shown`'s.
    void keepOnly(const QString &shown, const QStringList &beside);

    // How many pictures are kept for the screen (for tests and benchmarks).
    qsizetype keptForScreenCount() const;

    static Decoder defaultDecoder();
    static const std::atomic<bool> &neverStopped();

private:
    struct Kept
    {
        QString path;
        std::optional<FileStamp> stamp;
        std::optional<quint64> hash;
        bool sameFile(const QString &otherPath, const std::optional<FileStamp> &otherStamp,
                      const std::optional<quint64> &otherHash) const
        {
            return stamp && path == otherPath && stamp == otherStamp && hash && hash == otherHash;
        }
    };
    struct KeptWhole : Kept
    {
        Picture picture;
    };
    struct KeptForScreen : Kept
    {
        PictureScreen screen;
        DecodedPicture decoded;
    };
    void keepForScreen(KeptForScreen kept);
    // While another thread decodes what `key` names, waits for it to end:
    // what it keeps then serves both. Returns once none does, with the key
    // taken; settle() gives it back.
    void takeDecoding(std::unique_lock<std::mutex> &lock, const QString &key);
    void settle(const QString &key);

    Decoder m_decode;
    mutable std::mutex m_mutex;
    std::optional<KeptWhole> m_whole;
    std::vector<KeptForScreen> m_forScreen; // oldest first
    std::vector<QString> m_decoding;        // what is being decoded: a path, or a path and a screen
    std::condition_variable m_settled;
};
