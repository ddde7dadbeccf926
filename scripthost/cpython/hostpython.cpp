/*
 * Reads a Python source from the Qt resources, compiles it as a module body and evaluates it in
 * the caller's dictionary.
 */
#include "scripthost/cpython/hostpython.h"

#include "scripthost/cpython/pyobjects.h"

#include <QFile>

namespace cpython {

PyObject *runHostPython(const char *name, PyObject *globals)
{
    const QString path = QStringLiteral(":/scripthost/python/") + QLatin1StringView(name);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // Only a build that left the file out of the resources gets here.
        python().PyErr_SetString(python().exception(python().PyExc_RuntimeError),
                                 qPrintable(QStringLiteral("%1 is not built in").arg(path)));
        return nullptr;
    }
    const QByteArray source = file.readAll();
    Ref code(python().Py_CompileStringExFlags(source.constData(), path.toUtf8().constData(), fileInput, nullptr, -1));
    if (!code)
        return nullptr;
    // One dictionary serves as both globals and locals, as at module level, so top-level
    // definitions stay there for the caller to fetch.
    return python().PyEval_EvalCode(code.get(), globals, globals);
}

} // namespace cpython
