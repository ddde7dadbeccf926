#pragma once

// The one line the user reads for the Python exception that ended a run or
// the start-up: "ValueError: bad value", a syntax error with its line and
// offset, SystemExit with its code. The traceback goes to sys.stderr, into the
// output capture, first.

#include <QString>

namespace cpython {

// Precondition: a Python exception is pending. Leaves none pending.
QString failureMessage();

} // namespace cpython
