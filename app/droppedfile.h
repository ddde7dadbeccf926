#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class QDropEvent;
class QMimeData;
class QObject;

// The one local file a drag brings, read from its text/uri-list (RFC 2483:
// one URI a line, lines that start with '#' are comments); nothing when it
// brings none, several, a folder, or anything that is not a file of this
// machine. A file:// URL that names this machine (localhost, 127.0.0.1 or
// `hostName`) is a local file, as file managers and terminals mean it; one
// that names another host is not.
std::optional<QString> droppedFile(const QByteArray &uriList, const QString &hostName);

// The same for what a drag carries, with this machine's host name.
std::optional<QString> droppedFile(const QMimeData *data);

// Accepts a drop that brings one local file and hands the file to `take`
// once the drop is over, while `context` lives, so that a failure's box does
// not hold up the program the file was dragged from, which waits for the
// drop's end. Any other drop is left alone.
void takeDroppedFile(QDropEvent *event, QObject *context, const std::function<void(const QString &file)> &take);
