#include "environments/pythonenvironment.h"

#include "scripthost/cpython/pythonlibrary.h"
#include "scripthost/cpython/versions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <optional>

namespace {

// More than any pyvenv.cfg or .python-version that a tool writes; the rest of
// a larger file is not read.
constexpr qint64 configLimit = qint64(64) * 1024;

using Found = std::optional<PythonEnvironment>;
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
    if (!debianMultiarch.isEmpty())
        folders << inFolder(prefix, QStringLiteral("lib/") + debianMultiarch);
    for (const QString &folder : folders) {
        for (const QString &file : {name + QStringLiteral(".1.0"), name}) {
            const QString path = inFolder(folder, file);
            if (isFile(path))
                return path;
        }
    }
    return {};
}

// 3.minor installed at `prefix`, run through `executable`: nothing where
// `prefix` holds no standard library of it; unusable without a shared library.
Found installation(const QString &prefix, int minor, const QString &executable)
{
    if (!hasStandardLibrary(prefix, minor))
        return std::nullopt;
    PythonEnvironment found;
    found.folder = prefix;
    found.executable = executable;
    found.setting = prefix;
    found.minor = minor;
    found.version = QStringLiteral("3.%1").arg(minor);
    found.basePrefix = prefix;
    const QString library = sharedLibrary(prefix, minor);
    if (library.isEmpty())
        found.unusable = unusableBecause::noSharedLibrary();
    else
        found.candidate = PythonCandidate{library, executable, prefix, {}};
    return found;
}

// The installation of the first of `minors` at `prefix` that can be used,
// else the first there is.
template <typename Minors>
Found newestInstallation(const QString &prefix, const Minors &minors, const QString &executable)
{
    Found first;
    for (const int minor : minors) {
        Found found = installation(prefix, minor, executable);
        if (found && found->usable())
            return found;
        if (!first)
            first = std::move(found);
    }
    return first;
}

// "3.7" where `prefix` holds the standard library of a Python the host does
// not run; empty where it holds none.
QString unsupportedAt(const QString &prefix)
{
    static const QRegularExpression versioned(QStringLiteral("^python(\\d+\\.\\d+)$"));
    const QDir lib(inFolder(prefix, QStringLiteral("lib")));
    for (const QString &entry : lib.entryList({QStringLiteral("python*")}, QDir::Dirs)) {
        const QRegularExpressionMatch match = versioned.match(entry);
        if (match.hasMatch() && isFile(lib.filePath(entry + QStringLiteral("/os.py"))))
            return match.captured(1);
    }
    return {};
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

// "3.12.1" of "3.12.1.final.0"; the text itself where it is shorter.
QString releaseOf(const QString &version)
{
    return version.section(u'.', 0, 2);
}

bool isUtf8(const QByteArray &text)
{
    // Not stateless: a character cut at the end of what was read is no error.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder.decode(text); // the conversion runs as the result is taken
    return !decoder.hasError();
}

// The venv at `folder`, run through its `executable`: the library of the base
// installation that pyvenv.cfg names. Started with the venv's python3, CPython's
// site module makes the venv sys.prefix and puts its site-packages on the path.
PythonEnvironment venv(const QString &folder, const QString &executable)
{
    PythonEnvironment found;
    found.folder = folder;
    found.executable = executable;
    found.setting = folder;
    found.venv = true;
    found.systemPackages = false;

    std::optional<QString> home; // CPython takes the first home line
    QString version;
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
        else if ((key == "version" || key == "version_info") && version.isEmpty())
            version = value;
        else if (key == "include-system-site-packages")
            found.systemPackages = value.compare(u"true", Qt::CaseInsensitive) == 0;
    }
    const int named = minorOf(version);
    int minor = named;
    for (const int m : newestFirst) {
        if (minor == 0 && QFileInfo(inFolder(folder, QStringLiteral("lib/python3.%1").arg(m))).isDir())
            minor = m;
    }
    found.minor = minor;
    if (named != 0 || minor == 0)
        found.version = releaseOf(version);
    else
        found.version = QStringLiteral("3.%1").arg(minor);
    if (minor == 0) {
        found.unusable = version.isEmpty() ? unusableBecause::baseMissing()
                                           : unusableBecause::unsupportedVersion(found.version.section(u'.', 0, 1));
        return found;
    }
    if (!home || home->isEmpty()) {
        found.unusable = unusableBecause::baseMissing();
        return found;
    }
    // `home` is the base's bin folder; CPython looks for its standard library
    // there, then one folder up.
    for (const QString &prefix : {*home, parentOf(*home)}) {
        if (const Found base = installation(prefix, minor, executable)) {
            found.basePrefix = prefix;
            found.unusable = base->unusable;
            if (base->candidate) {
                found.candidate = base->candidate;
                found.candidate->venvConfig = configFile;
            }
            if (found.unusable.isEmpty() && !isUtf8(config))
                found.unusable = unusableBecause::settingsNotUtf8();
            return found;
        }
    }
    found.unusable = unusableBecause::baseMissing();
    return found;
}

Found activatedVenv(const QString &folder)
{
    const QString executable = pythonIn(inFolder(folder, QStringLiteral("bin")));
    if (executable.isEmpty() || !QFileInfo::exists(inFolder(folder, QStringLiteral("pyvenv.cfg"))))
        return std::nullopt;
    return venv(folder, executable);
}

