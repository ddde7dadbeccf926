#pragma once

#include "environments/pythonenvironment.h"

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Where Python environments are looked for. The places under the home
// folder are the tools' own: pyenv ($PYENV_ROOT or ~/.pyenv), conda's list
// (~/.conda/environments.txt) and installers (~/miniconda3, ~/anaconda3,
// ~/miniforge3, ~/mambaforge, ~/micromamba), virtualenvwrapper ($WORKON_HOME
// or ~/.virtualenvs), pipenv (~/.local/share/virtualenvs), poetry
// (~/.cache/pypoetry/virtualenvs), and every folder directly in the home
// folder that holds a pyvenv.cfg (~/.venv and ~/venv among them).
struct EnvironmentSearch
{
    QProcessEnvironment environment; // HOME, PATH, the activated environments, the tools' variables
    QString currentFolder;           // where the program started: what pyenv's .python-version is looked for from
    QString ownVenv;                 // the detection environment Orvisk makes
    QStringList systemFolders;       // where the system's python3.8 … python3.13 lie
    QStringList condaRoots;          // conda installations outside the home folder
    QStringList libraryFolders;      // where the dynamic loader finds libpython3.X.so.1.0

    // The running process's environment and the system's folders.
    static EnvironmentSearch ofSystem(const QProcessEnvironment &environment, const QString &currentFolder,
                                      const QString &ownVenv);

    QString home() const;
};

// Every environment found, each once however it was reached, with the
// versions of ultralytics, torch and numpy it holds; in the order found:
// the active environments first (pythonCandidates' order), then Orvisk's own,
// the tools' places, the home folder's venvs, the system's and the loader's.
// Reads files only: no process is started.
QList<PythonEnvironment> findPythonEnvironments(const EnvironmentSearch &search);

// `environments` as the list shows them: those that can run ultralytics
// first, then the other usable ones, then the unusable, each group in its order.
QList<PythonEnvironment> listedOrder(QList<PythonEnvironment> environments);

// The environment at `path` (a folder or an executable) with its packages'
// versions, read from its files. `minor` prefers that version where an
// installation holds several.
PythonEnvironment describePython(const QString &path, const EnvironmentSearch &search, int minor = 0);

// Whether `a` and `b` are the one environment, reached two ways.
bool sameEnvironment(const PythonEnvironment &a, const PythonEnvironment &b);

// The folders whose packages `environment` sees, in the order Python looks:
// the user's own (outside a venv), its site-packages, the base's where a venv
// includes them, Debian's dist-packages.
QStringList packageFolders(const PythonEnvironment &environment, const EnvironmentSearch &search);

// The version of the distribution `name` among `folders`' *.dist-info and
// *.egg-info, names compared as pip compares them; empty where none is. The
// first folder that has it counts, as for Python's import.
QString installedVersion(const QStringList &folders, const QString &name);
// The same for each of `names`, in their order.
QStringList installedVersions(const QStringList &folders, const QStringList &names);
