#pragma once

// The interpreter's thread as the benchmarks drive it: a job handed over and
// waited for in this thread's event loop, which goes on meanwhile.

#include "common/failure.h"
#include "common/prompts.h"
#include "scripthost/cpython/pythonlibrary.h"
#include "scripthost/interpreterthread.h"
#include "scripthost/outputcapture.h"
#include "scripthost/scripthost.h"

#include <QEventLoop>
#include <QMetaObject>

#include <cstdio>
#include <exception>
#include <functional>
#include <memory>

// The interpreter the program would start, on its thread; none where it
// cannot start, with why printed.
inline std::unique_ptr<InterpreterThread> startInterpreter(OutputCapture &capture, Prompts &prompts)
{
    try {
        return std::make_unique<InterpreterThread>(cpython::PythonLibrary::defaultCandidates(), QStringList(), capture,
                                                   prompts);
    } catch (const Failure &failure) {
        std::printf("the script host did not start: %s\n", failure.what());
        return nullptr;
    }
}

// Runs `work` on the interpreter's thread; returns once it is done, its
// failure thrown here.
inline void onInterpreter(InterpreterThread &python, const std::function<void(ScriptHost &)> &work)
{
    QEventLoop loop;
    std::exception_ptr failure;
    python.post([&](ScriptHost &host, const InterpreterThread::Job &) {
        try {
            work(host);
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    if (failure)
        std::rethrow_exception(failure);
}

// Returns once `signal` of `sender` was emitted with `value`, after `start`.
template <typename Sender, typename Signal, typename Value>
void runUntil(const std::function<void()> &start, Sender *sender, Signal signal, Value value)
{
    QEventLoop loop;
    const QMetaObject::Connection connection = QObject::connect(sender, signal, &loop, [&](Value emitted) {
        if (emitted == value)
            loop.quit();
    });
    start();
    loop.exec();
    QObject::disconnect(connection);
}
