#pragma once

#include "scripthost/pythoncandidate.h"

#include <QString>
#include <QStringList>

#include <memory>

#include "common/failure.h"

class OutputCapture;
class Prompts;

// A script that cancel() interrupted: the user asked for its end.
class ScriptCancelled : public Failure
{
public:
    ScriptCancelled() : Failure(QStringLiteral("KeyboardInterrupt")) {}
};

// The embedded interpreter with its output capture and the four host
// variables. One per process: CPython's extension modules (numpy) do not
// survive a second initialisation, so a second host is refused.
//
// Precondition for every call: the thread that constructed the host. It keeps
// the interpreter lock from construction to destruction.
class ScriptHost
{
public:
    enum class Variable { Image, Threshold, Path, Model };

    // Loads the library of the first of `candidates` that opens, initialises
    // it as that candidate's python3 would start (a home set by PYTHONHOME
    // wins) with `arguments` after an empty sys.argv[0], sends everything
    // printed to `capture` and asks pyio.read()'s questions through `prompts`.
    // Throws Failure with the start-up message the user must read.
    ScriptHost(const QList<PythonCandidate> &candidates, const QStringList &arguments, OutputCapture &capture,
               Prompts &prompts);
    // The same for bare libraries, each started as its own installation.
    ScriptHost(const QStringList &libraryCandidates, const QStringList &arguments, OutputCapture &capture,
               Prompts &prompts);
    ~ScriptHost();
    ScriptHost(const ScriptHost &) = delete;
    ScriptHost &operator=(const ScriptHost &) = delete;

    void setVariable(Variable variable, const QString &value);
    void setVariable(Variable variable, double value);

    // Runs `lines` as module code in __main__ under `fileName`. Throws Failure
    // with the message of the Python exception that ended it, ScriptCancelled
    // when cancel() was called meanwhile. While the script runs, this thread's
    // queued events are handled from inside it every few tens of milliseconds
    // (QCoreApplication::processEvents): their handlers must not start
    // another script, which is refused.
    void executeScript(const QStringList &lines, const QString &fileName);

    // A script runs: this is called from one of its event handlers.
    bool running() const;
    // Interrupts the running script at its next Python instruction, as if it
    // raised KeyboardInterrupt there. Nothing when no script runs.
    void cancel();
    // The running script has not returned within five seconds of a cancel:
    // it is stuck in native code or does not let itself be interrupted.
    bool cancelOverdue() const;

    // "3.11.2 (main, ...)" as the library reports it.
    QString version() const;
    QString libraryPath() const;
    // "Python 3.12.1 (/home/user/yolo-venv)": the version and sys.prefix, the
    // folder of the environment that runs, as it was at start-up.
    QString pythonName() const;
    // The per-user package folder, site.getusersitepackages() at start-up;
    // empty when Python could not tell.
    QString userSitePackages() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
