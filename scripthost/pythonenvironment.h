#pragma once

#include "scripthost/pythoncandidate.h"

#include <QList>
#include <QProcessEnvironment>
#include <QString>

// The interpreters to try, in order: the activated venv (VIRTUAL_ENV), the
// activated conda environment (CONDA_PREFIX), the python3 that PATH finds (a
// venv's, the version pyenv would run behind its shim, or an installation's
// own), then the loader's libraries of the supported versions newest first
// (scripthost/cpython/versions.h). An environment whose
// Python has no shared library is passed over. Reads files only: no process
// is started. `currentFolder` is where pyenv looks for .python-version and
// what relative PATH entries mean.
QList<PythonCandidate> pythonCandidates(const QProcessEnvironment &environment, const QString &currentFolder);
