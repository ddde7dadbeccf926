#pragma once

#include "filecontent.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

// A temporary folder that the test fills with its fixture files; a fixture
// that cannot be written ends the test run at once.
class FixtureFolder : public QTemporaryDir
{
public:
    QString write(const QString &name, const QByteArray &content) const { return writeFile(filePath(name), content); }

    QString save(const QString &name, const QImage &image, const char *format, int quality = -1) const
    {
        const QString path = filePath(name);
        if (!image.save(path, format, quality))
            qFatal("cannot save fixture %s", qPrintable(path));
        return path;
    }

    // A fixture file anywhere.
    static QString writeFile(const QString &path, const QByteArray &content)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write fixture %s", qPrintable(path));
        return path;
    }
};
