#pragma once

// References and strings: what every part of the host uses to hold Python
// objects and to move text between Qt and Python.

#include "scripthost/cpython/pythonapi.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace cpython {

// The entry points of the library the host has loaded, from the moment it
// loads it until it ends. Precondition: `use` was called with a live table.
const PythonApi &python();
void use(const PythonApi *api);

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
    void reset(PyObject *object = nullptr);

private:
    PyObject *m_object;
};

// A new reference to None.
PyObject *newNone();

// A new str holding `text`; null with a Python error set when that fails.
PyObject *newString(QStringView text);

// The text of a Python str; empty optional with the Python error set when
// `object` is not a str.
std::optional<QString> stringValue(PyObject *object);

// str(object), or empty when that itself raises.
QString strOf(PyObject *object);

// getattr(object, name), or null with no error pending.
PyObject *attribute(PyObject *object, const char *name);

} // namespace cpython
