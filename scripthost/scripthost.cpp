#include "scripthost.h"

#include "failure.h"
#include "outputcapture.h"
#include "prompts.h"
#include "pythonlibrary.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <pthread.h>

namespace {

// What the functions below reach of the live host. CPython calls back into
// them without a context of ours, and there is one interpreter per process,
// so they find it here: the host owns the state and points at it for its
// lifetime.
struct HostState
{
    const PythonApi *api = nullptr;
    OutputCapture *capture = nullptr; // where pyio sends text; null once detached
    Prompts *prompts = nullptr;       // where pyio asks
    std::thread::id uiThread;         // the only thread whose text is kept
};
HostState *live = nullptr;

// Process-wide, beyond any host: CPython's extension modules do not survive
// a second initialisation in one process.
bool interpreterStarted = false;

// Set in the child of every fork(), whoever calls it: the child holds a copy
// of the capture and of the window's objects, but the window lives in the
// parent only. A thread id cannot tell: the child's one thread has the id of
// the parent's thread that forked, the user-interface thread included.
bool inForkedChild = false;

void markForkedChild()
{
    inForkedChild = true;
}

const PythonApi &python()
{
    return *live->api;
}

// Owns one new reference.
class Ref
{
public:
    explicit Ref(PyObject *object = nullptr) : m_object(object) {}
    ~Ref() { reset(); }
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;

