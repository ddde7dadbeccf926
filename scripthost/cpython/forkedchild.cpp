/*
 * Settles a forked child's exit status from the pending exception, finalises the interpreter and
 * ends the process. The status comes first, because the exception and sys.stderr are Python
 * objects that need a live interpreter.
 */
#include "scripthost/cpython/forkedchild.h"

#include "scripthost/cpython/pyobjects.h"

#include <cstdlib>

namespace cpython {

void leaveForkedChild(bool succeeded)
{
    int status = EXIT_SUCCESS;
    if (!succeeded && python().PyErr_ExceptionMatches(python().exception(python().PyExc_SystemExit))) {
        PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
        python().PyErr_Fetch(&type, &value, &traceback);
        // The fetched value may still be a bare argument; normalising makes it the instance that
        // has the attribute code.
        python().PyErr_NormalizeException(&type, &value, &traceback);
        Ref typeRef(type), valueRef(value), tracebackRef(traceback);
        Ref code(value ? attribute(value, "code") : nullptr);
        python().PyErr_Clear();
        if (code && code.get() != python().none()) {
            const long number = python().PyLong_AsLong(code.get());
            // A result of -1 is also a valid code, so the pending error decides.
            if (python().PyErr_Occurred()) {
                python().PyErr_Clear();
                if (PyObject *stream = python().PySys_GetObject("stderr"); stream && stream != python().none()) {
                    python().PyFile_WriteObject(code.get(), stream, printRaw);
                    python().PyFile_WriteString("\n", stream);
                }
                status = EXIT_FAILURE;
            } else {
                // Keeps the low eight bits: 256 gives 0, -1 gives 255.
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

} // namespace cpython
