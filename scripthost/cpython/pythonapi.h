#pragma once

// The slice of CPython's embedding interface that the host calls, declared
// from the documented stable layouts so that one build serves every version
// of versions.h without any of the interpreter's headers. Everything is resolved at run
// time from the loaded library into one table (PythonApi).

#include <cstddef>
#include <cwchar>

namespace cpython {

struct PyObject; // opaque: only PyObjectHead below looks inside

using Py_ssize_t = std::ptrdiff_t;
using PyCFunction = PyObject *(*)(PyObject *, PyObject *);

// The head every object starts with in the default (not free-threaded) builds.
struct PyObjectHead
{
    Py_ssize_t refcnt;
    PyObject *type;
};

// Returned by value from the configuration calls; the size decides the
// calling convention, so the layout must match exactly (32 bytes).
struct PyStatus
{
    int type; // 0 ok, 1 error, 2 exit
    const char *func;
    const char *errMsg;
    int exitcode;
};
static_assert(sizeof(PyStatus) == 32);

struct PyMethodDef
{
    const char *name;
    PyCFunction meth;
    int flags;
    const char *doc;
};

struct PyModuleDef
{
    PyObjectHead head;
    PyObject *(*init)();
    Py_ssize_t index;
    PyObject *copy;
    const char *name;
    const char *doc;
    Py_ssize_t size;
    PyMethodDef *methods;
    void *moduleSlots;
    void *traverse;
    void *clear;
    void *free;
};

struct PyType_Slot
{
    int slot;
    void *pfunc;
};

struct PyType_Spec
{
    const char *name;
    int basicsize;
    int itemsize;
    unsigned int flags;
    PyType_Slot *typeSlots;
};

// Constants that are the same in every version the host accepts.
constexpr int fileInput = 257;   // Py_file_input
constexpr int evalInput = 258;   // Py_eval_input
constexpr int printRaw = 1;      // Py_PRINT_RAW: str(), not repr()
constexpr int apiVersion = 1013; // PYTHON_API_VERSION
constexpr unsigned defaultTypeFlags = 1u << 18;
constexpr int methO = 0x0008;
constexpr int methNoArgs = 0x0004;
constexpr int tpDealloc = 52;
constexpr int tpGetattro = 58;
constexpr int tpRepr = 66;
constexpr int tpSetattro = 69;
constexpr int tpStr = 70;

// X(return type, name, parameter list)
#define ORVISK_PYTHON_FUNCTIONS(X)                                                         \
    X(const char *, Py_GetVersion, ())                                                     \
    X(void, PyConfig_InitPythonConfig, (void *))                                           \
    X(PyStatus, PyConfig_SetString, (void *, wchar_t **, const wchar_t *))                 \
    X(PyStatus, PyConfig_SetArgv, (void *, Py_ssize_t, wchar_t *const *))                  \
    X(void, PyConfig_Clear, (void *))                                                      \
    X(PyStatus, Py_InitializeFromConfig, (const void *))                                   \
    X(int, Py_FinalizeEx, ())                                                              \
    X(int, PyImport_AppendInittab, (const char *, PyObject *(*)()))                        \
    X(PyObject *, PyImport_AddModule, (const char *))                                      \
    X(PyObject *, PyModule_Create2, (PyModuleDef *, int))                                  \
    X(PyObject *, PyModule_GetDict, (PyObject *))                                          \
    X(PyObject *, PyType_FromSpec, (PyType_Spec *))                                        \
    X(PyObject *, PyType_GenericAlloc, (PyObject *, Py_ssize_t))                           \
    X(void, PyObject_Free, (void *))                                                       \
    X(PyObject *, PyObject_GenericGetAttr, (PyObject *, PyObject *))                       \
    X(int, PyObject_GenericSetAttr, (PyObject *, PyObject *, PyObject *))                  \
    X(PyObject *, PyObject_GetAttrString, (PyObject *, const char *))                      \
    X(PyObject *, PyObject_Str, (PyObject *))                                              \
    X(void, Py_IncRef, (PyObject *))                                                       \
    X(void, Py_DecRef, (PyObject *))                                                       \
    X(PyObject *, PyUnicode_DecodeUTF16, (const char *, Py_ssize_t, const char *, int *))  \
    X(PyObject *, PyUnicode_AsEncodedString, (PyObject *, const char *, const char *))     \
    X(const char *, PyUnicode_AsUTF8AndSize, (PyObject *, Py_ssize_t *))                   \
    X(int, PyBytes_AsStringAndSize, (PyObject *, char **, Py_ssize_t *))                   \
    X(PyObject *, PyFloat_FromDouble, (double))                                            \
    X(long, PyLong_AsLong, (PyObject *))                                                   \
    X(PyObject *, PyDict_New, ())                                                          \
    X(int, PyDict_SetItemString, (PyObject *, const char *, PyObject *))                   \
    X(PyObject *, PyDict_GetItemString, (PyObject *, const char *))                        \
    X(PyObject *, PySys_GetObject, (const char *))                                         \
    X(int, PyFile_WriteObject, (PyObject *, PyObject *, int))                              \
    X(int, PyFile_WriteString, (const char *, PyObject *))                                 \
    X(PyObject *, Py_CompileStringExFlags, (const char *, const char *, int, void *, int)) \
    X(PyObject *, PyEval_EvalCode, (PyObject *, PyObject *, PyObject *))                   \
    X(PyObject *, PyErr_Occurred, ())                                                      \
    X(int, PyErr_ExceptionMatches, (PyObject *))                                           \
    X(int, PyErr_GivenExceptionMatches, (PyObject *, PyObject *))                          \
    X(void, PyErr_Fetch, (PyObject **, PyObject **, PyObject **))                          \
    X(void, PyErr_NormalizeException, (PyObject **, PyObject **, PyObject **))             \
    X(void, PyErr_Print, ())                                                               \
    X(void, PyErr_Clear, ())                                                               \
    X(void, PyErr_SetString, (PyObject *, const char *))                                   \
    X(void, PyErr_SetNone, (PyObject *))                                                   \
    X(int, Py_AddPendingCall, (int (*)(void *), void *))                                   \
    X(int, PyGILState_Ensure, ())                                                          \
    X(void, PyGILState_Release, (int))                                                     \
    X(void *, PyEval_SaveThread, ())                                                       \
    X(void, PyEval_RestoreThread, (void *))

// X(name): exported data, each a PyObject* variable (or the None object itself)
#define ORVISK_PYTHON_DATA(X)  \
    X(PyExc_SystemExit)        \
    X(PyExc_SyntaxError)       \
    X(PyExc_ValueError)        \
    X(PyExc_RuntimeError)      \
    X(PyExc_KeyboardInterrupt) \
    X(_Py_NoneStruct)

struct PythonApi
{
    // A type cannot be parenthesised: `ret` and `params` stay bare.
    // NOLINTNEXTLINE(bugprone-macro-parentheses)
#define ORVISK_DECLARE_FUNCTION(ret, name, params) ret(*name) params = nullptr;
    ORVISK_PYTHON_FUNCTIONS(ORVISK_DECLARE_FUNCTION)
#undef ORVISK_DECLARE_FUNCTION
    // NOLINTNEXTLINE(bugprone-macro-parentheses): a declared name cannot be parenthesised
#define ORVISK_DECLARE_DATA(name) void *name = nullptr;
    ORVISK_PYTHON_DATA(ORVISK_DECLARE_DATA)
#undef ORVISK_DECLARE_DATA

    PyObject *none() const
    {
        return static_cast<PyObject *>(_Py_NoneStruct);
    }
    PyObject *exception(void *exported) const
    {
        return *static_cast<PyObject **>(exported);
    }
};

} // namespace cpython
