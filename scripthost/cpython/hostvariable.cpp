/*
 * Describes a Python type through slots, each instance owning one reference to its current value.
 * Reads and writes of that one attribute go straight to the C field, while other names take
 * Python's generic lookup. Host and script replace the value in the same field, but differ in who
 * supplies the reference.
 */
#include "scripthost/cpython/hostvariable.h"

#include "scripthost/cpython/pyobjects.h"

#include <QByteArray>

#include <utility>

namespace cpython {

namespace {

struct HostVariable
{
    // Must stay first: asVariable and Python itself treat a pointer to the object as a pointer to
    // this head.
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
    // The length test keeps out longer names: VALUE matches, values does not.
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
    // Python passes null for a del statement; the variable then reads as None.
    if (value)
        python().Py_IncRef(value);
    // The new value is in place before the old one is released, since that release may run Python
    // code that reads this variable.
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
    // Type and value are read before the object's memory is freed; the Ref lets go of the value at
    // the end of the function.
    PyObject *type = reinterpret_cast<PyObjectHead *>(self)->type;
    Ref value(asVariable(self)->value);
    python().PyObject_Free(self);
    python().Py_DecRef(type); // instances of heap types own a reference to it
}

PyType_Slot variableSlots[] = {
    {tpGetattro, reinterpret_cast<void *>(&variableGetAttr)}, {tpSetattro, reinterpret_cast<void *>(&variableSetAttr)},
    {tpRepr, reinterpret_cast<void *>(&variableRepr)},        {tpStr, reinterpret_cast<void *>(&variableRepr)},
    {tpDealloc, reinterpret_cast<void *>(&variableDealloc)},  {0, nullptr},
};

PyType_Spec variableSpec{"pyio.HostVariable", sizeof(HostVariable), 0, defaultTypeFlags, variableSlots};

} // namespace

PyType_Spec &hostVariableSpec()
{
    return variableSpec;
}

void setHostValue(PyObject *variable, PyObject *value)
{
    // Takes over the caller's reference without counting it up, unlike variableSetAttr, whose
    // argument is borrowed.
    Ref old(std::exchange(asVariable(variable)->value, value));
}

} // namespace cpython