    PyObject *get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    PyObject *release() { return std::exchange(m_object, nullptr); }
    void reset(PyObject *object = nullptr)
    {
        if (m_object)
            python().Py_DecRef(m_object);
        m_object = object;
    }

private:
    PyObject *m_object;
};

PyObject *newNone()
{
    python().Py_IncRef(python().none());
    return python().none();
}

PyObject *newString(QStringView text)
{
    int littleEndian = -1;
    // surrogatepass: a lone surrogate in the text stays that code unit.
    return python().PyUnicode_DecodeUTF16(reinterpret_cast<const char *>(text.utf16()),
                                          text.size() * Py_ssize_t(sizeof(char16_t)), "surrogatepass", &littleEndian);
}

// The text of a Python str; empty optional with the Python error set when
// `object` is not a str.
std::optional<QString> stringValue(PyObject *object)
{
    Py_ssize_t size = 0;
    if (const char *utf8 = python().PyUnicode_AsUTF8AndSize(object, &size))
        return QString::fromUtf8(utf8, size);
    // Lone surrogates cannot be UTF-8; UTF-16 keeps them as they are.
    python().PyErr_Clear();
    Ref bytes(python().PyUnicode_AsEncodedString(object, "utf-16-le", "surrogatepass"));
    char *data = nullptr;
    if (!bytes || python().PyBytes_AsStringAndSize(bytes.get(), &data, &size) < 0)
        return std::nullopt;
    return QString(reinterpret_cast<const QChar *>(data), size / 2);
}

// str(object), or empty when that itself raises.
QString strOf(PyObject *object)
{
    Ref text(python().PyObject_Str(object));
    std::optional<QString> value = text ? stringValue(text.get()) : std::nullopt;
    if (!value)
        python().PyErr_Clear();
    return value.value_or(QString());
}

// getattr(object, name), or null with no error pending.
PyObject *attribute(PyObject *object, const char *name)
{
    PyObject *value = python().PyObject_GetAttrString(object, name);
    if (!value)
        python().PyErr_Clear();
    return value;
}

// ---- host variables ------------------------------------------------------

struct HostVariable
{
    PyObjectHead head;
    PyObject *value; // null stands for None
};

HostVariable *asVariable(PyObject *object)
{
    return reinterpret_cast<HostVariable *>(object);
}

bool isValueName(PyObject *name)
{
    Py_ssize_t size = 0;
    const char *text = python().PyUnicode_AsUTF8AndSize(name, &size);
    if (!text) {
        python().PyErr_Clear();
        return false;
    }
    return size == 5 && qstrnicmp(text, "value", 5) == 0;
}

PyObject *variableGetAttr(PyObject *self, PyObject *name)
{
    if (!isValueName(name))
        return python().PyObject_GenericGetAttr(self, name);
    PyObject *value = asVariable(self)->value;
    if (!value)
        return newNone();
    python().Py_IncRef(value);
    return value;
}

int variableSetAttr(PyObject *self, PyObject *name, PyObject *value)
{
    if (!isValueName(name))
        return python().PyObject_GenericSetAttr(self, name, value);
    if (value)
        python().Py_IncRef(value);
    Ref old(std::exchange(asVariable(self)->value, value));
    return 0;
}

PyObject *variableRepr(PyObject *self)
{
    PyObject *value = asVariable(self)->value;
    Ref text(python().PyObject_Str(value ? value : python().none()));
    if (!text)
        return nullptr;
    const std::optional<QString> valueText = stringValue(text.get());
    if (!valueText)
        return nullptr;
    return newString(QStringLiteral("<HostVariable: %1>").arg(*valueText));
}

void variableDealloc(PyObject *self)
{
    PyObject *type = reinterpret_cast<PyObjectHead *>(self)->type;
    Ref value(asVariable(self)->value);
    python().PyObject_Free(self);
    python().Py_DecRef(type); // instances of heap types own a reference to it
}

PyType_Slot variableSlots[] = {
    {py::tpGetattro, reinterpret_cast<void *>(&variableGetAttr)},
    {py::tpSetattro, reinterpret_cast<void *>(&variableSetAttr)},
    {py::tpRepr, reinterpret_cast<void *>(&variableRepr)},
    {py::tpStr, reinterpret_cast<void *>(&variableRepr)},
    {py::tpDealloc, reinterpret_cast<void *>(&variableDealloc)},
    {0, nullptr},
};

PyType_Spec variableSpec = {"pyio.HostVariable", sizeof(HostVariable), 0, py::defaultTypeFlags, variableSlots};

// ---- the pyio module -------------------------------------------------------

PyObject *pyioWrite(PyObject *, PyObject *text);
PyObject *pyioRead(PyObject *, PyObject *);

PyMethodDef pyioMethods[] = {
    {"write", &pyioWrite, py::methO, "Hands printed text to the output capture."},
    {"read", &pyioRead, py::methNoArgs, "Asks the user for a line of text."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef pyioModule = {
    {1, nullptr}, nullptr, 0, nullptr, "pyio", nullptr, -1, pyioMethods, nullptr, nullptr, nullptr, nullptr,
};

PyObject *pyioInit()
{
    return python().PyModule_Create2(&pyioModule, py::apiVersion);
}

// Installed in __main__ at start-up: one object in place of all three
// standard streams, offering what packages call on a text stream. `write` is
// pyio.write itself: a built-in function does not bind `self`, and printing
// skips a Python frame per call. Reading binds pyio.read as a default so that
// a script rebinding `pyio` in __main__ cannot break its own input. Closing
// stops nothing: a package's worker closes sys.stdin, which is sys.stdout too.
// The buffer decodes its bytes as UTF-8 into the same capture, a character
// split between two writes included. A forked child (a package's worker)
// gets the streams the interpreter started with, so that what it prints goes
// where a child of python3 would print it, never to the window.
constexpr char streamSetup[] = R"(import codecs, io, os, sys, pyio
class DebugOutput(io.TextIOBase):
    class _Buffer(io.BufferedIOBase):
        closed = property(lambda self: False)
        def __init__(self, _decoder=codecs.getincrementaldecoder('utf-8')):
            self._decode = _decoder('replace').decode
        def write(self, data, _write=pyio.write):
            data = memoryview(data).tobytes()
            text = self._decode(data)
            if text:
                _write(text)
            return len(data)
        def writelines(self, lines):
            for data in lines:
                self.write(data)
        def flush(self):
            pass
        def close(self):
            pass
        def isatty(self):
            return False
        def fileno(self, _unsupported=io.UnsupportedOperation):
            raise _unsupported('fileno')
        def writable(self):
            return True
        def readable(self):
            return False
        def seekable(self):
            return False
    write = pyio.write
    encoding = 'utf-8'
    errors = 'replace'
    newlines = None
    closed = property(lambda self: False)
    _rest = ''
    def __init__(self):
        self.buffer = self._Buffer()
    def readline(self, size=-1, _read=pyio.read):
        if size == 0:
            return ''
        line, self._rest = self._rest or _read(), ''
        if size is not None and 0 <= size < len(line):
            line, self._rest = line[:size], line[size:]
        return line
    def read(self, size=-1):
        text = ''
        while size is None or size < 0 or len(text) < size:
            line = self.readline(-1 if size is None or size < 0 else size - len(text))
            if not line:
                break
            text += line
        return text
    def readlines(self, hint=-1):
        lines, total = [], 0
        while hint is None or hint <= 0 or total < hint:
            line = self.readline()
            if not line:
                break
            lines.append(line)
            total += len(line)
        return lines
    def writelines(self, lines):
        for line in lines:
            self.write(line)
    def flush(self):
        pass
    def close(self):
        pass
    def isatty(self):
        return False
    def fileno(self, _unsupported=io.UnsupportedOperation):
        raise _unsupported('fileno')
    def writable(self):
        return True
    def readable(self):
        return True
    def seekable(self):
        return False
    def reconfigure(self, **settings):
        pass
sys.old_stdin, sys.old_stdout, sys.old_stderr = sys.stdin, sys.stdout, sys.stderr
sys.stdin = sys.stdout = sys.stderr = DebugOutput()
def forked(sys=sys, ours=sys.stdout,
           started=(('stdin', sys.old_stdin), ('stdout', sys.old_stdout), ('stderr', sys.old_stderr))):
    for name, stream in started:
        if getattr(sys, name) is ours:
            setattr(sys, name, stream)
os.register_at_fork(after_in_child=forked)
del codecs, io, os, sys, pyio, forked
)";

// multiprocessing's spawn and forkserver start sys.executable. It names the
// interpreter's own python when CPython finds none on PATH, and never this
// program, whose second copy would be a second window.
constexpr char executableSetup[] = R"(def setup():
    import os, sys
    def ours(path):
        try:
            return os.path.samefile(path, '/proc/self/exe')
        except (OSError, ValueError):
            return False
    if not sys.executable or ours(sys.executable):
        names = ('python%d.%d' % sys.version_info[:2], 'python3')
        found = (os.path.join(sys.exec_prefix, 'bin', name) for name in names)
        sys.executable = next((p for p in found if os.access(p, os.X_OK) and not ours(p)), '')
    if not getattr(sys, '_base_executable', None) or ours(sys._base_executable):
        sys._base_executable = sys.executable
setup()
del setup
)";

// PyConfig field offsets by minor version (x86-64), measured; the fields
// below `parse_argv` sit at the same offsets in every version.
struct ConfigLayout
{
    int minor;
    int parseArgv;
    int pathconfigWarnings;
    int home;
    int executable;
};
constexpr std::array<ConfigLayout, 6> configLayouts{{
    {8, 88, 224, 240, 272},
    {9, 88, 224, 240, 272},
    {10, 80, 232, 256, 296},
    {11, 96, 256, 280, 328},
    {12, 104, 268, 288, 336},
    {13, 104, 272, 296, 344},
}};
constexpr int configInitOffset = 0;
constexpr int isolatedOffset = 4;
constexpr int useEnvironmentOffset = 8;
constexpr int installSignalHandlersOffset = 16;

std::vector<wchar_t> wideString(const QString &text)
{
    std::vector<wchar_t> wide(size_t(text.size()) + 1, L'\0');
    wide.resize(size_t(text.toWCharArray(wide.data())) + 1);
    wide.back() = L'\0';
    return wide;
}

QList<PythonCandidate> librariesOnly(const QStringList &libraries)
{
    QList<PythonCandidate> candidates;
    for (const QString &library : libraries)
        candidates << PythonCandidate{library, {}, {}};
    return candidates;
}

} // namespace

