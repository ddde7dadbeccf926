#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// The settings file beside the executable and the one setting kept in it: the
// module folder, key "path" of section "module". Each call opens the file for
// its one operation and closes it again; nothing is cached.

// The executable's path with its extension, if any, replaced by ".ini". The
// extension starts at the last "." of the file name, not of the folders; a
// name that only starts with "." has none.
QString settingsFilePath(const QString &executablePath);

// The stored module path: `fallback` when the file, the section or the key is
// missing or the file cannot be read; the empty text for an empty value; a
// value of 2048 characters or more cut to its first 2047.
QString readModulePath(const QString &iniFile, const QString &fallback);

// Stores value as the module path and keeps every other line of the file as
// it was. A line break in value is stored as a space. The file is replaced
// whole through a temporary file, so that it is never found half written.
// Throws Failure("<full path> に書き込めません") when the file cannot be
// written, or cannot be read to keep its other lines; the file is then untouched.
void writeModulePath(const QString &iniFile, const QString &value);

// `content`, a settings file's bytes, with value as the module path and every
// other line as it was.
QByteArray withModulePath(const QByteArray &content, const QString &value);

// The folder of the picture chosen last, section "picture", key "folder":
// where the picture dialog opens at the next start. Empty where the file,
// the section or the key is missing.
QString readPictureFolder(const QString &iniFile);

// `content`, a settings file's bytes, with `folder` as the folder of the
// picture chosen last and every other line as it was; no key is added for
// an empty one.
QByteArray withPictureFolder(const QByteArray &content, const QString &folder);

// Replaces the file's bytes with what `edit` makes of them (nothing, when the
// file does not exist yet), so that several settings are stored in one
// replacement; writeModulePath's rules and failure hold for it.
void editSettingsFile(const QString &iniFile, const std::function<QByteArray(const QByteArray &)> &edit);
