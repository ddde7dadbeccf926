#pragma once

#include "scripthost/pythoncandidate.h"

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

// Debian keeps an installation's libraries in a folder named for the platform.
#if defined(__x86_64__)
inline constexpr QLatin1StringView debianMultiarch("x86_64-linux-gnu");
#elif defined(__aarch64__)
inline constexpr QLatin1StringView debianMultiarch("aarch64-linux-gnu");
#else
inline constexpr QLatin1StringView debianMultiarch;
#endif

// A Python environment as its files describe it, without starting it: a
// venv, a conda environment or an installation (the system's, pyenv's, one
// built by hand).
struct PythonEnvironment
{
    QString folder;     // a venv's folder, a conda environment's or an installation's prefix
    QString executable; // its python3
    QString setting;    // what the settings keep for it: its folder, or the executable it was found by
    int minor = 0;      // 3.minor; 0 when its files do not tell
    QString version;    // "3.11.2" where its files name it, else "3.11"
    // How it starts; none where it cannot. A venv whose settings file is not
    // UTF-8 keeps it, though it is unusable: CPython's site module stops there.
    std::optional<PythonCandidate> candidate;
    QString unusable;           // why it cannot be used, in the user's words; empty where it can
    bool venv = false;          // packages of its own, the base's only with include-system-site-packages
    bool systemPackages = true; // the base's and the user's packages are on its path too
    QString basePrefix;         // the installation it runs
    // Versions of the packages the detection needs, from their dist-info or
    // egg-info; empty where not installed or not looked for.
    QString ultralytics;
    QString torch;
    QString numpy;

    bool usable() const { return candidate.has_value() && unusable.isEmpty(); }
};

// The reasons an environment cannot be used, as the list shows them.
namespace unusableBecause {
QString noSharedLibrary();
QString settingsNotUtf8();
QString baseMissing();
QString unsupportedVersion(const QString &version);
QString notAnEnvironment();
QString missing();
} // namespace unusableBecause

// The environment at `path`: a folder (a venv, a conda environment, an
// installation's prefix) or a Python executable. `minor` prefers that
// version where an installation holds several. Reads files only; the
// package versions are left empty. Never nothing: an environment that
// cannot be used says why.
PythonEnvironment probePython(const QString &path, int minor = 0);

// The user's active environments, in the order they are tried: the
// activated venv (VIRTUAL_ENV), the activated conda environment
// (CONDA_PREFIX), the python3 that PATH finds (a venv's, the version pyenv
// would run behind its shim, or an installation's own), each where it is
// found, usable or not. Reads files only.
QList<PythonEnvironment> activeEnvironments(const QProcessEnvironment &environment, const QString &currentFolder);

// The interpreters to try, in order: the usable active environments, then the
// loader's libraries of the supported versions newest first
// (scripthost/cpython/versions.h). An environment that cannot be used (whose
// Python has no shared library, whose pyvenv.cfg is not UTF-8) is passed
// over. Reads files only: no process is started. `currentFolder` is where
// pyenv looks for .python-version and what relative PATH entries mean.
QList<PythonCandidate> pythonCandidates(const QProcessEnvironment &environment, const QString &currentFolder);

// What a start tries, and what it tells the user of it.
struct StartingPython
{
    QList<PythonCandidate> candidates;
    // Log lines: the chosen environment that could not be used, the
    // environments the automatic order passed over.
    QStringList notes;
    QString chosenPath;                    // the environment chosen, as the settings name it
    std::optional<PythonCandidate> chosen; // its candidate, tried first
};

// The chosen environment at `chosenPath` (empty: none) first, when its files
// show it can be used, then the automatic order of pythonCandidates.
StartingPython startingPython(const QProcessEnvironment &environment, const QString &currentFolder,
                              const QString &chosenPath);

// The note for a chosen environment whose library did not load, once the
// host started with `loadedLibrary`; nothing where it did or none was chosen.
std::optional<QString> chosenNotLoaded(const StartingPython &starting, const QString &loadedLibrary);

// The log line for a chosen environment that could not be used.
QString chosenRefusedNote(const QString &path, const QString &reason);
