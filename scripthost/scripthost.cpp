#include "scripthost/scripthost.h"

#include "common/failure.h"
#include "scripthost/cpython/failuremessage.h"
#include "scripthost/cpython/forkedchild.h"
#include "scripthost/cpython/hostpython.h"
#include "scripthost/cpython/hostvariable.h"
#include "scripthost/cpython/pyconfig.h"
#include "scripthost/cpython/pyio.h"
#include "scripthost/cpython/pyobjects.h"
#include "scripthost/cpython/pythonlibrary.h"
#include "scripthost/cpython/scriptrun.h"
#include "scripthost/outputcapture.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <array>
#include <csignal>
#include <thread>

using namespace cpython;

namespace {

// Process-wide, beyond any host: CPython's extension modules do not survive
// a second initialisation in one process.
bool interpreterStarted = false;

QList<PythonCandidate> librariesOnly(const QStringList &libraries)
{
    QList<PythonCandidate> candidates;
    for (const QString &library : libraries)
        candidates << PythonCandidate{library, {}, {}, {}};
    return candidates;
}

bool isUtf8File(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true; // nothing to say of it
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(file.read(qint64(1) << 20));
    return !decoder.hasError();
}

} // namespace

struct ScriptHost::Private
{
    void start(const QList<PythonCandidate> &candidates, const QStringList &arguments);
    void initialise(int minor, const QStringList &arguments);
    void runInMain(const char *name);
    void readInterpreter();
    void runInPyio(const char *name);
    void runSource(const QByteArray &utf8, const char *fileName);
    bool threadsEnded();
    void shutdown();
    PyObject *variable(Variable which) const { return variables[size_t(which)].get(); }
    // The host's precondition: the thread that started it, which holds the
    // interpreter lock from then on.
    bool onOwnThread() const { return std::this_thread::get_id() == ownThread; }

    std::thread::id ownThread = std::this_thread::get_id();
    std::unique_ptr<PythonLibrary> library;
    Ref variableType;
    std::array<Ref, 4> variables;
    QString prefix;           // sys.prefix at start-up
    QString userSitePackages; // site.getusersitepackages() at start-up
};

ScriptHost::ScriptHost(const QStringList &libraryCandidates, const QStringList &arguments, OutputCapture &capture,
                       Prompts &prompts)
    : ScriptHost(librariesOnly(libraryCandidates), arguments, capture, prompts)
{
}

ScriptHost::ScriptHost(const QList<PythonCandidate> &candidates, const QStringList &arguments, OutputCapture &capture,
                       Prompts &prompts)
    : d(std::make_unique<Private>())
{
    if (interpreterStarted)
        throw Failure(QStringLiteral("Python initialization failed: the interpreter was already "
                                     "started in this process"));
    watchForks();
    // CPython ignores SIGPIPE when it installs its signal handlers, which the
    // host leaves to the program: without this, a package writing to a pipe
    // whose reader has gone (a worker process that failed to start) would end
    // the program instead of raising BrokenPipeError.
    std::signal(SIGPIPE, SIG_IGN);
    attachPyio(capture, prompts);
    try {
        d->start(candidates, arguments);
    } catch (const Failure &) {
        detachPyio();
        use(nullptr); // the library goes with `d`
        throw;
    }
    try {
        d->runInMain("streams.py");
        d->runInMain("executable.py");
        d->variableType.reset(python().PyType_FromSpec(&hostVariableSpec()));
        if (!d->variableType)
            throw Failure(failureMessage());
        PyObject *mainDict = python().PyModule_GetDict(python().PyImport_AddModule("__main__"));
        const char *names[] = {"image", "threshold", "path", "model"};
        for (size_t i = 0; i < d->variables.size(); ++i) {
            Ref &object = d->variables[i];
            object.reset(python().PyType_GenericAlloc(d->variableType.get(), 0));
            if (!object || python().PyDict_SetItemString(mainDict, names[i], object.get()) < 0)
                throw Failure(failureMessage());
        }
        d->readInterpreter();
    } catch (const Failure &failure) {
        d->shutdown();
        throw Failure(QStringLiteral("Python initialization failed: %1").arg(failure.message()));
    }
}

