#include "scripthost/cpython/scriptrun.h"

#include "scripthost/cpython/pyio.h"
#include "scripthost/cpython/pyobjects.h"

#include <QCoreApplication>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace cpython {

namespace {

using Clock = std::chrono::steady_clock;

// One interpreter per process, one run at a time: CPython calls handleEvents
// without a context of ours, so the run's state is here.
struct RunState
{
    std::atomic<bool> running{false};
    std::atomic<bool> queued{false}; // handleEvents waits in CPython's queue
    std::thread::id thread;          // the run's, the interpreter's first
    bool interrupt = false;          // a cancel waits to be raised
    std::optional<Clock::time_point> cancelledAt;
    std::chrono::milliseconds interval = eventInterval;
    EventPasses passes;
};
RunState state;

// Called by CPython between two instructions of the code running on the
// thread that started the interpreter, with the interpreter lock held. A
// failure returned here is raised at that instruction.
int handleEvents(void *)
{
    state.queued = false;
    // A forked child (a package's worker) holds a copy of the window, which
    // lives in the parent only.
    if (!state.running || inForkedChild() || std::this_thread::get_id() != state.thread)
        return 0;
    if (!state.interrupt && QCoreApplication::instance()) {
        const Clock::time_point started = Clock::now();
        try {
            QCoreApplication::processEvents();
        } catch (...) {
            // Handlers report their own failures; nothing may cross CPython.
        }
        ++state.passes.count;
        state.passes.spent += Clock::now() - started;
    }
    if (std::exchange(state.interrupt, false)) {
        python().PyErr_SetNone(python().exception(python().PyExc_KeyboardInterrupt));
        return -1;
    }
    return 0;
}

// Asks for handleEvents every eventInterval until told to stop. Taking the
// interpreter lock on the way is what makes the thread that runs the script
// notice the call in time: 3.9 to 3.12 do not flag a call queued by a thread
// without the lock, the script's thread sees it once it takes the lock back,
// and waiting for the lock makes it hand the lock over within CPython's
// switch interval.
class Ticker
{
public:
    Ticker() : m_thread([this] { tick(); }) {}
    // Precondition: the interpreter lock is not held by this thread.
    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

private:
    void tick()
    {
        std::unique_lock lock(m_mutex);
        while (!m_wake.wait_for(lock, state.interval, [this] { return m_stopping; })) {
            if (state.queued.exchange(true))
                continue;
            lock.unlock();
            const int gil = python().PyGILState_Ensure();
            if (python().Py_AddPendingCall(&handleEvents, nullptr) != 0)
                state.queued = false; // the queue is full: asked again at the next tick
            python().PyGILState_Release(gil);
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};

std::optional<Ticker> ticker;

} // namespace

ScriptRun::ScriptRun()
{
    state.thread = std::this_thread::get_id();
    state.interrupt = false;
    state.cancelledAt.reset();
    state.running = true;
    ticker.emplace();
}

ScriptRun::~ScriptRun()
{
    state.running = false;
    state.interrupt = false;
    // The helper may be waiting for the lock that this thread holds.
    void *thread = python().PyEval_SaveThread();
    ticker->stop();
    python().PyEval_RestoreThread(thread);
    ticker.reset();
}

bool ScriptRun::cancelled() const
{
    return state.cancelledAt.has_value();
}

EventPasses eventPasses()
{
    return state.passes;
}

void setEventInterval(std::chrono::milliseconds interval)
{
    state.interval = interval;
}

bool scriptRunning()
{
    return state.running;
}

void cancelScript()
{
    if (!state.running)
        return;
    state.interrupt = true;
    if (!state.cancelledAt)
        state.cancelledAt = Clock::now();
}

bool cancelOverdue()
{
    return state.running && state.cancelledAt && Clock::now() - *state.cancelledAt >= cancelGrace;
}

} // namespace cpython