struct ScriptHost::Private
{
    Private(OutputCapture &capture, Prompts &prompts) : state{nullptr, &capture, &prompts, std::this_thread::get_id()}
    {
    }

    void start(const QList<PythonCandidate> &candidates, const QStringList &arguments);
    void initialise(int minor, const QStringList &arguments);
    QString evaluate(const char *expression);
    void runSource(const QByteArray &utf8, const char *fileName);
    QString failureMessage();
    bool threadsEnded();
    void shutdown();
    PyObject *variable(Variable which) const { return variables[size_t(which)]; }

    HostState state;
    std::unique_ptr<PythonLibrary> library;
    PyObject *variableType = nullptr;
    std::array<PyObject *, 4> variables{};
    QString prefix;           // sys.prefix at start-up
    QString userSitePackages; // site.getusersitepackages() at start-up
};

namespace {

PyObject *pyioWrite(PyObject *, PyObject *text)
{
    // Other threads run only while a script runs; their text is discarded.
    OutputCapture *capture = live->capture;
    if (!capture || inForkedChild || std::this_thread::get_id() != live->uiThread)
        return newNone();
    Py_ssize_t size = 0;
    if (const char *utf8 = python().PyUnicode_AsUTF8AndSize(text, &size)) {
        // ASCII needs no decoding: most printed text takes this way.
        const char *end = utf8 + size;
        if (std::find_if(utf8, end, [](char c) { return uchar(c) >= 0x80; }) == end)
            capture->write(QLatin1StringView(utf8, size));
        else
            capture->write(QString::fromUtf8(utf8, size));
        return newNone();
    }
    python().PyErr_Clear();
    const std::optional<QString> value = stringValue(text);
    if (!value)
        return nullptr;
    capture->write(*value);
    return newNone();
}

PyObject *pyioRead(PyObject *, PyObject *)
{
    if (inForkedChild || std::this_thread::get_id() != live->uiThread)
        return newString(u"");
    const std::optional<QString> answer =
        live->prompts->askText(QStringLiteral("Query from Python"), QStringLiteral("Enter text"), QString());
    // A file's readline: the line with its line feed, or nothing at the end.
    return newString(answer ? *answer + u'\n' : QString());
}

} // namespace

