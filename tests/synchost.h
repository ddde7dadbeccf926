#pragma once

// The interpreter's thread as the tests drive it: each call hands a job over
// and waits for it, handling this thread's events meanwhile (the script's
// questions are asked here), as ScriptHost's calls would if they ran here.
// Failures come back as they were thrown.

#include "common/failure.h"
#include "scripthost/interpreterthread.h"
#include "scripthost/scripthost.h"

#include <QStringList>
#include <QTest>
#include <limits>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

class SyncHost
{
public:
    explicit SyncHost(InterpreterThread &python) : m_python(python) {}

    // Runs `work` on the interpreter's thread and waits for it; what it
    // throws is thrown here.
    void call(const std::function<void(ScriptHost &)> &work)
    {
        struct Done
        {
            std::atomic<bool> done{false};
            std::exception_ptr failure;
        };
        auto state = std::make_shared<Done>();
        m_python.post([state, work](ScriptHost &host, const InterpreterThread::Job &) {
            try {
                work(host);
            } catch (...) {
                state->failure = std::current_exception();
            }
            state->done = true;
        });
        if (!QTest::qWaitFor([&] { return state->done.load(); }, std::numeric_limits<int>::max()))
            throw Failure(QStringLiteral("the interpreter did not answer"));
        if (state->failure)
            std::rethrow_exception(state->failure);
    }

    void executeScript(const QStringList &lines, const QString &fileName)
    {
        call([&](ScriptHost &host) { host.executeScript(lines, fileName); });
    }
    template <typename Value>
    void setVariable(ScriptHost::Variable variable, const Value &value)
    {
        call([&](ScriptHost &host) { host.setVariable(variable, value); });
    }

    // Any thread, as ScriptHost's.
    static bool running() { return ScriptHost::running(); }
    // Cancels whatever was handed over.
    void cancel() { m_python.cancel(m_python.lastPosted()); }

    QString version() const { return m_python.version(); }
    QString libraryPath() const { return m_python.libraryPath(); }
    QString pythonName() const { return m_python.pythonName(); }
    QString userSitePackages() const { return m_python.userSitePackages(); }

    InterpreterThread &thread() { return m_python; }

private:
    InterpreterThread &m_python;
};
