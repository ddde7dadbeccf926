#include "application.h"

#include "failure.h"
#include "prompts.h"
#include "version.h"

#include <QFileInfo>

#include <malloc.h>

QString applicationTitle(const QString &executablePath)
{
    const QString name = QFileInfo(executablePath).fileName().section(u'.', 0, 0);
    return name.left(1) + name.mid(1).toLower();
}

QString withFullStop(const QString &message)
{
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

void showDefaultErrorBox(Prompts &prompts, const QString &title, const QString &message)
{
    prompts.showBox({title, withFullStop(message), Prompts::Icon::Error});
}

namespace {

// A phone photo is 48 MB of pixels, and every run and every new picture
// allocates rasters of that size: the decode, the copy drawn on, the reduced
// copy shown. glibc maps each block above 32 MB afresh and returns it at
// once, so every one is paid again in page faults: 200 ms for 48 MB on a
// virtual machine where a fault costs 16 us (measured), against 4 ms for the
// copy itself. Blocks up to 256 MB are therefore taken from the heap, and
// freed ones are kept there for the next picture.
void keepPictureSizedBlocks()
{
    constexpr int largest = 256 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, largest);
    mallopt(M_TRIM_THRESHOLD, largest);
}

} // namespace

OrviskApplication::OrviskApplication(int &argc, char **argv)
    : QApplication(argc, argv), m_title(applicationTitle(applicationFilePath()))
{
    keepPictureSizedBlocks();
    setApplicationName(QString::fromLatin1(version::productName));
    setApplicationVersion(QString::fromLatin1(version::fileVersion));
    setDesktopFileName(QStringLiteral("orvisk"));
    // The menu belongs to the window, above its client area, also on desktops
    // that would move it into a global menu bar.
    setAttribute(Qt::AA_DontUseNativeMenuBar);
}

bool OrviskApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &failure) {
        if (m_prompts)
            showDefaultErrorBox(*m_prompts, m_title, messageOf(failure));
        else
            qCritical("%s", qPrintable(messageOf(failure)));
        return false;
    }
}