ScriptHost::ScriptHost(const QStringList &libraryCandidates, const QStringList &arguments, OutputCapture &capture,
                       Prompts &prompts)
    : ScriptHost(librariesOnly(libraryCandidates), arguments, capture, prompts)
{
}

ScriptHost::ScriptHost(const QList<PythonCandidate> &candidates, const QStringList &arguments, OutputCapture &capture,
                       Prompts &prompts)
    : d(std::make_unique<Private>(capture, prompts))
{
    if (interpreterStarted)
        throw Failure(QStringLiteral("Python initialization failed: the interpreter was already "
                                     "started in this process"));
    static const bool forksMarked = pthread_atfork(nullptr, nullptr, &markForkedChild) == 0;
    Q_UNUSED(forksMarked);
    // CPython ignores SIGPIPE when it installs its signal handlers, which the
    // host leaves to the program: without this, a package writing to a pipe
    // whose reader has gone (a worker process that failed to start) would end
    // the program instead of raising BrokenPipeError.
    std::signal(SIGPIPE, SIG_IGN);
    live = &d->state;
    try {
        d->start(candidates, arguments);
    } catch (const Failure &) {
        live = nullptr; // the library goes with `d`
        throw;
    }
    try {
        d->runSource(streamSetup, "<startup>");
        d->runSource(executableSetup, "<startup>");
        Ref type(python().PyType_FromSpec(&variableSpec));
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
        d->prefix = d->evaluate("__import__('sys').prefix");
        d->userSitePackages = d->evaluate("__import__('site').getusersitepackages()");
    } catch (const Failure &failure) {
        d->shutdown();
        throw Failure(QStringLiteral("Python initialization failed: %1").arg(failure.message()));
    }
}

