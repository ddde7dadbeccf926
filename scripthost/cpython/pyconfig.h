#pragma once

// The interpreter's start-up configuration, a PyConfig of the loaded version
// written through field offsets measured for each version: the host builds
// without the interpreter's headers, and PyConfig's layout differs between
// versions.

#include <QString>
#include <QStringList>

#include <array>

namespace cpython {

struct PyStatus;
struct ConfigLayout;

// The standard configuration (environment variables honoured, site imported,
// not isolated) with path-configuration warnings and signal handlers off and
// sys.argv not parsed as interpreter options. Throws Failure with the
// start-up message when the version is not one of versions.h or its fields
// are not where the measurements put them.
class PythonConfig
{
public:
    explicit PythonConfig(int minor);
    ~PythonConfig();
    PythonConfig(const PythonConfig &) = delete;
    PythonConfig &operator=(const PythonConfig &) = delete;

    // The installation whose standard library the interpreter runs.
    void setHome(const QString &home);
    // sys.executable: CPython's site module takes a venv's pyvenv.cfg beside it.
    void setExecutable(const QString &executable);
    // sys.argv: an empty string, then `arguments` unparsed.
    void setArguments(const QStringList &arguments);

    // Py_InitializeFromConfig. Throws Failure with the interpreter's status.
    void initialise();

private:
    void check(const PyStatus &status);
    void setString(int offset, const QString &value);
    int &intAt(int offset);
    wchar_t *&pointerAt(int offset);

    const ConfigLayout *m_layout = nullptr;
    // Over-sized for every version's PyConfig (448 bytes in 3.13).
    alignas(16) std::array<unsigned char, 1024> m_config{};
};

} // namespace cpython
