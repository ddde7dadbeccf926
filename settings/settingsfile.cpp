/*
 * Reads single values from the settings file and rewrites it when one changes. Reading tolerates a
 * file that cannot be opened, while writing throws. The functions that take bytes only transform
 * them; editSettingsFile is the way to the disk, reading the whole file, passing it through the
 * given edit and handing the result to writeFileAtomically. writeModulePath is that route with
 * withModulePath as the edit.
 */
#include "settings/settingsfile.h"

#include "common/atomicfile.h"
#include "common/failure.h"
#include "settings/iniformat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr QStringView section = u"module";
constexpr QStringView key = u"path";

// The value used to be read into a buffer of 2048 characters, its last one
// the terminating null.
constexpr qsizetype maxValueLength = 2047;

[[noreturn]] void cannotWrite(const QString &iniFile)
{
    const QString fullPath = QDir::toNativeSeparators(QFileInfo(iniFile).absoluteFilePath());
    throw Failure(QStringLiteral("%1 に書き込めません").arg(fullPath));
}

} // namespace

QString settingsFilePath(const QString &executablePath)
{
    const qsizetype slash = executablePath.lastIndexOf(u'/');
    const qsizetype dot = executablePath.lastIndexOf(u'.');
    // In "/a.b/prog" the dot at 2 lies before the slash at 4, so nothing is cut. The + 1 spares a
    // name's leading dot. Without a slash the index is -1 and the same test holds.
    const bool hasExtension = dot > slash + 1;
    return (hasExtension ? executablePath.first(dot) : executablePath) + QStringLiteral(".ini");
}

QString readModulePath(const QString &iniFile, const QString &fallback)
{
    QFile file(iniFile);
    if (!file.open(QIODevice::ReadOnly))
        return fallback;
    const QByteArray content = file.readAll();
    file.close();

    // An empty stored value is a value and does not bring in the fallback. The fallback is subject
    // to the length limit below too.
    QString value = IniFormat::value(content, section, key).value_or(fallback);
    if (value.size() > maxValueLength) {
        // Never keep half of a surrogate pair.
        const bool splitsPair = value[maxValueLength - 1].isHighSurrogate();
        // If the unit at index 2046 opens a pair, its second half lies beyond the limit, so 2046
        // units are kept.
        value.truncate(splitsPair ? maxValueLength - 1 : maxValueLength);
    }
    return value;
}

QString readPictureFolder(const QString &iniFile)
{
    QFile file(iniFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return IniFormat::value(file.readAll(), u"picture", u"folder").value_or(QString());
}

QByteArray withPictureFolder(const QByteArray &content, const QString &folder)
{
    // A key already in the file is still set to the empty text, so an old folder does not linger.
    if (folder.isEmpty() && !IniFormat::value(content, u"picture", u"folder"))
        return content;
    return IniFormat::withValue(content, u"picture", u"folder", folder);
}

QByteArray withModulePath(const QByteArray &content, const QString &value)
{
    return IniFormat::withValue(content, section, key, value);
}

void writeModulePath(const QString &iniFile, const QString &value)
{
    editSettingsFile(iniFile, [&value](const QByteArray &content) { return withModulePath(content, value); });
}

void editSettingsFile(const QString &iniFile, const std::function<QByteArray(const QByteArray &)> &edit)
{
    QByteArray content;
    QFile existing(iniFile);
    if (existing.open(QIODevice::ReadOnly)) {
        content = existing.readAll();
        // readAll returns what it got even after an error, so the error state and the position are
        // checked; a partial read written back would drop the remaining lines. A file that does
        // not exist takes neither branch and edit receives empty content.
        const bool complete = existing.error() == QFileDevice::NoError && existing.atEnd();
        existing.close();
        if (!complete)
            cannotWrite(iniFile);
    } else if (existing.exists()) {
        // Writing now would lose the lines that could not be read.
        cannotWrite(iniFile);
    }

    try {
        // edit runs before the writing starts, so an exception from it leaves the file as it was.
        // Only FileWriteFailure is reworded here; other exceptions pass through.
        writeFileAtomically(iniFile, edit(content), QStringLiteral("設定"));
    } catch (const FileWriteFailure &) {
        // The settings' own words, which the box at closing shows too.
        cannotWrite(iniFile);
    }
}
