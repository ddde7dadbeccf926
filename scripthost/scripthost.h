#pragma once

#include "scripthost/pythoncandidate.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <type_traits>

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
// What the process holds for its one interpreter, beyond any host object:
// - the interpreter itself, CPython's runtime, its lock held by the host's
//   thread, and its table of built-in modules, which gains pyio;
// - `interpreterStarted` (scripthost.cpp): set at the first start, never
//   cleared, so that a second host is refused;
// - the loaded library (cpython/pythonlibrary), never unloaded, and its entry
//   points, `api` behind python() (cpython/pyobjects.cpp);
// - the capture hook, `targets` (cpython/pyio.cpp): the capture, the prompts
//   and the one thread whose text is kept; with the static `pyioModule` and
//   the host variables' type `variableSpec` (cpython/hostvariable.cpp), tables
//   that CPython may keep pointing into;
// - fork handling: `forkedChild` and its pthread_atfork handler, registered
//   once and never removed (cpython/pyio.cpp), and the os.register_at_fork
//   handler of python/streams.py that gives a child the started streams;
// - the run and its cancel, `state` (cpython/scriptrun.cpp): whether a
//   script runs, a cancel waiting to be raised, the check asked as a run
//   begins; with `interrupter`, the helper thread that queues CPython's
//   pending call that raises it;
// - signals: SIGPIPE ignored for the whole process (scripthost.cpp), and
//   CPython's own signal handlers never installed (cpython/pyconfig), so
//   that SIGINT and the rest stay the program's.
//
// Precondition for every call but cancel(): the thread that constructed the
// host, which CPython then takes for Python's main thread. It keeps the
// interpreter lock from construction to destruction. The program gives the
// host a thread of its own (InterpreterThread), so that the window lives
// whatever the script does.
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
    // Back to None, as at start-up.
    void clearVariable(Variable variable);

    // Runs `lines` as module code in __main__ under `fileName`. Throws Failure
    // with the message of the Python exception that ended it, ScriptCancelled
    // when cancel() was called meanwhile.
    void executeScript(const QStringList &lines, const QString &fileName);

    // A script runs. Any thread.
    static bool running();
    // Interrupts the running script at its next Python instruction, as if it
    // raised KeyboardInterrupt there. Nothing when no script runs. Any thread.
    static void cancel();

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

// The interpreter's state is the process's: a host is neither copied nor
// moved, only made and ended in place.
static_assert(!std::is_copy_constructible_v<ScriptHost> && !std::is_copy_assignable_v<ScriptHost>);
static_assert(!std::is_move_constructible_v<ScriptHost> && !std::is_move_assignable_v<ScriptHost>);
