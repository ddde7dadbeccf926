/*
 * Runs an embedded Python host on a thread of its own and feeds it numbered jobs from a queue. The
 * constructor blocks until the host is up or has failed; after that post() appends work and the
 * thread's loop takes it out one job at a time. Cancelling is a mark, the number up to which jobs
 * count as cancelled, backed by an interrupt for the running script and by abandoning the question
 * it waits on. Questions travel the other way, queued to the thread that built the object while
 * the asking thread sleeps.
 */
#include "scripthost/interpreterthread.h"

#include "common/failure.h"
#include "common/prompts.h"
#include "scripthost/cpython/scriptrun.h"
#include "scripthost/scripthost.h"

#include <QObject>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace {

// Python's main thread of a python3 started from a shell has the shell's
// stack limit, 8 MiB on most systems; a thread gets what the C library
// gives, which may be less, and deep imports (torch) recurse far.
constexpr uint interpreterStack = 16u << 20;

QList<PythonCandidate> librariesOnly(const QStringList &libraries)
{
    QList<PythonCandidate> candidates;
    for (const QString &library : libraries)
        candidates << PythonCandidate{library, {}, {}, {}};
    return candidates;
}

// The questions of the interpreter's thread, asked on the thread that made
// the interpreter thread, whose event loop shows them; the asking thread
// waits for the answer, or until the question is abandoned (a cancel, the
// end), which answers it as cancelled.
class ForwardedPrompts : public Prompts
{
public:
    explicit ForwardedPrompts(Prompts &target) : m_target(target) {}

    void showBox(const Box &box) override
    {
        ask<bool>([box](Prompts &prompts) {
            prompts.showBox(box);
            return true;
        });
    }
    std::optional<QString> askText(const QString &caption, const QString &prompt, const QString &initial) override
    {
        // The arguments are copied into the lambda, which may still sit in the event queue after
        // an abandoned call has returned.
        return ask<std::optional<QString>>([=](Prompts &prompts) { return prompts.askText(caption, prompt, initial); });
    }
    std::optional<QString> openPicture(const PictureDialog &dialog) override
    {
        return ask<std::optional<QString>>([=](Prompts &prompts) { return prompts.openPicture(dialog); });
    }
    std::optional<QString> savePicture(const PictureDialog &dialog) override
    {
        return ask<std::optional<QString>>([=](Prompts &prompts) { return prompts.savePicture(dialog); });
    }
    std::optional<QString> openModel(const PictureDialog &dialog) override
    {
        return ask<std::optional<QString>>([=](Prompts &prompts) { return prompts.openModel(dialog); });
    }
    std::optional<QString> saveResults(const PictureDialog &dialog) override
    {
        return ask<std::optional<QString>>([=](Prompts &prompts) { return prompts.saveResults(dialog); });
    }
    std::optional<QString> chooseFolder(const FolderDialog &dialog) override
    {
        return ask<std::optional<QString>>([=](Prompts &prompts) { return prompts.chooseFolder(dialog); });
    }

    // The question waiting now, if any, is answered as cancelled.
    void abandon()
    {
        std::lock_guard lock(m_mutex);
        // A counter needs no reset: a question compares it with the value read at its own start,
        // so one asked later is not touched.
        ++m_abandoned;
        m_answered.notify_all();
    }

private:
    // Queues the question to m_context's thread and sleeps until an answer is stored or the
    // abandon counter moves. Calling it on m_context's own thread would block the event loop that
    // has to deliver the question.
    template <typename Answer>
    Answer ask(std::function<Answer(Prompts &)> question)
    {
        struct Exchange
        {
            std::optional<Answer> answer;
            bool abandoned = false;
        };
        // Shared ownership, because after an abandon the asker leaves while the queued call still
        // uses it.
        auto exchange = std::make_shared<Exchange>();
        std::unique_lock lock(m_mutex);
        // Read before the question is queued, so an abandon that falls between the queueing and
        // the wait still counts: read as 2, raised to 3, and the wait returns at once.
        const quint64 abandonedBefore = m_abandoned;
        lock.unlock();
        QMetaObject::invokeMethod(
            &m_context,
            [this, exchange, question] {
                {
                    std::lock_guard lock(m_mutex);
                    // The asker has gone, so a question still in the event queue is not shown.
                    if (exchange->abandoned)
                        return;
                }
                std::optional<Answer> answer;
                try {
                    answer = question(m_target);
                } catch (...) {
                    // Answered as cancelled: nothing of the window's may cross to Python.
                }
                std::lock_guard lock(m_mutex);
                exchange->answer = std::move(answer);
                m_answered.notify_all();
            },
            Qt::QueuedConnection);
        lock.lock();
        m_answered.wait(lock, [&] { return exchange->answer || m_abandoned != abandonedBefore; });
        exchange->abandoned = true;
        // Without an answer the result is Answer{}: false, or an empty optional. When an answer
        // and an abandon both came, the answer wins.
        return exchange->answer ? std::move(*exchange->answer) : Answer{};
    }

    Prompts &m_target;
    QObject m_context; // of the thread that made this
    std::mutex m_mutex;
    std::condition_variable m_answered;
    quint64 m_abandoned = 0;
};

} // namespace

struct InterpreterThread::Private
{
    explicit Private(Prompts &prompts) : prompts(prompts) {}

    void run(InterpreterThread &owner, const QList<PythonCandidate> &candidates, const QStringList &arguments,
             OutputCapture &capture);

    ForwardedPrompts prompts;
    std::unique_ptr<QThread> thread;

