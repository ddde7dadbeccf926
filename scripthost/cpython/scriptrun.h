#pragma once

// A script's run on the interpreter's thread, and its cancel from any other
// thread: a KeyboardInterrupt raised at the script's next Python instruction.

#include <functional>

namespace cpython {

// From construction to destruction, on the thread that holds the interpreter
// lock, which is the thread that started the interpreter: CPython runs the
// pending call that raises the interrupt on that thread only. One at a time.
class ScriptRun
{
public:
    ScriptRun();
    // Waits for the helper thread that queues the interrupt, with the
    // interpreter lock released.
    ~ScriptRun();
    ScriptRun(const ScriptRun &) = delete;
    ScriptRun &operator=(const ScriptRun &) = delete;

    // cancelScript() reached this run, or the cancel check said so at its start.
    bool cancelled() const;
};

// A run goes on. Any thread.
bool scriptRunning();
// Raises KeyboardInterrupt in the running script at its next Python
// instruction. Nothing when no script runs. Any thread; never waits for the
// interpreter lock.
void cancelScript();
// Asked as each run begins, once it counts as running: true cancels it at
// its first instruction. A cancel that comes just before a run begins, for
// that run, is not lost so: cancelScript() finds no run to interrupt, and
// this check, made after the run was marked running, sees it.
void setCancelCheck(std::function<bool()> check);

} // namespace cpython
