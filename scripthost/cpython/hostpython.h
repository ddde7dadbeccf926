#pragma once

// The host's own Python: the files of scripthost/python/, built into the
// program as resources under :/scripthost/python/.

#include "scripthost/cpython/pythonapi.h"

namespace cpython {

// Compiles scripthost/python/`name` under its resource path, so that a
// traceback names the file, and runs it with `globals` as its namespace.
// What it needs from the host is set in `globals` before, never written into
// its text. Returns the new reference that running gives, or null with the
// Python exception pending.
PyObject *runHostPython(const char *name, PyObject *globals);

} // namespace cpython
