#pragma once

#include "scripthost/pythoncandidate.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class OutputCapture;
class Prompts;
class ScriptHost;

// The one thread that owns the embedded interpreter for the program's life:
// it starts the script host, so that CPython takes it for Python's main
// thread (signal.signal, threading.main_thread() and multiprocessing's start
// methods work as in python3), runs every job handed to it, one at a time in
// the order given, and ends the host. The thread that made it, the window's,
// never runs Python and never waits for a script: it hands jobs over and
// hears of their end through its own event loop.
//
// What the script asks of the user (input()) is asked through `prompts` on
// the thread that made this, while the interpreter's thread waits for the
// answer.
class InterpreterThread
{
public:
    // A job's view of itself while it runs.
    class Job
    {
    public:
        // cancel() reached this job: it was asked to end early.
        bool cancelled() const;
        quint64 number() const { return m_number; }

    private:
        friend class InterpreterThread;
        Job(const InterpreterThread &owner, quint64 number) : m_owner(owner), m_number(number) {}
        const InterpreterThread &m_owner;
        quint64 m_number;
    };
    // Runs on the interpreter's thread; must not throw.
    using Work = std::function<void(ScriptHost &host, const Job &job)>;

    // Starts the thread, which starts the host as ScriptHost's constructor
    // does, and waits for it. Throws Failure with the start-up message the
    // user must read; the thread has ended then.
    InterpreterThread(const QList<PythonCandidate> &candidates, const QStringList &arguments, OutputCapture &capture,
                      Prompts &prompts);
    // The same for bare libraries, each started as its own installation.
    InterpreterThread(const QStringList &libraryCandidates, const QStringList &arguments, OutputCapture &capture,
                      Prompts &prompts);
    // finish() without a bound.
    ~InterpreterThread();
    InterpreterThread(const InterpreterThread &) = delete;
    InterpreterThread &operator=(const InterpreterThread &) = delete;

    // Any thread. `work` runs after every job posted before it; the number
    // returned names the job for cancel().
    quint64 post(Work work);
    // Any thread. Cancels every job numbered up to `through`, waiting or
    // running: the script that runs is interrupted at its next Python
    // instruction, a question it asks goes unanswered, and each such job
    // sees Job::cancelled(). Never waits.
    void cancel(quint64 through);
    // The number of the last job posted; 0 before the first.
    quint64 lastPosted() const { return m_lastPosted.load(); }

    // Cancels every job, waits up to `bound` for the one that runs to end,
    // then ends the host on its thread and waits for the thread. False, and
    // the thread left as it is, when the job did not end in time: a native
    // call that does not return. Once true, later calls do nothing.
    bool finish(std::chrono::milliseconds bound = std::chrono::milliseconds::max());

    // What the host told at start-up (ScriptHost's of the same names). Any thread.
    const QString &version() const { return m_version; }
    const QString &libraryPath() const { return m_libraryPath; }
    const QString &pythonName() const { return m_pythonName; }
    const QString &userSitePackages() const { return m_userSitePackages; }

private:
    struct Private;
    std::unique_ptr<Private> d;
    std::atomic<quint64> m_lastPosted{0};
    std::atomic<quint64> m_cancelledThrough{0};
    QString m_version;
    QString m_libraryPath;
    QString m_pythonName;
    QString m_userSitePackages;
};
