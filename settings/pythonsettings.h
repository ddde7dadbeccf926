#pragma once

#include <QByteArray>
#include <QString>

// The Python environment the user chose in the window, kept in the settings
// file's section "python", key "environment": the environment's folder or a
// python executable's path; empty or missing for the automatic order.

// The stored choice; empty where the file, the section or the key is missing
// or the file cannot be read.
QString readPythonEnvironment(const QString &iniFile);

// `content`, a settings file's bytes, with `environment` stored and every
// other line as it was. The key is added only for a value, so that a user who
// never chose an environment finds no section of it.
QByteArray withPythonEnvironment(const QByteArray &content, const QString &environment);

// The stored choice as a path to look at: empty stays empty, a relative path
// counts from the program's folder (a portable copy may carry its
// environment beside it).
QString pythonEnvironmentPath(const QString &stored, const QString &programFolder);
