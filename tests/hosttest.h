#pragma once

// What the tests that start the interpreter share: one script host for the
// whole process, since an interpreter starts only once a process.

#include "common/failure.h"
#include "recordingprompts.h"
#include "scripthost/cpython/pythonlibrary.h"
#include "scripthost/outputcapture.h"
#include "scripthost/scripthost.h"

#include <QGuiApplication>
#include <QObject>
#include <QStringList>
#include <QTest>

#include <memory>

class HostTest : public QObject
{
public:
    // The application, then the host, then the tests of `Test`.
    template <typename Test, typename Application = QGuiApplication>
    static int run(int argc, char *argv[]);

protected:
    static inline ScriptHost *host = nullptr;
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
    std::unique_ptr<ScriptHost> scriptHost;
    try {
        scriptHost =
            std::make_unique<ScriptHost>(cpython::PythonLibrary::defaultCandidates(), QStringList(), output, questions);
    } catch (const Failure &failure) {
        qCritical("the script host did not start: %s", failure.what());
        return 1;
    }
    host = scriptHost.get();
    capture = &output;
    hostPrompts = &questions;
    Test test;
    return QTest::qExec(&test, argc, argv);
}
