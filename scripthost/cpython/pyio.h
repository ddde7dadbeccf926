#pragma once

// The built-in module pyio, through which Python's standard streams reach the
// output capture and the user: what Python prints goes to the capture, what
// it reads is asked in a text-entry box. The stream object that stands for
// sys.stdin, sys.stdout and sys.stderr is scripthost/python/streams.py.

#include "scripthost/cpython/pythonapi.h"

#include <thread>

class OutputCapture;
class Prompts;

namespace cpython {

// From now on, text printed on this thread goes to `capture` and questions go
// to `prompts`; text of every other thread is dropped.
void attachPyio(OutputCapture &capture, Prompts &prompts);
// Detaches the capture: text printed from now on is dropped.
void detachPyio();

// The module's initialisation, for PyImport_AppendInittab.
PyObject *pyioInit();

// Marks the child of every fork() from now on, whoever forks: such a child
// holds a copy of the capture and of the window, which live in the parent
// only, and must never reach them.
void watchForks();
bool inForkedChild();

} // namespace cpython
