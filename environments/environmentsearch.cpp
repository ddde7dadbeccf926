#include "environments/environmentsearch.h"

#include "scripthost/cpython/versions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include <dirent.h>
#include <sys/stat.h>

namespace {

QString inFolder(const QString &folder, const QString &name)
{
    return QDir(folder).filePath(name);
}

QString canonical(const QString &path)
{
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.isEmpty() ? QDir::cleanPath(path) : real;
}

// An XDG folder as its variable sets it, else under the home folder.
QString baseFolder(const QProcessEnvironment &environment, const char *variable, const QString &home,
                   const QString &fallback)
{
    const QString value = environment.value(QLatin1StringView(variable));
    if (QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return home.isEmpty() ? QString() : inFolder(home, fallback);
}

// The folders directly in `folder`, hidden ones included, in name order.
QStringList subfolders(const QString &folder)
{
    if (folder.isEmpty())
        return {};
    QStringList found;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
        found << dir.filePath(name);
    return found;
}

// The lines of a small text file, each trimmed, blank ones left out.
QStringList linesOf(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QByteArray &line : file.read(qint64(1) << 20).split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (!text.isEmpty())
            lines << text;
    }
    return lines;
}

// The folders /etc/ld.so.conf names, one include level deep, as ldconfig
// reads them into its cache.
QStringList loaderConfigFolders()
{
    QStringList folders;
    const auto read = [&folders](const QString &file, const auto &self, int depth) -> void {
        for (const QString &line : linesOf(file)) {
            if (line.startsWith(u'#'))
                continue;
            if (line.startsWith(QStringLiteral("include ")) && depth == 0) {
                const QString pattern = line.sliced(8).trimmed();
                const QFileInfo info(pattern);
                const QDir dir(info.path(), info.fileName(), QDir::Name, QDir::Files);
                for (const QString &name : dir.entryList())
                    self(dir.filePath(name), self, depth + 1);
            } else if (QDir::isAbsolutePath(line)) {
                folders << QDir::cleanPath(line.section(u' ', 0, 0));
            }
        }
    };
    read(QStringLiteral("/etc/ld.so.conf"), read, 0);
    return folders;
}

// The newest version named by the name of one of `folder`'s files that
// start with `prefix` ("python-3.11.5-h955ad1f_0.json" in conda-meta); empty
// where none does.
QString versionInName(const QString &folder, const QString &prefix)
{
    static const QRegularExpression release(QStringLiteral("^(3\\.\\d+\\.\\d+)"));
    const QDir dir(folder);
    for (const QString &name : dir.entryList({prefix + u'*'}, QDir::Files)) {
        const QRegularExpressionMatch match = release.match(name.sliced(prefix.size()));
        if (match.hasMatch())
            return match.captured(1);
    }
    return {};
}

// The whole release of an installation whose files tell only its minor: the
// name pyenv installed it under (as reached, else as it really lies), else
// conda's record of its python package, else the PY_VERSION line of the
// headers.
QString releaseOf(const PythonEnvironment &environment)
{
    if (environment.minor == 0 || environment.version.count(u'.') >= 2)
        return environment.version;
    const QString minor = QStringLiteral("3.%1").arg(environment.minor);
    const QString base = environment.basePrefix.isEmpty() ? environment.folder : environment.basePrefix;
    const auto isRelease = [&minor](const QString &text) {
        return text.startsWith(minor + u'.') && text.count(u'.') == 2
               && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit() || c == u'.'; });
    };
    if (const QString name = QFileInfo(base).fileName(); isRelease(name))
        return name;
    if (const QString name = versionInName(inFolder(base, QStringLiteral("conda-meta")), QStringLiteral("python-"));
        isRelease(name))
        return name;
    QFile header(inFolder(base, QStringLiteral("include/python%1/patchlevel.h").arg(minor)));
    if (header.open(QIODevice::ReadOnly)) {
        static const QRegularExpression line(QStringLiteral("#define\\s+PY_VERSION\\s+\"(3\\.\\d+\\.\\d+)"));
        const QRegularExpressionMatch match = line.match(QString::fromLatin1(header.read(8192)));
        if (match.hasMatch() && isRelease(match.captured(1)))
            return match.captured(1);
    }
    if (const QString name = QFileInfo(canonical(base)).fileName(); isRelease(name))
        return name;
    return environment.version;
}