    // Guards the fields below except `finished`, which the constructor and finish() use without
    // it.
    std::mutex mutex;
    // Serves three waits: the constructor's for `started`, the loop's for a job or the end, and
    // finish()'s for `running` to be 0.
    std::condition_variable changed;
    bool started = false;
    std::optional<QString> startFailure;
    std::deque<std::pair<quint64, Work>> jobs;
    quint64 running = 0; // the job that runs; 0 for none
    bool ending = false;
    bool finished = false;
};

InterpreterThread::InterpreterThread(const QStringList &libraryCandidates, const QStringList &arguments,
                                     OutputCapture &capture, Prompts &prompts)
    : InterpreterThread(librariesOnly(libraryCandidates), arguments, capture, prompts)
{
}

InterpreterThread::InterpreterThread(const QList<PythonCandidate> &candidates, const QStringList &arguments,
                                     OutputCapture &capture, Prompts &prompts)
    : d(std::make_unique<Private>(prompts))
{
    // The candidates and arguments are copied into the thread's function; `capture` and the
    // prompts are only referred to and must outlive the thread.
    d->thread.reset(QThread::create([=, this, &capture] { d->run(*this, candidates, arguments, capture); }));
    d->thread->setObjectName(QStringLiteral("Python"));
    d->thread->setStackSize(interpreterStack);
    d->thread->start();
    std::unique_lock lock(d->mutex);
    d->changed.wait(lock, [this] { return d->started; });
    if (d->startFailure) {
        const QString message = *d->startFailure;
        lock.unlock();
        // The thread must have ended before the throw, which destroys `d` and with it the QThread
        // and the mutex.
        d->thread->wait();
        d->finished = true;
        throw Failure(message);
    }
}

InterpreterThread::~InterpreterThread()
{
    finish();
}

void InterpreterThread::Private::run(InterpreterThread &owner, const QList<PythonCandidate> &candidates,
                                     const QStringList &arguments, OutputCapture &capture)
{
    std::unique_ptr<ScriptHost> host;
    try {
        host = std::make_unique<ScriptHost>(candidates, arguments, capture, prompts);
        // These strings are written before `started` is set under the mutex and not again, so
        // other threads can read them without a lock once the constructor has returned.
        owner.m_version = host->version();
        owner.m_libraryPath = host->libraryPath();
        owner.m_pythonName = host->pythonName();
        owner.m_userSitePackages = host->userSitePackages();
    } catch (const Failure &failure) {
        std::lock_guard lock(mutex);
        startFailure = failure.message();
    }
    {
        std::lock_guard lock(mutex);
        // Set after a failed start as well, or the constructor would go on waiting.
        started = true;
    }
    changed.notify_all();
    if (!host)
        return;
    // A cancel that came before the job's script began is its script's.
    cpython::setCancelCheck([this, &owner] {
        std::lock_guard lock(mutex);
        return running != 0 && running <= owner.m_cancelledThrough.load();
    });
    for (;;) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return ending || !jobs.empty(); });
        if (jobs.empty())
            break;
        auto [number, work] = std::move(jobs.front());
        jobs.pop_front();
        running = number;
        // The work must run unlocked: the cancel check above takes this mutex on this same thread,
        // and post() and cancel() must get in meanwhile.
        lock.unlock();
        try {
            work(*host, Job(owner, number));
        } catch (...) {
            // A job reports its own failures; one that escapes ends nothing else.
        }
        lock.lock();
        running = 0;
        lock.unlock();
        changed.notify_all();
    }
    // The check refers to this object, so it is withdrawn before the thread ends.
    cpython::setCancelCheck({});
    host.reset();
}

bool InterpreterThread::Job::cancelled() const
{
    // With the mark at 4, jobs 3 and 4 are cancelled and 5 is not. Numbers start at 1, so the
    // initial mark of 0 cancels nothing.
    return m_number <= m_owner.m_cancelledThrough.load();
}

quint64 InterpreterThread::post(Work work)
{
    std::lock_guard lock(d->mutex);
    // Numbered under the lock, so the queue's order is the order of the numbers even when two
    // threads post at once.
    const quint64 number = ++m_lastPosted;
    d->jobs.emplace_back(number, std::move(work));
    d->changed.notify_all();
    return number;
}

void InterpreterThread::cancel(quint64 through)
{
    // The mark only rises: cancel(5) after cancel(7) leaves 7. It is raised before `running` is
    // looked at, so a script that has yet to begin meets it in the cancel check. Waiting jobs stay
    // queued and still run, seeing Job::cancelled().
    quint64 seen = m_cancelledThrough.load();
    while (seen < through && !m_cancelledThrough.compare_exchange_weak(seen, through)) {}
    // Under the lock, the script that runs is the running job's: the next
    // job cannot begin meanwhile.
    std::lock_guard lock(d->mutex);
    if (d->running != 0 && d->running <= through) {
        ScriptHost::cancel();
        d->prompts.abandon();
    }
}

// After a false return `ending` stays set, so the thread ends by itself once the job returns, and
// a later call can take up the wait again.
bool InterpreterThread::finish(std::chrono::milliseconds bound)
{
    if (d->finished)
        return true;
    cancel(lastPosted());
    {
        std::unique_lock lock(d->mutex);
        d->ending = true;
        // Jobs that have not begun are dropped without being called.
        d->jobs.clear();
        d->changed.notify_all();
        const auto idle = [this] { return d->running == 0; };
        // wait_for() adds the bound to the current time, which the largest value would overflow.
        if (bound == std::chrono::milliseconds::max())
            d->changed.wait(lock, idle);
        else if (!d->changed.wait_for(lock, bound, idle))
            return false;
    }
    d->thread->wait();
    d->finished = true;
    return true;
}
