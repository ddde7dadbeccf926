#include "scripthost/scripthost.h"

#include "common/failure.h"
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
#include <cstdlib>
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

// Ends a forked child that returned from the script as python3 ends one:
// SystemExit's code is its exit status (None 0, a number itself, anything
// else written to stderr and 1), another exception's traceback is printed and
// gives 1, and the interpreter is finalised, so that atexit handlers run and
// buffered output is written. Never through exit(): the program's own
// handlers belong to the parent.
[[noreturn]] void leaveForkedChild(bool succeeded)
{
    int status = EXIT_SUCCESS;
    if (!succeeded && python().PyErr_ExceptionMatches(python().exception(python().PyExc_SystemExit))) {
        PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
        python().PyErr_Fetch(&type, &value, &traceback);
        python().PyErr_NormalizeException(&type, &value, &traceback);
        Ref typeRef(type), valueRef(value), tracebackRef(traceback);
        Ref code(value ? attribute(value, "code") : nullptr);
        python().PyErr_Clear();
        if (code && code.get() != python().none()) {
            const long number = python().PyLong_AsLong(code.get());
            if (python().PyErr_Occurred()) {
                python().PyErr_Clear();
                if (PyObject *stream = python().PySys_GetObject("stderr"); stream && stream != python().none()) {
                    python().PyFile_WriteObject(code.get(), stream, printRaw);
                    python().PyFile_WriteString("\n", stream);
                }
                status = EXIT_FAILURE;
            } else {
                status = int(number & 0xff);
            }
        }
    } else if (!succeeded) {
        python().PyErr_Print();
        status = EXIT_FAILURE;
    }
    python().PyErr_Clear();
    if (python().Py_FinalizeEx() < 0 && status == EXIT_SUCCESS)
        status = 120; // python3's status when the output could not be flushed
    std::_Exit(status);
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
    QString failureMessage();
    bool threadsEnded();
    void shutdown();
    PyObject *variable(Variable which) const { return variables[size_t(which)]; }
    // The host's precondition: the thread that started it, which holds the
    // interpreter lock from then on.
    bool onOwnThread() const { return std::this_thread::get_id() == ownThread; }

    std::thread::id ownThread = std::this_thread::get_id();
    std::unique_ptr<PythonLibrary> library;
    PyObject *variableType = nullptr;
    std::array<PyObject *, 4> variables{};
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
        Ref type(python().PyType_FromSpec(&hostVariableSpec()));
        if (!type)
            throw Failure(d->failureMessage());
        d->variableType = type.release();
        PyObject *mainDict = python().PyModule_GetDict(python().PyImport_AddModule("__main__"));
        const char *names[] = {"image", "threshold", "path", "model"};
        for (size_t i = 0; i < d->variables.size(); ++i) {
            Ref object(python().PyType_GenericAlloc(d->variableType, 0));
            if (!object || python().PyDict_SetItemString(mainDict, names[i], object.get()) < 0)
                throw Failure(d->failureMessage());
            d->variables[i] = object.release();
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

// Precondition: a Python exception is pending. Leaves none pending.
QString ScriptHost::Private::failureMessage()
{
    if (python().PyErr_ExceptionMatches(python().exception(python().PyExc_SystemExit))) {
        // PyErr_Print would end the process on SystemExit: never print it.
        PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
        python().PyErr_Fetch(&type, &value, &traceback);
        python().PyErr_NormalizeException(&type, &value, &traceback);
        Ref typeRef(type), valueRef(value), tracebackRef(traceback);
        return QStringLiteral("Unhandled SystemExit exception. Code: %1").arg(value ? strOf(value) : QString());
    }

    python().PyErr_Print(); // the traceback, into the capture through sys.stderr
    python().PyErr_Clear();
    PyObject *type = python().PySys_GetObject("last_type");
    PyObject *value = python().PySys_GetObject("last_value");
    if (!type || type == python().none())
        return QStringLiteral("RaiseError: couldn't fetch last exception");
    Ref typeName(attribute(type, "__name__"));
    const QString name = typeName ? strOf(typeName.get()) : QString();

    if (value && python().PyErr_GivenExceptionMatches(type, python().exception(python().PyExc_SyntaxError))) {
        Ref msg(attribute(value, "msg"));
        const QString message = msg && msg.get() != python().none() ? strOf(msg.get()) : QString();
        if (message.isEmpty())
            return name;
        const auto number = [](PyObject *object) -> long {
            if (!object || object == python().none())
                return 0;
            const long n = python().PyLong_AsLong(object);
            python().PyErr_Clear();
            return n == -1 ? 0 : n;
        };
        Ref lineno(attribute(value, "lineno"));
        Ref offset(attribute(value, "offset"));
        Ref text(attribute(value, "text"));
        const QString line = text && text.get() != python().none() ? strOf(text.get()).trimmed() : QString();
        return QStringLiteral("%1: %2 (line %3, offset %4): '%5'")
            .arg(name, message)
            .arg(number(lineno.get()))
            .arg(number(offset.get()))
            .arg(line);
    }
    const QString valueText = value ? strOf(value) : QString();
    return valueText.isEmpty() ? name : QStringLiteral("%1: %2").arg(name, valueText);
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
    for (PyObject *&variable : variables) {
        if (variable) {
            setHostValue(variable, nullptr);
            python().Py_DecRef(std::exchange(variable, nullptr));
        }
    }
    if (variableType)
        python().Py_DecRef(std::exchange(variableType, nullptr));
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
        throw Failure(d->failureMessage());
    setHostValue(d->variable(variable), object);
}

void ScriptHost::setVariable(Variable variable, double value)
{
    Q_ASSERT(d->onOwnThread());
    PyObject *object = python().PyFloat_FromDouble(value);
    if (!object)
        throw Failure(d->failureMessage());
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
