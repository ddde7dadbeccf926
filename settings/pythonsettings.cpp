/*
 * Reads, stores and resolves a single text value through IniFormat, leaving it to the caller to
 * write the changed bytes to disk.
 */
#include "settings/pythonsettings.h"

#include "settings/iniformat.h"

#include <QDir>
#include <QFile>

namespace {

constexpr QStringView section = u"python";
constexpr QStringView key = u"environment";

} // namespace

QString readPythonEnvironment(const QString &iniFile)
{
    QFile file(iniFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return IniFormat::value(file.readAll(), section, key).value_or(QString());
}

QByteArray withPythonEnvironment(const QByteArray &content, const QString &environment)
{
    // A key already present is emptied, not removed, and then reads as no choice.
    if (environment.isEmpty() && !IniFormat::value(content, section, key))
        return content;
    return IniFormat::withValue(content, section, key, environment);
}

QString pythonEnvironmentPath(const QString &stored, const QString &programFolder)
{
    // Without this test an empty text would resolve to the program folder itself.
    if (stored.isEmpty())
        return {};
    return QDir::cleanPath(QDir(programFolder).absoluteFilePath(stored));
}
