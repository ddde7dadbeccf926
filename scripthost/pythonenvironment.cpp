#include "scripthost/pythonenvironment.h"

#include "scripthost/cpython/pythonlibrary.h"
#include "scripthost/cpython/versions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <optional>

namespace {

// More than any pyvenv.cfg or .python-version that a tool writes; the rest of
// a larger file is not read.
constexpr qint64 configLimit = qint64(64) * 1024;

// Debian keeps an installation's libraries in a folder named for the platform.
#if defined(__x86_64__)
constexpr QLatin1StringView multiarch("x86_64-linux-gnu");
#elif defined(__aarch64__)
constexpr QLatin1StringView multiarch("aarch64-linux-gnu");
#else
constexpr QLatin1StringView multiarch;
#endif

using Found = std::optional<PythonCandidate>;
using cpython::newestFirst;

QString inFolder(const QString &folder, const QString &name)
{
    return QDir(folder).filePath(name);
}

QString parentOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

bool isFile(const QString &path)
{
    return QFileInfo(path).isFile();
}

bool isProgram(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// The start of a regular file; nothing for anything else, so that a FIFO or a
// device in the way neither blocks the search nor floods it.
QByteArray readHead(const QString &path, qint64 limit)
{
    if (!isFile(path))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(limit);
}

bool hasStandardLibrary(const QString &prefix, int minor)
{
    return isFile(inFolder(prefix, QStringLiteral("lib/python3.%1/os.py").arg(minor)));
}

// The interpreter library of the installation at `prefix`: in its own lib
// folder (a build of its own, pyenv, conda, uv), else in Debian's folder for
// the platform; empty for a build without one.
QString sharedLibrary(const QString &prefix, int minor)
{
    const QString name = QStringLiteral("libpython3.%1.so").arg(minor);
    QStringList folders{inFolder(prefix, QStringLiteral("lib"))};
    if (!multiarch.isEmpty())
        folders << inFolder(prefix, QStringLiteral("lib/") + multiarch);
    for (const QString &folder : folders) {
        for (const QString &file : {name + QStringLiteral(".1.0"), name}) {
            const QString path = inFolder(folder, file);
            if (isFile(path))
                return path;
        }
    }
    return {};
}

// 3.minor installed at `prefix`, run through `executable`, when it has a
// shared library.
Found installation(const QString &prefix, int minor, const QString &executable)
{
    if (!hasStandardLibrary(prefix, minor))
        return std::nullopt;
    const QString library = sharedLibrary(prefix, minor);
    if (library.isEmpty())
        return std::nullopt;
    return PythonCandidate{library, executable, prefix, {}};
}

// The python3 of a bin folder (python where there is none), or empty.
QString pythonIn(const QString &bin)
{
    for (const QString &name : {QStringLiteral("python3"), QStringLiteral("python")}) {
        const QString path = inFolder(bin, name);
        if (isProgram(path))
            return path;
    }
    return {};
}

// The minor version of "3.12.1" (venv, uv) or "3.12.1.final.0" (virtualenv);
// 0 for a version the host does not run.
int minorOf(const QString &version)
{
    static const QRegularExpression pattern(QStringLiteral("^3\\.(\\d+)(\\.|$)"));
    const QRegularExpressionMatch match = pattern.match(version);
    const int minor = match.hasMatch() ? match.captured(1).toInt() : 0;
    return cpython::isSupportedMinor(minor) ? minor : 0;
}

// The venv at `folder`, run through its `executable`: the library of the base
// installation that pyvenv.cfg names. Started with the venv's python3, CPython's
// site module makes the venv sys.prefix and puts its site-packages on the path.
Found venv(const QString &folder, const QString &executable)
{
    std::optional<QString> home; // CPython takes the first home line
    int minor = 0;
    const QString configFile = inFolder(folder, QStringLiteral("pyvenv.cfg"));
    const QByteArray config = readHead(configFile, configLimit);
    for (const QByteArray &line : config.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.first(equals).trimmed().toLower();
        const QString value = QString::fromUtf8(line.sliced(equals + 1).trimmed());
        if (key == "home" && !home)
            home = QDir::cleanPath(value);
        else if ((key == "version" || key == "version_info") && minor == 0)
            minor = minorOf(value);
    }
    for (const int m : newestFirst) {
        if (minor == 0 && QFileInfo(inFolder(folder, QStringLiteral("lib/python3.%1").arg(m))).isDir())
            minor = m;
    }
    if (!home || home->isEmpty() || minor == 0)
        return std::nullopt;
    // `home` is the base's bin folder; CPython looks for its standard library
    // there, then one folder up.
    for (const QString &prefix : {*home, parentOf(*home)}) {
        if (hasStandardLibrary(prefix, minor)) {
            Found found = installation(prefix, minor, executable);
            if (found)
                found->venvConfig = configFile;
            return found;
        }
    }
    return std::nullopt;
}

Found activatedVenv(const QString &folder)
{
    const QString executable = pythonIn(inFolder(folder, QStringLiteral("bin")));
    return executable.isEmpty() ? std::nullopt : venv(folder, executable);
}

// A conda environment is an installation of its own at its prefix.
Found condaEnvironment(const QString &prefix)
{
    const QString executable = pythonIn(inFolder(prefix, QStringLiteral("bin")));
    if (executable.isEmpty())
        return std::nullopt;
    for (const int minor : newestFirst) {
        if (const Found found = installation(prefix, minor, executable))
            return found;
    }
    return std::nullopt;
}

// The installation whose own binary `executable` is, found from where the
// binary really lives, as CPython finds its prefix: the folder above its bin/.
Found ownBinary(const QString &executable)
{
    const QString real = QFileInfo(executable).canonicalFilePath();
    // A script (a wrapper, another tool's shim) tells nothing of where its Python lives.
    if (real.isEmpty() || !readHead(real, 4).startsWith("\177ELF"))
        return std::nullopt;
    const QString prefix = parentOf(parentOf(real));
    static const QRegularExpression versioned(QStringLiteral("^python3\\.(\\d+)$"));
    const QRegularExpressionMatch match = versioned.match(QFileInfo(real).fileName());
    for (const int minor : newestFirst) {
        if (match.hasMatch() && match.captured(1).toInt() != minor)
            continue;
        if (const Found found = installation(prefix, minor, executable))
            return found;
    }
    return std::nullopt;
}

// What `executable` runs: a venv's python3 (pyvenv.cfg above its bin/, or
// beside it) or an installation's own binary.
Found fromExecutable(const QString &executable)
{
    const QString bin = parentOf(executable);
    for (const QString &folder : {parentOf(bin), bin}) {
        if (isFile(inFolder(folder, QStringLiteral("pyvenv.cfg"))))
            return venv(folder, executable);
    }
    return ownBinary(executable);
}

// The folders of PATH as the shell searches them: an empty entry stands for
// the current folder.
QStringList searchPath(const QProcessEnvironment &environment, const QString &currentFolder)
{
    QStringList folders;
    if (!environment.contains(QStringLiteral("PATH")))
        return folders;
    for (const QString &entry : environment.value(QStringLiteral("PATH")).split(u':'))
        folders << QDir::cleanPath(QDir(currentFolder).absoluteFilePath(entry.isEmpty() ? QStringLiteral(".") : entry));
    return folders;
}

QString firstPython(const QStringList &folders)
{
    for (const QString &folder : folders) {
        const QString path = inFolder(folder, QStringLiteral("python3"));
        if (isProgram(path))
            return path;
    }
    return {};
}

// The pyenv root whose shim `executable` is, or empty.
QString pyenvRootOfShim(const QString &executable)
{
    const QString shims = parentOf(executable);
    if (QFileInfo(shims).fileName() != u"shims")
        return {};
    const QString root = parentOf(shims);
    return QFileInfo(inFolder(root, QStringLiteral("versions"))).isDir() ? root : QString();
}

// The .python-version in `folder` or in the nearest folder above it.
QString localVersionFile(QString folder)
{
    for (;;) {
        const QString file = inFolder(folder, QStringLiteral(".python-version"));
        if (isFile(file))
            return file;
        const QString up = parentOf(folder);
        if (up == folder)
            return {};
        folder = up;
    }
}

// The versions a version file names, read as pyenv reads it: the first word
// of each line, blank lines and comments skipped, each word a list of
// versions joined by ':' as in PYENV_VERSION.
QStringList versionsInFile(const QString &path)
{
    QStringList versions;
    for (const QByteArray &line : readHead(path, configLimit).split('\n')) {
        const QString word = QString::fromUtf8(line).simplified().section(u' ', 0, 0);
        if (!word.isEmpty() && !word.startsWith(u'#'))
            versions << word.split(u':', Qt::SkipEmptyParts);
    }
    return versions;
}

// The folder of an installed pyenv version: the name as it stands, or without
// a "python-" before it, or the newest release it is the start of ("3.12" for
// 3.12.1), pre-releases and free-threaded builds left out, as pyenv resolves
// it. A name that climbs out of versions/ is refused, as pyenv refuses it.
QString versionFolder(const QString &root, const QString &version)
{
    if (version.startsWith(u'/') || version.split(u'/').contains(QStringLiteral("..")))
        return {};
    const QDir versions(inFolder(root, QStringLiteral("versions")));
    QString name = version;
    if (!versions.exists(name) && name.startsWith(QStringLiteral("python-")))
        name = name.sliced(7);
    if (QFileInfo(versions.filePath(name)).isDir())
        return versions.filePath(name);

    static const QRegularExpression notARelease(QStringLiteral("(-dev|-src|-latest|(a|b|rc)\\d+|\\dt)$"));
    static const QRegularExpression number(QStringLiteral("\\d+"));
    const auto numbers = [](const QString &text) {
        QList<int> found;
        for (const QRegularExpressionMatch &match : number.globalMatch(text))
            found << match.captured().toInt();
        return found;
    };
    QString newest;
    QList<int> newestNumbers;
    for (const QString &entry : versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const bool release =
            (entry.startsWith(name + u'.') || entry.startsWith(name + u'-')) && !notARelease.match(entry).hasMatch();
        if (release && (newest.isEmpty() || newestNumbers < numbers(entry))) {
            newest = entry;
            newestNumbers = numbers(entry);
        }
    }
    return newest.isEmpty() ? QString() : versions.filePath(newest);
}

// The python3 that pyenv's shim runs, chosen as pyenv chooses it: from the
// versions in PYENV_VERSION, else in the nearest .python-version (looked for
// from PYENV_DIR, then from the current folder), else in the root's version
// file, the first that has a python3; "system", and after all of them, is the
// next python3 on PATH.
QString pyenvPython(const QString &root, const QString &shims, const QProcessEnvironment &environment,
                    const QString &currentFolder, const QStringList &path)
{
    QStringList versions = environment.value(QStringLiteral("PYENV_VERSION")).split(u':', Qt::SkipEmptyParts);
    if (environment.value(QStringLiteral("PYENV_VERSION")).isEmpty()) {
        QString file;
        if (const QString start = environment.value(QStringLiteral("PYENV_DIR")); !start.isEmpty())
            file = localVersionFile(QDir::cleanPath(QDir(currentFolder).absoluteFilePath(start)));
        if (file.isEmpty())
            file = localVersionFile(currentFolder);
        if (file.isEmpty())
            file = inFolder(root, QStringLiteral("version"));
        versions = versionsInFile(file);
    }
    QStringList withoutShims = path;
    withoutShims.removeAll(shims);
    for (const QString &version : versions + QStringList{QStringLiteral("system")}) {
        QString python;
        if (version == u"system") {
            python = firstPython(withoutShims);
        } else if (const QString folder = versionFolder(root, version); !folder.isEmpty()) {
            python = inFolder(folder, QStringLiteral("bin/python3"));
        }
        if (!python.isEmpty() && isProgram(python))
            return python;
    }
    return {};
}

Found onPath(const QProcessEnvironment &environment, const QString &currentFolder)
{
    const QStringList path = searchPath(environment, currentFolder);
    QString python = firstPython(path);
    if (python.isEmpty())
        return std::nullopt;
    if (const QString root = pyenvRootOfShim(python); !root.isEmpty()) {
        python = pyenvPython(root, parentOf(python), environment, currentFolder, path);
        if (python.isEmpty())
            return std::nullopt;
    }
    return fromExecutable(python);
}

} // namespace

QList<PythonCandidate> pythonCandidates(const QProcessEnvironment &environment, const QString &currentFolder)
{
    QList<PythonCandidate> candidates;
    const auto add = [&candidates](const Found &found) {
        if (found && !candidates.contains(*found))
            candidates << *found;
    };
    const auto folderOf = [&](const char *variable) {
        const QString value = environment.value(QLatin1StringView(variable));
        return value.isEmpty() ? QString() : QDir::cleanPath(QDir(currentFolder).absoluteFilePath(value));
    };
    if (const QString folder = folderOf("VIRTUAL_ENV"); !folder.isEmpty())
        add(activatedVenv(folder));
    if (const QString prefix = folderOf("CONDA_PREFIX"); !prefix.isEmpty())
        add(condaEnvironment(prefix));
    add(onPath(environment, currentFolder));
    for (const QString &name : cpython::PythonLibrary::defaultCandidates())
        candidates << PythonCandidate{name, {}, {}, {}};
    return candidates;
}
