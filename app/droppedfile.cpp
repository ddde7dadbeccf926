/*
 * Decides whether a drop carries exactly one file of this computer and passes that file on.
 * takeDroppedFile() asks the QMimeData overload, which fetches the URI list and the host name for
 * the overload that parses; an empty optional at any step leaves the event unaccepted.
 */
#include "app/droppedfile.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QList>
#include <QMetaObject>
#include <QMimeData>
#include <QSysInfo>
#include <QUrl>

namespace {

const QString uriListType = QStringLiteral("text/uri-list");

bool namesThisMachine(const QString &host, const QString &hostName)
{
    return host.isEmpty() || host.compare(QLatin1StringView("localhost"), Qt::CaseInsensitive) == 0
           || host == QLatin1StringView("127.0.0.1") || host == QLatin1StringView("::1")
           || (!hostName.isEmpty() && host.compare(hostName, Qt::CaseInsensitive) == 0);
}

} // namespace

std::optional<QString> droppedFile(const QByteArray &uriList, const QString &hostName)
{
    QList<QUrl> urls;
    for (const QByteArray &line : uriList.split('\n')) {
        const QByteArray uri = line.trimmed();
        // trimmed() has already removed the '\r' of a CRLF ending, and the blank piece after the
        // last line feed is dropped here. A malformed URI still counts, so beside a good one it
        // makes two and the drop is refused.
        if (!uri.isEmpty() && !uri.startsWith('#'))
            urls << QUrl::fromEncoded(uri, QUrl::StrictMode);
    }
    if (urls.size() != 1)
        return std::nullopt;
    const QUrl url = urls.constFirst();
    if (!url.isValid() || url.scheme().compare(QLatin1StringView("file"), Qt::CaseInsensitive) != 0
        || !namesThisMachine(url.host(), hostName))
        return std::nullopt;
    // Taken without its host, which Qt would otherwise keep as a "//host" share.
    const QString path = url.path(QUrl::FullyDecoded);
    // isDir() is false for a path that does not exist, so a missing file passes.
    if (!path.startsWith(u'/') || QFileInfo(path).isDir())
        return std::nullopt;
    return path;
}

std::optional<QString> droppedFile(const QMimeData *data)
{
    if (!data || !data->hasFormat(uriListType))
        return std::nullopt;
    return droppedFile(data->data(uriListType), QSysInfo::machineHostName());
}

void takeDroppedFile(QDropEvent *event, QObject *context, const std::function<void(const QString &file)> &take)
{
    const std::optional<QString> path = droppedFile(event->mimeData());
    if (!path)
        return;
    event->acceptProposedAction();
    // The path is copied into the call, which runs after the event is gone.
    QMetaObject::invokeMethod(
        context, [take, file = *path] { take(file); }, Qt::QueuedConnection);
}
