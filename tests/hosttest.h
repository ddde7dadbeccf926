#pragma once

// What the tests that start the interpreter share: one interpreter, on its
// own thread, for the whole process, since an interpreter starts only once
// a process.

#include "common/failure.h"
#include "recordingprompts.h"
#include "scripthost/cpython/pythonlibrary.h"
#include "scripthost/interpreterthread.h"
#include "scripthost/outputcapture.h"
#include "synchost.h"

#include <QGuiApplication>
#include <QObject>
#include <QStringList>
#include <QTest>

#include <memory>

class HostTest : public QObject
{
public:
    // The application, then the interpreter's thread, then the tests of `Test`.
    template <typename Test, typename Application = QGuiApplication>
    static int run(int argc, char *argv[]);

protected:
    static inline InterpreterThread *python = nullptr;
    static inline SyncHost *host = nullptr; // the interpreter, waited for
    static inline OutputCapture *capture = nullptr;
    static inline RecordingPrompts *hostPrompts = nullptr; // where Python's input() asks
};

template <typename Test, typename Application>
int HostTest::run(int argc, char *argv[])
{
    Application application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    OutputCapture output({OutputCapture::designLine});
    RecordingPrompts questions;
    std::unique_ptr<InterpreterThread> thread;
    try {
        thread = std::make_unique<InterpreterThread>(cpython::PythonLibrary::defaultCandidates(), QStringList(), output,
                                                     questions);
    } catch (const Failure &failure) {
        qCritical("the script host did not start: %s", failure.what());
        return 1;
    }
    SyncHost sync(*thread);
    python = thread.get();
    host = &sync;
    capture = &output;
    hostPrompts = &questions;
    Test test;
    return QTest::qExec(&test, argc, argv);
}
