/*
 * Turns the pending Python exception into a short message, clearing it on the way, so it must be
 * called while the exception is still set. SystemExit is fetched straight from the interpreter;
 * anything else is printed first and then read back from sys.last_type and sys.last_value, where
 * printing leaves it. Syntax errors also get their line, offset and source text.
 */
#include "scripthost/cpython/failuremessage.h"

#include "scripthost/cpython/pyobjects.h"

namespace cpython {

QString failureMessage()
{
    if (python().PyErr_ExceptionMatches(python().exception(python().PyExc_SystemExit))) {
        // PyErr_Print would end the process on SystemExit: never print it.
        PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
        python().PyErr_Fetch(&type, &value, &traceback);
        // Normalising may replace these pointers, so they are handed to Ref only afterwards. A
        // script's sys.exit(3) ends up as "Code: 3".
        python().PyErr_NormalizeException(&type, &value, &traceback);
        Ref typeRef(type), valueRef(value), tracebackRef(traceback);
        return QStringLiteral("Unhandled SystemExit exception. Code: %1").arg(value ? strOf(value) : QString());
    }

    python().PyErr_Print(); // the traceback, into the capture through sys.stderr
    python().PyErr_Clear();
    // PySys_GetObject lends its references, so these two are not wrapped in Ref.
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
            // An object that is no integer or does not fit a long gives -1 with an error set; the
            // error is cleared and the -1 becomes 0, as for a missing number.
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
    // A bare ValueError() gives just "ValueError", while ValueError("bad") gives "ValueError:
    // bad".
    const QString valueText = value ? strOf(value) : QString();
    return valueText.isEmpty() ? name : QStringLiteral("%1: %2").arg(name, valueText);
}

} // namespace cpython
