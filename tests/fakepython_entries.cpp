/*
 * Exports three Python C API entry points with canned results, which the environment variable
 * FAKE_PYTHON_MODE varies at each call. Initialization ends in a returned status and starts no
 * interpreter.
 */
#include "scripthost/cpython/pythonapi.h"

#include <cstdlib>
#include <cstring>

using cpython::PyStatus;

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
bool mode(const char *name)
{
    const char *value = std::getenv("FAKE_PYTHON_MODE");
    return value && std::strcmp(value, name) == 0;
}
} // namespace

FAKE_EXPORT const char *Py_GetVersion()
{
    return mode("version") ? "3.7.9 (fake)" : "3.12.0 (fake)";
}

// The defaults of 3.12's PyConfig at the offsets the host checks.
FAKE_EXPORT void PyConfig_InitPythonConfig(void *config)
{
    auto *bytes = static_cast<unsigned char *>(config);
    // Copies raw bytes, so no config struct type is needed; bytes not named below keep what the
    // caller put there.
    const auto setInt = [bytes](int offset, int value) { std::memcpy(bytes + offset, &value, sizeof value); };
    setInt(0, 2);
    setInt(4, 0);
    setInt(8, 1);
    setInt(16, 1);
    // In "layout" mode the 1 lands four bytes early and offset 104 stays untouched.
    setInt(mode("layout") ? 100 : 104, 1); // parse_argv
    setInt(268, 1);                        // pathconfig_warnings
}

FAKE_EXPORT PyStatus Py_InitializeFromConfig(const void *)
{
    // Type 1 marks an error; its message is null when the variable is unset.
    return PyStatus{1, "Py_InitializeFromConfig", std::getenv("FAKE_PYTHON_MESSAGE"), 0};
}
