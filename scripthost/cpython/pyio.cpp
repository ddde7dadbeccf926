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
    std::thread::id hostThread; // the only thread whose text is kept: the interpreter's own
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
    if (!capture || forkedChild || std::this_thread::get_id() != targets.hostThread)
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
    if (forkedChild || std::this_thread::get_id() != targets.hostThread)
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

} // namespace cpython
