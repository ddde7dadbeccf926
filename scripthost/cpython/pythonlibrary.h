#pragma once

#include "scripthost/cpython/pythonapi.h"
#include "scripthost/pythoncandidate.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace cpython {

// One loaded interpreter library with its entry-point table.
class PythonLibrary
{
public:
    // Library names of the supported versions (versions.h), newest first, as
    // the loader finds them.
    static QStringList defaultCandidates();

    // Loads the library of the first candidate that opens (names or full
    // paths) and resolves every entry point. Throws Failure with the message
    // the user reads; no later candidate is tried once one has opened.
    static std::unique_ptr<PythonLibrary> load(const QList<PythonCandidate> &candidates);

    ~PythonLibrary();
    PythonLibrary(const PythonLibrary &) = delete;
    PythonLibrary &operator=(const PythonLibrary &) = delete;

    const PythonApi &api() const { return m_api; }
    // The candidate whose library this is.
    const PythonCandidate &candidate() const { return m_candidate; }
    // The library file after symbolic links are resolved.
    const QString &filePath() const { return m_filePath; }
    // The folder holding lib/python3.X/os.py above the library, or empty.
    QString home(int minor) const;

private:
    PythonLibrary() = default;

    void *m_handle = nullptr;
    void *m_globalHandle = nullptr;
    QString m_filePath;
    PythonCandidate m_candidate;
    PythonApi m_api;
};

} // namespace cpython