void ScriptHost::Private::start(const QList<PythonCandidate> &candidates, const QStringList &arguments)
{
    library = PythonLibrary::load(candidates);
    state.api = &library->api();

    const QString version = QString::fromUtf8(python().Py_GetVersion());
    static const QRegularExpression versionPattern(QStringLiteral("^3\\.(\\d+)\\b"));
    const QRegularExpressionMatch match = versionPattern.match(version);
    const int minor = match.hasMatch() ? match.captured(1).toInt() : 0;
    initialise(minor, arguments);
}

void ScriptHost::Private::initialise(int minor, const QStringList &arguments)
{
    const auto layout = std::find_if(configLayouts.begin(), configLayouts.end(),
                                     [minor](const ConfigLayout &l) { return l.minor == minor; });
    const auto fail = [](const QString &why) {
        throw Failure(QStringLiteral("Python initialization failed: %1").arg(why));
    };
    if (layout == configLayouts.end())
        fail(QStringLiteral("unsupported Python version %1")
                 .arg(QString::fromUtf8(python().Py_GetVersion()).section(u' ', 0, 0)));

    // Over-sized for every version's PyConfig (448 bytes in 3.13).
    alignas(16) std::array<unsigned char, 1024> config{};
    const auto intAt = [&config](int offset) -> int & { return *reinterpret_cast<int *>(config.data() + offset); };
    const auto pointerAt = [&config](int offset) -> wchar_t *& {
        return *reinterpret_cast<wchar_t **>(config.data() + offset);
    };
    python().PyConfig_InitPythonConfig(config.data());
    // Writing at a wrong offset would corrupt the interpreter silently: check
    // that the defaults stand where the table says before touching anything.
    if (intAt(configInitOffset) != 2 || intAt(isolatedOffset) != 0 || intAt(useEnvironmentOffset) != 1
        || intAt(installSignalHandlersOffset) != 1 || intAt(layout->parseArgv) != 1
        || intAt(layout->pathconfigWarnings) != 1 || pointerAt(layout->home) != nullptr
        || pointerAt(layout->executable) != nullptr) {
        python().PyConfig_Clear(config.data());
        fail(QStringLiteral("unexpected configuration layout of Python 3.%1").arg(minor));
    }
    // The program's arguments belong to the script, not to the interpreter.
    intAt(layout->parseArgv) = 0;
    intAt(layout->pathconfigWarnings) = 0;
    intAt(installSignalHandlersOffset) = 0;

    const auto check = [&](const PyStatus &status) {
        if (status.type != 0) {
            const QString why =
                status.errMsg ? QString::fromUtf8(status.errMsg) : QStringLiteral("Unknown initialization error");
            python().PyConfig_Clear(config.data());
            fail(why);
        }
    };
    const auto setString = [&](int offset, const QString &value) {
        const std::vector<wchar_t> wide = wideString(value);
        check(python().PyConfig_SetString(config.data(), &pointerAt(offset), wide.data()));
    };
    // Without a home, a pyenv library can pick up another installation's
    // standard library from the program name's search. A home the user set
    // is CPython's to read.
    const PythonCandidate &candidate = library->candidate();
    const QString home = candidate.home.isEmpty() ? library->home(minor) : candidate.home;
    if (!home.isEmpty() && qEnvironmentVariableIsEmpty("PYTHONHOME"))
        setString(layout->home, home);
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
        setString(layout->executable, executable);
    std::vector<std::vector<wchar_t>> wideArguments{wideString(QString())};
    for (const QString &argument : arguments)
        wideArguments.push_back(wideString(argument));
    std::vector<wchar_t *> argv;
    for (auto &argument : wideArguments)
        argv.push_back(argument.data());
    check(python().PyConfig_SetArgv(config.data(), Py_ssize_t(argv.size()), argv.data()));

    interpreterStarted = true;
    python().PyImport_AppendInittab("pyio", &pyioInit);
    const PyStatus status = python().Py_InitializeFromConfig(config.data());
    check(status);
    python().PyConfig_Clear(config.data());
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
    Ref code(python().Py_CompileStringExFlags(utf8.constData(), fileName, py::fileInput, nullptr, -1));
    if (!code)
        throw Failure(failureMessage());
    PyObject *mainDict = python().PyModule_GetDict(python().PyImport_AddModule("__main__"));
    Ref result(python().PyEval_EvalCode(code.get(), mainDict, mainDict));
    // A process the script forked and that returns from it is a copy of the
    // whole program: it ends here, before it reaches the window.
    if (inForkedChild)
        std::_Exit(result ? EXIT_SUCCESS : EXIT_FAILURE);
    if (!result)
        throw Failure(failureMessage());
}

