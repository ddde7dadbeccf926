#pragma once

#include <QDir>
#include <QProcessEnvironment>
#include <QString>

// Finds the interpreter library a test run asks for: a version the host runs
// ("3.8", ..., ORVISK_PYTHON_VERSIONS) is pyenv's build, "debian" is the
// system's python3. Empty when absent.
inline QString pythonLibraryFor(const QString &which)
{
    if (which == u"debian") {
        for (const QString &folder : {QStringLiteral("/usr/lib/x86_64-linux-gnu"), QStringLiteral("/usr/lib")}) {
            const QStringList found =
                QDir(folder).entryList({QStringLiteral("libpython3.*.so.1.0")}, QDir::Files, QDir::Name);
            if (!found.isEmpty())
                return QDir(folder).filePath(found.constLast());
        }
        return {};
    }
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString root = environment.value(QStringLiteral("PYENV_ROOT"));
    if (root.isEmpty())
        root = QDir::home().filePath(QStringLiteral(".pyenv"));
    QDir versions(QDir(root).filePath(QStringLiteral("versions")));
    QStringList candidates = versions.entryList({which + QStringLiteral(".*")}, QDir::Dirs, QDir::Name);
    // Newest patch release first: 3.8.18 before 3.8.2.
    std::sort(candidates.begin(), candidates.end(), [](const QString &a, const QString &b) {
        return a.section(u'.', 2).toInt() > b.section(u'.', 2).toInt();
    });
    for (const QString &version : candidates) {
        const QString library = versions.filePath(QStringLiteral("%1/lib/libpython%2.so.1.0").arg(version, which));
        if (QFile::exists(library))
            return library;
    }
    return {};
}
