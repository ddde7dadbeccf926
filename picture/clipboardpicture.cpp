#include "picture/clipboardpicture.h"

#include <QBuffer>
#include <QImageWriter>

#include <atomic>
#include <future>
#include <thread>

namespace {

const QString pngType = QStringLiteral("image/png");
// What QClipboard::image() asks for, in this process only.
const QString qtImageType = QStringLiteral("application/x-qt-image");

// zlib's fastest level: the bytes are ready sooner, for a file a little
// larger than Qt's default would make.
constexpr int fastPngQuality = 80;

// A buffer that refuses further writes once told to stop, which ends the
// PNG writer's work at its next row.
class StoppableBuffer : public QBuffer
{
public:
    explicit StoppableBuffer(const std::atomic<bool> &stop) : m_stop(stop) {}

protected:
    qint64 writeData(const char *data, qint64 length) override
    {
        return m_stop.load(std::memory_order_relaxed) ? -1 : QBuffer::writeData(data, length);
    }

private:
    const std::atomic<bool> &m_stop;
};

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
    m_encoding->bytes = promise.get_future().share();
    m_encoding->thread = std::thread([picture, &stop = m_encoding->stop, promise = std::move(promise)]() mutable {
        StoppableBuffer buffer(stop);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        writer.setQuality(fastPngQuality);
        promise.set_value(writer.write(picture) ? buffer.data() : QByteArray());
    });
}

ClipboardPicture::~ClipboardPicture()
{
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
    return m_encoding->bytes.get();
}

QVariant ClipboardPicture::retrieveData(const QString &mimeType, QMetaType type) const
{
    if (mimeType == pngType)
        return png();
    if (mimeType == qtImageType && type.id() == QMetaType::QImage)
        return m_picture;
    return QMimeData::retrieveData(mimeType, type);
}