// A conda environment is an installation of its own at its prefix.
Found condaEnvironment(const QString &prefix, int preferred = 0)
{
    const QString executable = pythonIn(inFolder(prefix, QStringLiteral("bin")));
    if (executable.isEmpty())
        return std::nullopt;
    if (preferred != 0) {
        if (Found found = installation(prefix, preferred, executable))
            return found;
    }
    return newestInstallation(prefix, newestFirst, executable);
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
    QList<int> minors;
    for (const int minor : newestFirst) {
        if (!match.hasMatch() || match.captured(1).toInt() == minor)
            minors << minor;
    }
    Found found = newestInstallation(prefix, minors, executable);
    if (found)
        found->setting = executable;
    return found;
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

// An environment's folder: a venv, else a conda environment or an
// installation's prefix, whose python3 lies in its bin folder.
Found atFolder(const QString &folder, int minor)
{
    if (QFileInfo::exists(inFolder(folder, QStringLiteral("pyvenv.cfg")))) {
        QString executable = pythonIn(inFolder(folder, QStringLiteral("bin")));
        if (executable.isEmpty())
            executable = inFolder(folder, QStringLiteral("bin/python3"));
        return venv(folder, executable);
    }
    return condaEnvironment(folder, minor);
}

QString absoluteIn(const QString &folder, const QString &path)
{
    return QDir::cleanPath(QDir(folder).absoluteFilePath(path));
}

} // namespace

namespace unusableBecause {
QString noSharedLibrary()
{
    return QStringLiteral("共有ライブラリがありません");
}
QString settingsNotUtf8()
{
    return QStringLiteral("pyvenv.cfg が UTF-8 テキストではありません");
}
QString baseMissing()
{
    return QStringLiteral("元の Python が見つかりません");
}
QString unsupportedVersion(const QString &version)
{
    return QStringLiteral("Python %1 には対応していません").arg(version);
}
QString notAnEnvironment()
{
    return QStringLiteral("Python 環境ではありません");
}
QString missing()
{
    return QStringLiteral("見つかりません");
}
} // namespace unusableBecause

PythonEnvironment probePython(const QString &path, int minor)
{
    const QFileInfo info(path);
    Found found;
    if (info.isDir())
        found = atFolder(path, minor);
    else if (info.isFile())
        found = fromExecutable(path);
    if (found)
        return *found;

    PythonEnvironment unknown;
    unknown.folder = info.isDir() ? path : parentOf(parentOf(path));
    unknown.executable = info.isDir() ? QString() : path;
    unknown.setting = path;
    if (!info.exists()) {
        unknown.unusable = unusableBecause::missing();
    } else if (const QString version = unsupportedAt(unknown.folder); !version.isEmpty()) {
        unknown.version = version;
        unknown.unusable = unusableBecause::unsupportedVersion(version);
    } else {
        unknown.unusable = unusableBecause::notAnEnvironment();
    }
    return unknown;
}

QList<PythonEnvironment> activeEnvironments(const QProcessEnvironment &environment, const QString &currentFolder)
{
    QList<PythonEnvironment> active;
    const auto add = [&active](Found &&found) {
        if (found)
            active << std::move(*found);
    };
    const auto folderOf = [&](const char *variable) {
        const QString value = environment.value(QLatin1StringView(variable));
        return value.isEmpty() ? QString() : absoluteIn(currentFolder, value);
    };
    if (const QString folder = folderOf("VIRTUAL_ENV"); !folder.isEmpty())
        add(activatedVenv(folder));
    if (const QString prefix = folderOf("CONDA_PREFIX"); !prefix.isEmpty())
        add(condaEnvironment(prefix));
    add(onPath(environment, currentFolder));
    return active;
}

QList<PythonCandidate> pythonCandidates(const QProcessEnvironment &environment, const QString &currentFolder)
{
    return startingPython(environment, currentFolder, QString()).candidates;
}

QString chosenRefusedNote(const QString &path, const QString &reason)
{
    return QStringLiteral("選択した Python 環境を読み込めませんでした: %1 (%2)。自動で選んだ環境を使います")
        .arg(path, reason);
}

StartingPython startingPython(const QProcessEnvironment &environment, const QString &currentFolder,
                              const QString &chosenPath)
{
    StartingPython starting;
    starting.chosenPath = chosenPath;
    const auto add = [&starting](const PythonCandidate &candidate) {
        if (!starting.candidates.contains(candidate))
            starting.candidates << candidate;
    };
    if (!chosenPath.isEmpty()) {
        const PythonEnvironment chosen = probePython(absoluteIn(currentFolder, chosenPath));
        if (chosen.usable()) {
            starting.chosen = chosen.candidate;
            add(*chosen.candidate);
        } else {
            starting.notes << chosenRefusedNote(chosenPath, chosen.unusable);
        }
    }
    for (const PythonEnvironment &active : activeEnvironments(environment, currentFolder)) {
        if (active.usable())
            add(*active.candidate);
        else if (!starting.chosen) // only the automatic order's own passing over is news
            starting.notes << QStringLiteral("Python 環境を飛ばしました: %1 (%2)").arg(active.folder, active.unusable);
    }
    starting.notes.removeDuplicates(); // an activated venv is PATH's python3 too
    for (const QString &name : cpython::PythonLibrary::defaultCandidates())
        add(PythonCandidate{name, {}, {}, {}});
    return starting;
}

std::optional<QString> chosenNotLoaded(const StartingPython &starting, const QString &loadedLibrary)
{
    if (!starting.chosen)
        return std::nullopt;
    if (QFileInfo(starting.chosen->library).canonicalFilePath() == QFileInfo(loadedLibrary).canonicalFilePath())
        return std::nullopt;
    return chosenRefusedNote(starting.chosenPath, QStringLiteral("ライブラリを読み込めませんでした"));
}
