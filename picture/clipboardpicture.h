#pragma once

#include <QImage>
#include <QMimeData>

#include <memory>

// A picture for the clipboard as the bytes of a PNG file, encoded once, beside
// the window, as soon as it is made (encodeFastPng, on every processor). Qt's
// own image data encodes the whole picture afresh on the user-interface thread
// for every paste and for every format a clipboard manager saves: seconds for
// a large photograph, during which the window stands still. A paste here
// hands out the bytes; one that comes before they are ready waits for the
// rest of the one encoding, and at the program's end, when a clipboard
// manager takes what it leaves, half a second at most. Dropped before it
// ends, the encoding stops at its next strip.
class ClipboardPicture : public QMimeData
{
    Q_OBJECT

public:
    explicit ClipboardPicture(const QImage &picture);
    ~ClipboardPicture() override;

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;

    // The PNG file's bytes, waiting for them when they are not ready yet.
    QByteArray png() const;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    struct Encoding;
    QImage m_picture;
    std::unique_ptr<Encoding> m_encoding;
};
