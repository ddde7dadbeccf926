#pragma once

// The Python type of the four host variables: an object whose attribute
// `value`, named in any ASCII letter case, is the value the program set.

#include "scripthost/cpython/pythonapi.h"

namespace cpython {

// The type's description for PyType_FromSpec.
PyType_Spec &hostVariableSpec();

// Makes `value` (a new reference, or null for None) the variable's value and
// releases the old one.
void setHostValue(PyObject *variable, PyObject *value);

} // namespace cpython