void ScriptHost::Private::start(const QList<PythonCandidate> &candidates, const QStringList &arguments)
{
    library = PythonLibrary::load(candidates);
    use(&library->api());

    const QString version = QString::fromUtf8(python().Py_GetVersion());
    static const QRegularExpression versionPattern(QStringLiteral("^3\\.(\\d+)\\b"));
    const QRegularExpressionMatch match = versionPattern.match(version);
    const int minor = match.hasMatch() ? match.captured(1).toInt() : 0;
    initialise(minor, arguments);
}

void ScriptHost::Private::initialise(int minor, const QStringList &arguments)
{
    PythonConfig config(minor);
    // Without a home, a pyenv library can pick up another installation's
    // standard library from the program name's search. A home the user set
    // is CPython's to read.
    const PythonCandidate &candidate = library->candidate();
    const QString home = candidate.home.isEmpty() ? library->home(minor) : candidate.home;
    if (!home.isEmpty() && qEnvironmentVariableIsEmpty("PYTHONHOME"))
        config.setHome(home);
    // Started as the environment's python3: CPython's site module then takes
    // a venv's pyvenv.cfg beside it for sys.prefix and its site-packages. A
    // library the loader found runs as its own installation's python3, not
    // as the python3 that PATH leads to, whose venv would become its prefix.
    QString executable = candidate.executable;
    if (executable.isEmpty() && !home.isEmpty()) {
        const QString own = QStringLiteral("%1/bin/python3.%2").arg(home).arg(minor);
        if (QFileInfo(own).isFile())
            executable = own;
    }
    if (!executable.isEmpty())
        config.setExecutable(executable);
    config.setArguments(arguments);

    interpreterStarted = true;
    python().PyImport_AppendInittab("pyio", &pyioInit);
    try {
        config.initialise();
    } catch (const Failure &failure) {
        // CPython's site module reads a venv's pyvenv.cfg as UTF-8 and says
        // only that it failed to import: name the file to look at.
        if (!candidate.venvConfig.isEmpty() && !isUtf8File(candidate.venvConfig))
            throw Failure(QStringLiteral("%1 (%2 is not UTF-8 text)").arg(failure.message(), candidate.venvConfig));
        throw;
    }
}

void ScriptHost::Private::runSource(const QByteArray &utf8, const char *fileName)
{
    if (python().PyErr_Occurred())
        throw Failure(failureMessage());
    // The compiler reads a C string: a NUL would silently cut the script.
    if (utf8.contains('\0')) {
        python().PyErr_SetString(python().exception(python().PyExc_ValueError),
                                 "source code string cannot contain null bytes");
        throw Failure(failureMessage());
    }
    Ref code(python().Py_CompileStringExFlags(utf8.constData(), fileName, cpython::fileInput, nullptr, -1));
    if (!code)
        throw Failure(failureMessage());
    PyObject *mainDict = python().PyModule_GetDict(python().PyImport_AddModule("__main__"));
    Ref result(python().PyEval_EvalCode(code.get(), mainDict, mainDict));
    // A process the script forked and that returns from it is a copy of the
    // whole program: it ends here, before it reaches the window.
    if (inForkedChild())
        leaveForkedChild(result.get() != nullptr);
    if (!result)
        throw Failure(failureMessage());
}

// Runs the host's start-up file `name` in __main__. Throws Failure with the
// message of the exception that ended it.
void ScriptHost::Private::runInMain(const char *name)
{
    PyObject *mainDict = python().PyModule_GetDict(python().PyImport_AddModule("__main__"));
    Ref result(runHostPython(name, mainDict));
    if (!result)
        throw Failure(failureMessage());
}

// sys.prefix and the user's site-packages, as interpreter.py reads them in a
// namespace of its own, binding nothing in __main__; each empty when it
// failed or is not a str.
void ScriptHost::Private::readInterpreter()
{
    Ref globals(python().PyDict_New());
    if (!globals) {
        python().PyErr_Clear();
        return;
    }
    // Before 3.10 code run in a namespace without builtins gets None alone.
    python().PyDict_SetItemString(globals.get(), "__builtins__", python().PyImport_AddModule("builtins"));
    Ref result(runHostPython("interpreter.py", globals.get()));
    python().PyErr_Clear();
    const auto text = [&globals](const char *name) {
        PyObject *value = python().PyDict_GetItemString(globals.get(), name); // borrowed
        const std::optional<QString> string = value ? stringValue(value) : std::nullopt;
        python().PyErr_Clear();
        return string.value_or(QString());
    };
    prefix = text("prefix");
    userSitePackages = text("user_site_packages");
}

