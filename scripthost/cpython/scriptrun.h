#pragma once

// A script's run on the host's thread, which is also the user-interface
// thread: while it runs, that thread's queued events are handled from inside
// the script, so that the window keeps living, and the run can be cancelled.

#include <chrono>

namespace cpython {

// How often the running script stops to handle the thread's events.
constexpr std::chrono::milliseconds eventInterval{30};
// Another interval for the runs from now on: benchmarks compare a run that
// handles no events with one that does.
void setEventInterval(std::chrono::milliseconds interval);
// How long a cancelled script may take to return before it counts as stuck.
constexpr std::chrono::seconds cancelGrace{5};

// From construction to destruction, on the thread that holds the interpreter
// lock: every eventInterval the Python code running on this thread handles
// the thread's queued events (QCoreApplication::processEvents), at its next
// instruction. Threads that the script starts never do: CPython runs the
// call that does it on the thread that started the interpreter only. One at a
// time.
class ScriptRun
{
public:
    ScriptRun();
    // Waits for the helper thread with the interpreter lock released.
    ~ScriptRun();
    ScriptRun(const ScriptRun &) = delete;
    ScriptRun &operator=(const ScriptRun &) = delete;

    // cancel() was called during this run.
    bool cancelled() const;
};

// What the event handling inside the scripts has cost this far: how often
// it ran and the time spent in it, for benchmarks.
struct EventPasses
{
    long long count = 0;
    std::chrono::nanoseconds spent{0};
};
EventPasses eventPasses();

// A run goes on.
bool scriptRunning();
// Raises KeyboardInterrupt in the running script at its next Python
// instruction. Nothing when no script runs.
void cancelScript();
// The script has not returned within cancelGrace of the run's first cancel.
bool cancelOverdue();

} // namespace cpython
