#pragma once

// Python installations and environments laid out as the tools lay them out,
// under one root: enough of each for the search to take it for what it is.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

// The start of an ELF file: what tells an installation's binary from a script.
inline const QByteArray binary("\177ELF");

// Files under one root, made as the tools make them.
class Layout
{
public:
    explicit Layout(const QString &root) : m_root(root) {}

    QString path(const QString &relative) const { return m_root + u'/' + relative; }

    void folder(const QString &relative) const
    {
        if (!QDir().mkpath(path(relative)))
            qFatal("cannot make %s", qPrintable(path(relative)));
    }

    void file(const QString &relative, const QByteArray &content = {}, bool executable = false) const
    {
        folder(QFileInfo(relative).path());
        QFile file(path(relative));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path(relative)));
        file.close();
        if (executable)
            file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    }

    void link(const QString &target, const QString &relative) const
    {
        folder(QFileInfo(relative).path());
        if (!QFile::link(target, path(relative)))
            qFatal("cannot link %s", qPrintable(path(relative)));
    }

    // 3.minor at `prefix`: its binary with python3 beside it, its standard
    // library's landmark and its shared library in `libraryFolder` (a static
    // one where that is empty).
    void installation(const QString &prefix, int minor, const QString &libraryFolder = QStringLiteral("lib")) const
    {
        const QString versioned = QStringLiteral("python3.%1").arg(minor);
        file(prefix + QStringLiteral("/bin/") + versioned, binary, true);
        link(path(prefix + QStringLiteral("/bin/") + versioned), prefix + QStringLiteral("/bin/python3"));
        file(prefix + QStringLiteral("/lib/%1/os.py").arg(versioned));
        if (libraryFolder.isEmpty())
            file(prefix + QStringLiteral("/lib/libpython3.%1.a").arg(minor));
        else
            file(prefix + u'/' + libraryFolder + QStringLiteral("/libpython3.%1.so.1.0").arg(minor));
    }

    // A venv at `at` of the installation at `base`, as `python -m venv` makes
    // it; `version` is the line that names the version.
    void venv(const QString &at, const QString &base, int minor, const QString &version) const
    {
        file(at + QStringLiteral("/pyvenv.cfg"),
             QStringLiteral("home = %1/bin\ninclude-system-site-packages = false\n%2\n")
                 .arg(path(base), version)
                 .toUtf8());
        link(path(base + QStringLiteral("/bin/python3")), at + QStringLiteral("/bin/python3"));
        folder(at + QStringLiteral("/lib/python3.%1/site-packages").arg(minor));
    }

private:
    QString m_root;
};