ScriptHost::~ScriptHost()
{
    Q_ASSERT(d->onOwnThread());
    d->shutdown();
}

void ScriptHost::Private::shutdown()
{
    if (!library)
        return;
    detachPyio();
    for (Ref &variable : variables) {
        if (variable)
            setHostValue(variable.get(), nullptr);
        variable.reset();
    }
    variableType.reset();
    python().PyErr_Clear();
    // Finalising would wait for threads that never end without a bound: then
    // the interpreter stays as it is, its lock held by this thread, so they
    // stay still until the process ends.
    if (threadsEnded())
        python().Py_FinalizeEx();
    // The library stays loaded either way: a daemon thread, or one that has
    // just ended, may still be inside its code (asleep, or on its way out
    // through the lock of the finalised interpreter), and would crash the
    // program as it ends if that code were unmapped under it.
    (void)library.release();
    use(nullptr);
}

// Finalising joins every thread that is not a daemon, without a bound: a
// package's thread that never ends would keep the program running, unseen,
// after its window closed. Such threads get a short while to end on their
// own; an exception tells that some did not.
bool ScriptHost::Private::threadsEnded()
{
    PyObject *mainDict = python().PyModule_GetDict(python().PyImport_AddModule("__main__"));
    Ref result(runHostPython("shutdown.py", mainDict));
    python().PyErr_Clear();
    return bool(result);
}

void ScriptHost::setVariable(Variable variable, const QString &value)
{
    Q_ASSERT(d->onOwnThread());
    PyObject *object = newString(value);
    if (!object)
        throw Failure(failureMessage());
    setHostValue(d->variable(variable), object);
}

void ScriptHost::setVariable(Variable variable, double value)
{
    Q_ASSERT(d->onOwnThread());
    PyObject *object = python().PyFloat_FromDouble(value);
    if (!object)
        throw Failure(failureMessage());
    setHostValue(d->variable(variable), object);
}

void ScriptHost::clearVariable(Variable variable)
{
    Q_ASSERT(d->onOwnThread());
    setHostValue(d->variable(variable), nullptr);
}

void ScriptHost::executeScript(const QStringList &lines, const QString &fileName)
{
    Q_ASSERT(d->onOwnThread());
    if (scriptRunning())
        throw Failure(QStringLiteral("RuntimeError: a script is running already"));
    QString source = lines.join(u'\n');
    source += u'\n';
    source.remove(u'\r');
    d->runInPyio("remember_modules.py");
    bool cancelled = false;
    {
        ScriptRun run;
        try {
            d->runSource(source.toUtf8(), QFile::encodeName(fileName).constData());
        } catch (const Failure &) {
            if (!run.cancelled())
                throw;
        }
        cancelled = run.cancelled();
    }
    if (cancelled) {
        d->runInPyio("mend_modules.py");
        throw ScriptCancelled();
    }
}

bool ScriptHost::running()
{
    return scriptRunning();
}

void ScriptHost::cancel()
{
    cancelScript();
}

// Runs the host's file `name` in the namespace of the pyio module, leaving
// __main__ alone; errors are dropped.
void ScriptHost::Private::runInPyio(const char *name)
{
    if (python().PyErr_Occurred())
        return; // the script's run reports it
    PyObject *globals = python().PyModule_GetDict(python().PyImport_AddModule("pyio"));
    // Before 3.10 code run in a namespace without builtins gets None alone.
    python().PyDict_SetItemString(globals, "__builtins__", python().PyImport_AddModule("builtins"));
    Ref result(runHostPython(name, globals));
    python().PyErr_Clear();
}

QString ScriptHost::version() const
{
    return QString::fromUtf8(python().Py_GetVersion());
}

QString ScriptHost::libraryPath() const
{
    return d->library->filePath();
}

QString ScriptHost::pythonName() const
{
    return QStringLiteral("Python %1 (%2)").arg(version().section(u' ', 0, 0), d->prefix);
}

QString ScriptHost::userSitePackages() const
{
    return d->userSitePackages;
}
