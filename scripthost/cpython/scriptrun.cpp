#include "scripthost/cpython/scriptrun.h"

#include "scripthost/cpython/pyio.h"
#include "scripthost/cpython/pyobjects.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace cpython {

namespace {

// One interpreter per process, one run at a time: CPython calls
// raiseInterrupt without a context of ours, so the run's state is here. The
// mutex orders a cancel against the start and the end of a run.
struct RunState
{
    std::mutex mutex;
    std::condition_variable wake; // the helper: an interrupt to queue, or its end
    bool running = false;
    bool interrupt = false; // asked, not yet raised
    bool cancelled = false; // this run was cancelled
    bool stopping = false;  // the helper ends
    std::function<bool()> cancelCheck;
};
RunState state;

// Called by CPython between two instructions of the code running on the
// thread that started the interpreter, with the interpreter lock held. A
// failure returned here is raised at that instruction.
int raiseInterrupt(void *)
{
    // A forked child (a package's worker) runs nothing of the parent's.
    if (inForkedChild())
        return 0;
    {
        std::lock_guard lock(state.mutex);
        if (!state.running || !std::exchange(state.interrupt, false))
            return 0;
    }
    python().PyErr_SetNone(python().exception(python().PyExc_KeyboardInterrupt));
    return -1;
}

// Queues raiseInterrupt once a cancel asks for it. Taking the interpreter
// lock on the way is what makes the script's thread notice the call in time:
// 3.9 to 3.12 do not flag a call queued by a thread without the lock, the
// script's thread sees it once it takes the lock back, and waiting for the
// lock makes it hand the lock over within CPython's switch interval. Asked
// again every 50 ms while the interrupt has not been raised: a queue that
// was full, or a script inside a native call.
class Interrupter
{
public:
    Interrupter() : m_thread([this] { run(); }) {}
    // Precondition: the interpreter lock is not held by this thread.
    void stop()
    {
        {
            std::lock_guard lock(state.mutex);
            state.stopping = true;
        }
        state.wake.notify_all();
        m_thread.join();
    }

private:
    void run()
    {
        std::unique_lock lock(state.mutex);
        for (;;) {
            state.wake.wait(lock, [] { return state.stopping || state.interrupt; });
            if (state.stopping)
                return;
            lock.unlock();
            const int gil = python().PyGILState_Ensure();
            python().Py_AddPendingCall(&raiseInterrupt, nullptr);
            python().PyGILState_Release(gil);
            lock.lock();
            state.wake.wait_for(lock, std::chrono::milliseconds(50), [] { return state.stopping; });
        }
    }

    std::thread m_thread;
};

std::optional<Interrupter> interrupter;

} // namespace

ScriptRun::ScriptRun()
{
    std::function<bool()> check;
    {
        std::lock_guard lock(state.mutex);
        state.running = true;
        state.interrupt = false;
        state.cancelled = false;
        state.stopping = false;
        check = state.cancelCheck;
    }
    interrupter.emplace();
    if (check && check())
        cancelScript();
}

ScriptRun::~ScriptRun()
{
    {
        std::lock_guard lock(state.mutex);
        state.running = false;
        state.interrupt = false;
    }
    // The helper may be waiting for the lock that this thread holds.
    void *thread = python().PyEval_SaveThread();
    interrupter->stop();
    python().PyEval_RestoreThread(thread);
    interrupter.reset();
}

bool ScriptRun::cancelled() const
{
    std::lock_guard lock(state.mutex);
    return state.cancelled;
}

bool scriptRunning()
{
    std::lock_guard lock(state.mutex);
    return state.running;
}

void cancelScript()
{
    {
        std::lock_guard lock(state.mutex);
        if (!state.running)
            return;
        state.interrupt = true;
        state.cancelled = true;
    }
    state.wake.notify_all();
}

void setCancelCheck(std::function<bool()> check)
{
    std::lock_guard lock(state.mutex);
    state.cancelCheck = std::move(check);
}

} // namespace cpython
