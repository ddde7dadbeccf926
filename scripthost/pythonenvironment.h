#pragma once

#include <QList>
#include <QProcessEnvironment>
#include <QString>

// One interpreter library to try, and how it starts: as the python3 of the
// environment it was found in would start.
struct PythonCandidate
{
    QString library;    // a full path, or a file name for the dynamic loader to find
    QString executable; // the environment's python3, its sys.executable; empty: left to CPython
    QString home;       // the installation whose standard library it runs; empty: the library's own
    QString venvConfig; // the pyvenv.cfg of the venv it runs in; empty outside a venv

    friend bool operator==(const PythonCandidate &, const PythonCandidate &) = default;
};

// The interpreters to try, in order: the activated venv (VIRTUAL_ENV), the
// activated conda environment (CONDA_PREFIX), the python3 that PATH finds (a
// venv's, the version pyenv would run behind its shim, or an installation's
// own), then the loader's libraries 3.13 down to 3.8. An environment whose
// Python has no shared library is passed over. Reads files only: no process
// is started. `currentFolder` is where pyenv looks for .python-version and
// what relative PATH entries mean.
QList<PythonCandidate> pythonCandidates(const QProcessEnvironment &environment, const QString &currentFolder);
