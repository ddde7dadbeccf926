/*
 * Encodes a picture to PNG on a thread started by the constructor and serves the bytes to whoever
 * asks for the clipboard's data. The thread fulfils a promise; png() waits on its shared future,
 * and retrieveData() goes through png() for PNG requests. The destructor stops and joins the
 * thread.
 */
#include "picture/clipboardpicture.h"

#include "picture/fastpng.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

const QString pngType = QStringLiteral("image/png");
// What QClipboard::image() asks for, in this process only.
const QString qtImageType = QStringLiteral("application/x-qt-image");

// What the program's end waits for bytes not ready yet, when a clipboard
// manager takes over what the program leaves on the clipboard.
constexpr std::chrono::milliseconds closingWait{500};

} // namespace

struct ClipboardPicture::Encoding
{
    std::atomic<bool> stop{false};
    std::shared_future<QByteArray> bytes;
    std::thread thread;
};

ClipboardPicture::ClipboardPicture(const QImage &picture) : m_picture(picture), m_encoding(std::make_unique<Encoding>())
{
    std::promise<QByteArray> promise;
    // Shared, because each paste calls get() again and a plain future allows it once.
    m_encoding->bytes = promise.get_future().share();
    // The thread refers to the flag inside Encoding, so Encoding must outlive it; the join in the
    // destructor ensures that.
    m_encoding->thread = std::thread([picture, &stop = m_encoding->stop, promise = std::move(promise)]() mutable {
        promise.set_value(encodeFastPng(picture, stop, QThread::idealThreadCount()));
    });
}

ClipboardPicture::~ClipboardPicture()
{
    // Set before the join, which would otherwise wait for the whole encoding.
    m_encoding->stop = true;
    m_encoding->thread.join();
}

QStringList ClipboardPicture::formats() const
{
    return {pngType};
}

bool ClipboardPicture::hasFormat(const QString &mimeType) const
{
    return mimeType == pngType;
}

QByteArray ClipboardPicture::png() const
{
    if (QCoreApplication::closingDown() && m_encoding->bytes.wait_for(closingWait) != std::future_status::ready)
        return {};
    return m_encoding->bytes.get();
}

QVariant ClipboardPicture::retrieveData(const QString &mimeType, QMetaType type) const
{
    if (mimeType == pngType)
        return png();
    // Answered with the picture itself, without waiting for the PNG, though formats() does not
    // list this type.
    if (mimeType == qtImageType && type.id() == QMetaType::QImage)
        return m_picture;
    return QMimeData::retrieveData(mimeType, type);
}
