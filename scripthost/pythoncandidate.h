#pragma once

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