// pip's name of a distribution: letters in small case, each run of "-",
// "_" and "." one "-".
QString normalised(QStringView name)
{
    QString text;
    text.reserve(name.size());
    for (const QChar c : name) {
        const bool separator = c == u'-' || c == u'_' || c == u'.';
        if (!separator)
            text += c.toLower();
        else if (!text.endsWith(u'-'))
            text += u'-';
    }
    return text;
}

void readPackages(PythonEnvironment &environment, const EnvironmentSearch &search)
{
    const QStringList versions =
        installedVersions(packageFolders(environment, search),
                          {QStringLiteral("ultralytics"), QStringLiteral("torch"), QStringLiteral("numpy")});
    environment.ultralytics = versions.at(0);
    environment.torch = versions.at(1);
    environment.numpy = versions.at(2);
}

// The key that tells environments apart: a folder reached through links is
// the folder itself, and an installation may hold several versions.
QString keyOf(const PythonEnvironment &environment)
{
    // The folder's device and inode: one call, where resolving every link
    // of the path takes one a folder of it.
    struct stat identity
    {
    };
    if (::stat(QFile::encodeName(environment.folder).constData(), &identity) != 0)
        return QDir::cleanPath(environment.folder) + u'|' + QString::number(environment.minor);
    return QStringLiteral("%1:%2|%3").arg(identity.st_dev).arg(identity.st_ino).arg(environment.minor);
}

class Finder
{
public:
    explicit Finder(const EnvironmentSearch &search) : m_search(search) {}

    QList<PythonEnvironment> found() const { return m_found; }

    // What lies at `path`, where it is a Python environment at all.
    void add(const QString &path, int minor = 0)
    {
        if (path.isEmpty())
            return;
        PythonEnvironment environment = probePython(path, minor);
        if (environment.unusable != unusableBecause::notAnEnvironment()
            && environment.unusable != unusableBecause::missing())
            add(std::move(environment));
    }

    void add(PythonEnvironment environment)
    {
        const QString key = keyOf(environment);
        if (m_keys.contains(key))
            return;
        m_keys.insert(key);
        complete(environment);
        m_found << std::move(environment);
    }

    // The environments directly in `folder` that look like one: a venv, or a
    // folder with a Python in its bin/.
    void addEach(const QString &folder)
    {
        for (const QString &sub : subfolders(folder)) {
            if (looksLikeEnvironment(sub))
                add(sub);
        }
    }

    // A conda installation: its base and each of its environments.
    void addConda(const QString &root)
    {
        if (looksLikeEnvironment(root))
            add(root);
        addEach(inFolder(root, QStringLiteral("envs")));
    }

private:
    static bool looksLikeEnvironment(const QString &folder)
    {
        return QFileInfo::exists(inFolder(folder, QStringLiteral("pyvenv.cfg")))
               || QFileInfo::exists(inFolder(folder, QStringLiteral("bin/python3")))
               || QFileInfo::exists(inFolder(folder, QStringLiteral("bin/python")));
    }

    void complete(PythonEnvironment &environment) const
    {
        environment.version = releaseOf(environment);
        readPackages(environment, m_search);
    }

    const EnvironmentSearch &m_search;
    QList<PythonEnvironment> m_found;
    QSet<QString> m_keys;
};

} // namespace

EnvironmentSearch EnvironmentSearch::ofSystem(const QProcessEnvironment &environment, const QString &currentFolder,
                                              const QString &ownVenv)
{
    EnvironmentSearch search{environment, currentFolder, ownVenv, {}, {}, {}};
    search.systemFolders = {QStringLiteral("/usr/bin"), QStringLiteral("/usr/local/bin")};
    search.condaRoots = {QStringLiteral("/opt/conda")};
    for (const QString &folder : environment.value(QStringLiteral("LD_LIBRARY_PATH")).split(u':', Qt::SkipEmptyParts))
        search.libraryFolders << folder;
    search.libraryFolders << loaderConfigFolders();
    for (const char *folder : {"/lib", "/usr/lib"}) {
        const QString path = QString::fromLatin1(folder);
        if (!debianMultiarch.isEmpty())
            search.libraryFolders << path + u'/' + debianMultiarch;
        search.libraryFolders << path;
    }
    search.libraryFolders.removeDuplicates();
    return search;
}

