#include "scripthost/cpython/pyio.h"

#include "common/prompts.h"
#include "scripthost/cpython/pyobjects.h"
#include "scripthost/outputcapture.h"

#include <algorithm>

#include <pthread.h>

namespace cpython {

namespace {

// Where pyio sends text and questions. CPython calls its functions without a
// context of ours, and there is one interpreter per process, so they find
// their targets here.
struct Targets
{
    OutputCapture *capture = nullptr; // null once detached
    Prompts *prompts = nullptr;
    std::thread::id uiThread; // the only thread whose text is kept
};
Targets targets;

// Set in the child of every fork(), whoever calls it: the child holds a copy
// of the capture and of the window's objects, but the window lives in the
// parent only. A thread id cannot tell: the child's one thread has the id of
// the parent's thread that forked, the user-interface thread included.
bool forkedChild = false;

void markForkedChild()
{
    forkedChild = true;
}

PyObject *pyioWrite(PyObject *, PyObject *text)
{
    // Other threads run only while a script runs; their text is discarded.
    OutputCapture *capture = targets.capture;
    if (!capture || forkedChild || std::this_thread::get_id() != targets.uiThread)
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
    if (forkedChild || std::this_thread::get_id() != targets.uiThread)
        return newString(u"");
    const std::optional<QString> answer =
        targets.prompts->askText(QStringLiteral("Query from Python"), QStringLiteral("Enter text"), QString());
    // A file's readline: the line with its line feed, or nothing at the end.
    return newString(answer ? *answer + u'\n' : QString());
}

PyMethodDef pyioMethods[] = {
    {"write", &pyioWrite, methO, "Hands printed text to the output capture."},
    {"read", &pyioRead, methNoArgs, "Asks the user for a line of text."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef pyioModule = {
    {1, nullptr}, nullptr, 0, nullptr, "pyio", nullptr, -1, pyioMethods, nullptr, nullptr, nullptr, nullptr,
};

} // namespace

void attachPyio(OutputCapture &capture, Prompts &prompts)
{
    targets = {&capture, &prompts, std::this_thread::get_id()};
}

void detachPyio()
{
    if (OutputCapture *capture = std::exchange(targets.capture, nullptr))
        capture->detach();
}

void watchForks()
{
    static const bool watching = pthread_atfork(nullptr, nullptr, &markForkedChild) == 0;
    Q_UNUSED(watching);
}

bool inForkedChild()
{
    return forkedChild;
}

PyObject *pyioInit()
{
    return python().PyModule_Create2(&pyioModule, apiVersion);
}

// Installed in __main__ at start-up: one object in place of all three
// standard streams, offering what packages call on a text stream; io.IOBase
// answers the rest as for any stream without a descriptor (fileno, isatty,
// seekable, flush, writelines, readlines and iteration, which read through
// readline, and `closed`, which stays false since close does nothing). `write` is
// pyio.write itself: a built-in function does not bind `self`, and printing
// skips a Python frame per call. Reading binds pyio.read as a default so that
// a script rebinding `pyio` in __main__ cannot break its own input. Closing
// stops nothing: a package's worker closes sys.stdin, which is sys.stdout too.
// The buffer decodes its bytes as UTF-8 into the same capture, a character
// split between two writes included. A forked child (a package's worker)
// gets the streams the interpreter started with, so that what it prints goes
// where a child of python3 would print it, never to the window.
extern const char streamSetup[] = R"(import codecs, io, os, sys, pyio
class DebugOutput(io.TextIOBase):
    class _Buffer(io.BufferedIOBase):
        def __init__(self, _decoder=codecs.getincrementaldecoder('utf-8')):
            self._decode = _decoder('replace').decode
        def write(self, data, _write=pyio.write):
            data = memoryview(data).tobytes()
            text = self._decode(data)
            if text:
                _write(text)
            return len(data)
        def close(self):
            pass
        def writable(self):
            return True
    write = pyio.write
    encoding = 'utf-8'
    errors = 'replace'
    newlines = None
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
    def close(self):
        pass
    def writable(self):
        return True
    def readable(self):
        return True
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
extern const char executableSetup[] = R"(def setup():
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

} // namespace cpython
