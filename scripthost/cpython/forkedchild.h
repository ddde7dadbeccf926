#pragma once

// The end of a process the script forked that returned from the script: a
// copy of the whole program, which must never reach the window.

namespace cpython {

// Ends the forked child as python3 ends one: SystemExit's code is its exit
// status (None 0, a number itself, anything else written to stderr and 1),
// another exception's traceback is printed and gives 1, and the interpreter
// is finalised, so that atexit handlers run and buffered output is written.
// Never through exit(): the program's own handlers belong to the parent.
// `succeeded`: the script returned without an exception pending.
[[noreturn]] void leaveForkedChild(bool succeeded);

} // namespace cpython
