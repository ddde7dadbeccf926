#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// What a file holds, as a test compares it; a file that cannot be read holds
// a text no test expects.
inline QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}
