/*
 * Builds a PyConfig in a raw byte buffer and starts the interpreter from it. The constructor picks
 * the offsets for the minor version, lets CPython fill in its defaults and compares them with the
 * table before it writes. The setters then store strings through CPython's own calls, and
 * initialise hands over the result, so they must run before it. A status other than ok becomes a
 * Failure.
 */
#include "scripthost/cpython/pyconfig.h"

#include "common/failure.h"
#include "scripthost/cpython/pyobjects.h"
#include "scripthost/cpython/versions.h"

#include <algorithm>
#include <vector>

namespace cpython {

namespace {

[[noreturn]] void fail(const QString &why)
{
    throw Failure(QStringLiteral("Python initialization failed: %1").arg(why));
}

} // namespace

// PyConfig field offsets by minor version (x86-64), measured; the fields
// below `parse_argv` sit at the same offsets in every version.
struct ConfigLayout
{
    // The key of the lookup; the other members are byte offsets from the start of the PyConfig.
    int minor;
    int parseArgv;
    int pathconfigWarnings;
    int home;
    int executable;
};

namespace {

constexpr std::array<ConfigLayout, supportedMinors.size()> configLayouts{{
    {8, 88, 224, 240, 272},
    {9, 88, 224, 240, 272},
    {10, 80, 232, 256, 296},
    {11, 96, 256, 280, 328},
    {12, 104, 268, 288, 336},
    {13, 104, 272, 296, 344},
}};
// A layout for each supported version, in the same order: a version added to
// versions.h needs its PyConfig measured here first.
static_assert(
    [] {
        // Runs at compile time, so a missing or misplaced row stops the build.
        for (size_t i = 0; i < supportedMinors.size(); ++i) {
            if (configLayouts[i].minor != supportedMinors[i])
                return false;
        }
        return true;
    }(),
    "one layout per version of versions.h, in its order");
constexpr int configInitOffset = 0;
constexpr int isolatedOffset = 4;
constexpr int useEnvironmentOffset = 8;
constexpr int installSignalHandlersOffset = 16;

std::vector<wchar_t> wideString(const QString &text)
{
    // The UTF-16 length is an upper bound: where wchar_t has 32 bits, a surrogate pair becomes one
    // character. A single emoji has size 2, so the buffer starts with 3 elements, one is written,
    // and it shrinks to 2 with the terminator.
    std::vector<wchar_t> wide(size_t(text.size()) + 1, L'\0');
    wide.resize(size_t(text.toWCharArray(wide.data())) + 1);
    wide.back() = L'\0';
    return wide;
}

} // namespace

PythonConfig::PythonConfig(int minor)
{
    const auto layout = std::find_if(configLayouts.begin(), configLayouts.end(),
                                     [minor](const ConfigLayout &l) { return l.minor == minor; });
    // The message takes the version text up to its first space, so "3.7.1 (default, ...)" is
    // reported as 3.7.1.
    if (layout == configLayouts.end())
        fail(QStringLiteral("unsupported Python version %1")
                 .arg(QString::fromUtf8(python().Py_GetVersion()).section(u' ', 0, 0)));
    // Points into the constant table, which outlives every PythonConfig.
    m_layout = &*layout;

    python().PyConfig_InitPythonConfig(m_config.data());
    // Writing at a wrong offset would corrupt the interpreter silently: check
    // that the defaults stand where the table says before touching anything.
    if (intAt(configInitOffset) != 2 || intAt(isolatedOffset) != 0 || intAt(useEnvironmentOffset) != 1
        || intAt(installSignalHandlersOffset) != 1 || intAt(m_layout->parseArgv) != 1
        || intAt(m_layout->pathconfigWarnings) != 1 || pointerAt(m_layout->home) != nullptr
        || pointerAt(m_layout->executable) != nullptr) {
        // The destructor does not run when the constructor throws, so the configuration is cleared
        // here.
        python().PyConfig_Clear(m_config.data());
        fail(QStringLiteral("unexpected configuration layout of Python 3.%1").arg(minor));
    }
    // The program's arguments belong to the script, not to the interpreter.
    intAt(m_layout->parseArgv) = 0;
    intAt(m_layout->pathconfigWarnings) = 0;
    // Otherwise Python would put its own SIGINT handler into the host process.
    intAt(installSignalHandlersOffset) = 0;
}

PythonConfig::~PythonConfig()
{
    // Frees the strings CPython allocated for the setters, so the function table must still be in
    // use here.
    python().PyConfig_Clear(m_config.data());
}

int &PythonConfig::intAt(int offset)
{
    return *reinterpret_cast<int *>(m_config.data() + offset);
}

wchar_t *&PythonConfig::pointerAt(int offset)
{
    return *reinterpret_cast<wchar_t **>(m_config.data() + offset);
}

void PythonConfig::check(const PyStatus &status)
{
    // A request to exit (type 2) counts as a failure too.
    if (status.type != 0)
        fail(status.errMsg ? QString::fromUtf8(status.errMsg) : QStringLiteral("Unknown initialization error"));
}

void PythonConfig::setString(int offset, const QString &value)
{
    const std::vector<wchar_t> wide = wideString(value);
    // CPython stores its own copy, so the local buffer may go afterwards.
    check(python().PyConfig_SetString(m_config.data(), &pointerAt(offset), wide.data()));
}

void PythonConfig::setHome(const QString &home)
{
    setString(m_layout->home, home);
}

void PythonConfig::setExecutable(const QString &executable)
{
    setString(m_layout->executable, executable);
}

void PythonConfig::setArguments(const QStringList &arguments)
{
    std::vector<std::vector<wchar_t>> wideArguments{wideString(QString())};
    for (const QString &argument : arguments)
        wideArguments.push_back(wideString(argument));
    // These pointers borrow the buffers of wideArguments, which must live until PyConfig_SetArgv
    // has copied the text. Without arguments the list still has one entry, the empty string.
    std::vector<wchar_t *> argv;
    for (auto &argument : wideArguments)
        argv.push_back(argument.data());
    check(python().PyConfig_SetArgv(m_config.data(), Py_ssize_t(argv.size()), argv.data()));
}

void PythonConfig::initialise()
{
    check(python().Py_InitializeFromConfig(m_config.data()));
}

} // namespace cpython
