/*
 * Answers requests for a picture from a small store guarded by m_mutex, decoding again when the
 * file's stamp or content hash no longer matches. reload() and decodeForScreen() go the same way:
 * stamp and hash the file unlocked, claim a key with takeDecoding(), search the store, and on a
 * miss decode with the mutex free and store the result. settle() then gives the key back and wakes
 * the waiting threads. keptForScreen() goes by the stamp alone and claims no key, so it does not
 * wait for a decode to end.
 */
#include "picture/picturesource.h"

#include <QFile>
#include <QHashFunctions>
#include <QScopeGuard>

#include <algorithm>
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
    // Asked of the open descriptor rather than the path, so what is checked is what is read, even
    // if the path is replaced meanwhile.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    // In pieces through one buffer a thread that stays in the cache, each
    // piece's hash seeding the next: a buffer of the file's size would cost
    // its page faults on every run.
    thread_local std::array<char, size_t(256) * 1024> buffer;
    // An empty file keeps this 0 as its hash, a value distinct from the nullopt of a failed read.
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

namespace {

// Pictures kept for the screen: the one shown and the two beside it; a new
// one takes the place of the one kept longest.
constexpr std::size_t mostKeptForScreen = 3;

} // namespace

PictureSource::PictureSource(Decoder decode) : m_decode(std::move(decode)) {}

PictureSource::Decoder PictureSource::defaultDecoder()
{
    return [](const QString &path, const std::atomic<bool> &stop) { return loadPicture(path, stop); };
}

const std::atomic<bool> &PictureSource::neverStopped()
{
    static const std::atomic<bool> never{false};
    return never;
}

namespace {

QString screenKey(const QString &path, const PictureScreen &screen)
{
    return QStringLiteral("%1\n%2x%3@%4")
        .arg(path)
        .arg(screen.area.width())
        .arg(screen.area.height())
        .arg(screen.ratio);
}

} // namespace

void PictureSource::takeDecoding(std::unique_lock<std::mutex> &lock, const QString &key)
{
    // The wait frees the mutex while it sleeps and holds it again on return, so no other thread
    // can claim the key before push_back.
    m_settled.wait(lock, [&] { return std::find(m_decoding.begin(), m_decoding.end(), key) == m_decoding.end(); });
    m_decoding.push_back(key);
}

void PictureSource::settle(const QString &key)
{
    {
        const std::lock_guard lock(m_mutex);
        // The key must be present, since erasing end() is undefined: one settle() for each
        // takeDecoding().
        m_decoding.erase(std::find(m_decoding.begin(), m_decoding.end(), key));
    }
    // All are woken because the waiters share one condition but wait for different keys; waking
    // one might reach a thread whose key is still taken.
    m_settled.notify_all();
}

Picture PictureSource::reload(const QString &path, const std::atomic<bool> &stop)
{
    // Taken before decoding: a change while the file is read makes the next
    // reload decode it again rather than keep a half-old picture.
    const std::optional<FileStamp> stamp = FileStamp::of(path);
    const std::optional<quint64> hash = stamp ? contentHash(path) : std::nullopt;
    {
        std::unique_lock lock(m_mutex);
        takeDecoding(lock, path);
        // Searched after the wait, so a thread that waited finds what the other one just kept,
        // provided both saw the same stamp and hash.
        if (m_whole && m_whole->sameFile(path, stamp, hash)) {
            Picture kept = m_whole->picture;
            lock.unlock();
            settle(path);
            return kept;
        }
    }
    // Made before the lock below, so it runs after that lock is released; settle() locks the mutex
    // itself and would deadlock otherwise. It also gives the key back when the decoder throws.
    const auto settling = qScopeGuard([&] { settle(path); });
    Picture picture = m_decode(path, stop);
    const std::lock_guard lock(m_mutex);
    // Without a stamp or a hash the picture is still stored, but sameFile() refuses it, so the
    // next request decodes again.
    m_whole = KeptWhole{{path, stamp, hash}, picture};
    return picture;
}

DecodedPicture PictureSource::decodeForScreen(const QString &path, const PictureScreen &screen,
                                              const std::atomic<bool> &stop)
{
    const std::optional<FileStamp> stamp = FileStamp::of(path);
    const std::optional<quint64> hash = stamp ? contentHash(path) : std::nullopt;
    const QString key = screenKey(path, screen);
    {
        std::unique_lock lock(m_mutex);
        takeDecoding(lock, key);
        std::optional<DecodedPicture> kept;
        for (const KeptForScreen &forScreen : m_forScreen) {
            if (forScreen.screen == screen && forScreen.sameFile(path, stamp, hash))
                kept = forScreen.decoded;
        }
        // Shown whole where it was decoded whole anyway.
        if (!kept && m_whole && m_whole->sameFile(path, stamp, hash))
            kept = DecodedPicture{m_whole->picture, m_whole->picture.image.size()};
        if (kept) {
            lock.unlock();
            settle(key);
            return *kept;
        }
    }
    const auto settling = qScopeGuard([&] { settle(key); });
    std::optional<DecodedPicture> decoded = loadReducedPicture(path, screen, stop);
    if (!decoded) {
        Picture picture = m_decode(path, stop);
        // Released at the end of this block, before keepForScreen() takes the same mutex.
        const std::lock_guard lock(m_mutex);
        m_whole = KeptWhole{{path, stamp, hash}, picture};
        const QSize size = picture.image.size();
        decoded = DecodedPicture{std::move(picture), size};
    }
    keepForScreen(KeptForScreen{{path, stamp, hash}, screen, *decoded});
    return *decoded;
}

void PictureSource::keepForScreen(KeptForScreen kept)
{
    const std::lock_guard lock(m_mutex);
    // An earlier decode of the same path and screen goes first, so replacing it does not push out
    // another: with A, B, C kept for one screen, a new B leaves A, C, B, while D leaves B, C, D.
    std::erase_if(m_forScreen, [&kept](const KeptForScreen &other) {
        return other.path == kept.path && other.screen == kept.screen;
    });
    if (m_forScreen.size() >= mostKeptForScreen)
        m_forScreen.erase(m_forScreen.begin());
    m_forScreen.push_back(std::move(kept));
}

std::optional<DecodedPicture> PictureSource::keptForScreen(const QString &path, const PictureScreen &screen) const
{
    const std::optional<FileStamp> stamp = FileStamp::of(path);
    const std::lock_guard lock(m_mutex);
    for (const KeptForScreen &kept : m_forScreen) {
        // Two empty stamps compare equal, so kept.stamp is tested too; otherwise a file that
        // cannot be examined would match an entry stored without a stamp.
        if (kept.path == path && kept.screen == screen && kept.stamp && kept.stamp == stamp)
            return kept.decoded;
    }
    return std::nullopt;
}

void PictureSource::keepOnly(const QString &shown, const QStringList &beside)
{
    // Locals are destroyed in reverse order, so these two must stay declared before the lock.
    std::vector<KeptForScreen> dropped; // freed outside the lock
    std::optional<KeptWhole> droppedWhole;
    const std::lock_guard lock(m_mutex);
    for (auto kept = m_forScreen.begin(); kept != m_forScreen.end();) {
        if (kept->path != shown && !beside.contains(kept->path)) {
            dropped.push_back(std::move(*kept));
            kept = m_forScreen.erase(kept);
        } else {
            ++kept;
        }
    }
    if (m_whole && m_whole->path != shown)
        droppedWhole = std::exchange(m_whole, std::nullopt);
}

qsizetype PictureSource::keptForScreenCount() const
{
    const std::lock_guard lock(m_mutex);
    return qsizetype(m_forScreen.size());
}