QString EnvironmentSearch::home() const
{
    const QString home = environment.value(QStringLiteral("HOME"));
    return QDir::isAbsolutePath(home) ? QDir::cleanPath(home) : QString();
}

QList<PythonEnvironment> findPythonEnvironments(const EnvironmentSearch &search)
{
    Finder finder(search);
    const QProcessEnvironment &variables = search.environment;
    const QString home = search.home();
    const auto underHome = [&home](const char *relative) {
        return home.isEmpty() ? QString() : inFolder(home, QString::fromLatin1(relative));
    };

    for (const PythonEnvironment &active : activeEnvironments(variables, search.currentFolder))
        finder.add(active);
    finder.add(search.ownVenv);

    // pyenv's versions, pyenv-virtualenv's environments among them as links,
    // and as they lie in their version's envs/.
    const QString pyenvRoot = QDir::isAbsolutePath(variables.value(QStringLiteral("PYENV_ROOT")))
                                  ? variables.value(QStringLiteral("PYENV_ROOT"))
                                  : underHome(".pyenv");
    for (const QString &version : subfolders(inFolder(pyenvRoot, QStringLiteral("versions")))) {
        finder.add(version);
        finder.addEach(inFolder(version, QStringLiteral("envs")));
    }

    for (const QString &listed : linesOf(underHome(".conda/environments.txt"))) {
        if (!listed.startsWith(u'#'))
            finder.add(listed);
    }
    for (const char *root : {"miniconda3", "anaconda3", "miniforge3", "mambaforge", "micromamba"}) {
        if (!home.isEmpty())
            finder.addConda(inFolder(home, QString::fromLatin1(root)));
    }
    for (const QString &root : search.condaRoots)
        finder.addConda(root);

    const QString workOn = variables.value(QStringLiteral("WORKON_HOME"));
    finder.addEach(QDir::isAbsolutePath(workOn) ? workOn : underHome(".virtualenvs"));
    finder.addEach(inFolder(baseFolder(variables, "XDG_DATA_HOME", home, QStringLiteral(".local/share")),
                            QStringLiteral("virtualenvs")));
    finder.addEach(inFolder(baseFolder(variables, "XDG_CACHE_HOME", home, QStringLiteral(".cache")),
                            QStringLiteral("pypoetry/virtualenvs")));

    for (const QString &folder : subfolders(home)) {
        if (QFileInfo::exists(inFolder(folder, QStringLiteral("pyvenv.cfg"))))
            finder.add(folder);
    }

    for (const QString &folder : search.systemFolders) {
        for (const int minor : cpython::newestFirst)
            finder.add(inFolder(folder, QStringLiteral("python3.%1").arg(minor)), minor);
    }

    // The loader's libraries start as their own installation's python3.
    for (const QString &folder : search.libraryFolders) {
        for (const int minor : cpython::newestFirst) {
            const QString library = inFolder(folder, QStringLiteral("libpython3.%1.so.1.0").arg(minor));
            if (!QFileInfo(library).isFile())
                continue;
            QDir prefix = QFileInfo(canonical(library)).dir();
            bool found = false;
            while (!(found = prefix.exists(QStringLiteral("lib/python3.%1/os.py").arg(minor))) && prefix.cdUp()) {}
            if (!found)
                continue;
            const QString executable = prefix.filePath(QStringLiteral("bin/python3.%1").arg(minor));
            finder.add(QFileInfo(executable).isFile() ? executable : prefix.absolutePath(), minor);
        }
    }
    return finder.found();
}

QList<PythonEnvironment> listedOrder(QList<PythonEnvironment> environments)
{
    const auto group = [](const PythonEnvironment &environment) {
        if (!environment.usable())
            return 2;
        return environment.ultralytics.isEmpty() ? 1 : 0;
    };
    std::stable_sort(environments.begin(), environments.end(),
                     [&group](const PythonEnvironment &a, const PythonEnvironment &b) { return group(a) < group(b); });
    return environments;
}