// The str that a Python expression gives, evaluated in __main__ without
// binding anything there; empty when it fails or gives something else.
QString ScriptHost::Private::evaluate(const char *expression)
{
    Ref code(python().Py_CompileStringExFlags(expression, "<startup>", py::evalInput, nullptr, -1));
    PyObject *mainDict = python().PyModule_GetDict(python().PyImport_AddModule("__main__"));
    Ref value(code ? python().PyEval_EvalCode(code.get(), mainDict, mainDict) : nullptr);
    const std::optional<QString> text = value ? stringValue(value.get()) : std::nullopt;
    python().PyErr_Clear();
    return text.value_or(QString());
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
    d->shutdown();
}

void ScriptHost::Private::shutdown()
{
    if (!state.api)
        return;
    std::exchange(state.capture, nullptr)->detach();
    for (PyObject *&variable : variables) {
        if (variable) {
            Ref value(std::exchange(asVariable(variable)->value, nullptr));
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
    state.api = nullptr;
    live = nullptr;
}

// Finalising joins every thread that is not a daemon, without a bound: a
// package's thread that never ends would keep the program running, unseen,
// after its window closed. Such threads get a short while to end on their
// own; an exception tells that some did not.
bool ScriptHost::Private::threadsEnded()
{
    static constexpr char waitForThreads[] = R"(import sys
_threading = sys.modules.get('threading')
if _threading is not None:
    import time
    _deadline = time.monotonic() + 2.0
    _main = _threading.main_thread()
    _left = [t for t in _threading.enumerate() if t is not _main and not t.daemon]
    for _thread in _left:
        _thread.join(max(0.0, _deadline - time.monotonic()))
    if any(t.is_alive() for t in _left):
        raise TimeoutError
)";
    Ref code(python().Py_CompileStringExFlags(waitForThreads, "<shutdown>", py::fileInput, nullptr, -1));
    PyObject *mainDict = python().PyModule_GetDict(python().PyImport_AddModule("__main__"));
    Ref result(code ? python().PyEval_EvalCode(code.get(), mainDict, mainDict) : nullptr);
    python().PyErr_Clear();
    return bool(result);
}

void ScriptHost::setVariable(Variable variable, const QString &value)
{
    PyObject *object = newString(value);
    if (!object)
        throw Failure(d->failureMessage());
    Ref old(std::exchange(asVariable(d->variable(variable))->value, object));
}

void ScriptHost::setVariable(Variable variable, double value)
{
    PyObject *object = python().PyFloat_FromDouble(value);
    if (!object)
        throw Failure(d->failureMessage());
    Ref old(std::exchange(asVariable(d->variable(variable))->value, object));
}

void ScriptHost::executeScript(const QStringList &lines, const QString &fileName)
{
    QString source = lines.join(u'\n');
    source += u'\n';
    source.remove(u'\r');
    d->runSource(source.toUtf8(), QFile::encodeName(fileName).constData());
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

QStringList ScriptHost::detectionScript()
{
    QFile file(QStringLiteral(":/scripthost/detect.py"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast(); // the line break that ends the file's last line
    return lines;
}