PythonEnvironment describePython(const QString &path, const EnvironmentSearch &search, int minor)
{
    PythonEnvironment environment = probePython(path, minor);
    environment.version = releaseOf(environment);
    readPackages(environment, search);
    return environment;
}

bool sameEnvironment(const PythonEnvironment &a, const PythonEnvironment &b)
{
    return keyOf(a) == keyOf(b);
}

QStringList packageFolders(const PythonEnvironment &environment, const EnvironmentSearch &search)
{
    if (environment.minor == 0)
        return {};
    const QString python = QStringLiteral("python3.%1").arg(environment.minor);
    const auto sitePackages = [&python](const QString &prefix) {
        return QStringList{inFolder(prefix, QStringLiteral("lib/%1/site-packages").arg(python))};
    };
    QStringList folders;
    if (environment.venv)
        folders << sitePackages(environment.folder);
    if (environment.systemPackages) {
        // The user's own packages come before the installation's.
        QString userBase = search.environment.value(QStringLiteral("PYTHONUSERBASE"));
        if (!QDir::isAbsolutePath(userBase))
            userBase = search.home().isEmpty() ? QString() : inFolder(search.home(), QStringLiteral(".local"));
        if (!userBase.isEmpty())
            folders << sitePackages(userBase);
        const QString base = environment.basePrefix.isEmpty() ? environment.folder : environment.basePrefix;
        // Debian's python3 looks in /usr/local's dist-packages, then in its own.
        folders << inFolder(base, QStringLiteral("local/lib/%1/dist-packages").arg(python)) << sitePackages(base)
                << inFolder(base, QStringLiteral("lib/python3/dist-packages"))
                << inFolder(base, QStringLiteral("lib/%1/dist-packages").arg(python));
    }
    return folders;
}

QString installedVersion(const QStringList &folders, const QString &name)
{
    return installedVersions(folders, {name}).value(0);
}

QStringList installedVersions(const QStringList &folders, const QStringList &names)
{
    QStringList wanted;
    std::string initials;
    for (const QString &name : names) {
        wanted << normalised(name);
        initials += char(wanted.constLast().front().toLatin1());
    }
    QStringList versions(names.size());
    qsizetype missing = names.size();
    for (const QString &folder : folders) {
        // One pass of the folder's entries for all the names: a site-packages
        // of a large environment holds hundreds, and QDir's filters would
        // compile a pattern each time.
        DIR *dir = ::opendir(QFile::encodeName(folder).constData());
        if (!dir)
            continue;
        while (const dirent *entry = ::readdir(dir)) {
            // Most entries are other distributions: passed over before any
            // text is made of them.
            const std::string_view raw(entry->d_name);
            if (initials.find(char(std::tolower(static_cast<unsigned char>(raw.front())))) == std::string::npos
                || !(raw.ends_with(".dist-info") || raw.ends_with(".egg-info")))
                continue;
            const QString file = QFile::decodeName(entry->d_name);
            QStringView stem(file);
            if (file.endsWith(QLatin1StringView(".dist-info")))
                stem.chop(10);
            else if (file.endsWith(QLatin1StringView(".egg-info")))
                stem.chop(9);
            else
                continue;
            // NAME-VERSION, and an egg's -pyX.Y after it: the version is
            // what follows the first "-" before a digit (a name may hold a
            // "-" in an old egg-info, never in a dist-info).
            for (qsizetype dash = stem.indexOf(u'-'); dash >= 0; dash = stem.indexOf(u'-', dash + 1)) {
                if (dash + 1 >= stem.size() || !stem.at(dash + 1).isDigit())
                    continue;
                const qsizetype index = wanted.indexOf(normalised(stem.first(dash)));
                if (index >= 0 && versions.at(index).isEmpty()) {
                    const qsizetype end = stem.indexOf(u'-', dash + 1);
                    versions[index] = stem.sliced(dash + 1, (end < 0 ? stem.size() : end) - dash - 1).toString();
                    --missing;
                }
                break;
            }
        }
        ::closedir(dir);
        if (missing == 0)
            break;
    }
    return versions;
}
