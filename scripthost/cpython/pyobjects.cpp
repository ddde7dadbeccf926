/*
 * Keeps the pointer to the function table in use and builds on it the reference holder and the
 * string conversions between Qt and Python. Text crosses as UTF-8 where possible and as UTF-16
 * where lone surrogates rule that out.
 */
#include "scripthost/cpython/pyobjects.h"

namespace cpython {

namespace {
// Borrowed: the table must outlive every Ref, whose destructor calls through it.
const PythonApi *api = nullptr;
} // namespace

const PythonApi &python()
{
    return *api;
}

void use(const PythonApi *table)
{
    api = table;
}

void Ref::reset(PyObject *object)
{
    // The new object's reference is taken over, not counted up.
    if (m_object)
        python().Py_DecRef(m_object);
    m_object = object;
}

PyObject *newNone()
{
    python().Py_IncRef(python().none());
    return python().none();
}

PyObject *newString(QStringView text)
{
    // -1 fixes little-endian order, so a leading byte order mark stays in the text.
    int littleEndian = -1;
    // surrogatepass: a lone surrogate in the text stays that code unit.
    return python().PyUnicode_DecodeUTF16(reinterpret_cast<const char *>(text.utf16()),
                                          text.size() * Py_ssize_t(sizeof(char16_t)), "surrogatepass", &littleEndian);
}

std::optional<QString> stringValue(PyObject *object)
{
    Py_ssize_t size = 0;
    if (const char *utf8 = python().PyUnicode_AsUTF8AndSize(object, &size))
        return QString::fromUtf8(utf8, size);
    // Lone surrogates cannot be UTF-8; UTF-16 keeps them as they are.
    python().PyErr_Clear();
    Ref bytes(python().PyUnicode_AsEncodedString(object, "utf-16-le", "surrogatepass"));
    char *data = nullptr;
    if (!bytes || python().PyBytes_AsStringAndSize(bytes.get(), &data, &size) < 0)
        return std::nullopt;
    // The size is in bytes: 6 bytes give 3 code units. QString copies them before the bytes object
    // is released.
    return QString(reinterpret_cast<const QChar *>(data), size / 2);
}

QString strOf(PyObject *object)
{
    Ref text(python().PyObject_Str(object));
    std::optional<QString> value = text ? stringValue(text.get()) : std::nullopt;
    if (!value)
        python().PyErr_Clear();
    return value.value_or(QString());
}

PyObject *attribute(PyObject *object, const char *name)
{
    PyObject *value = python().PyObject_GetAttrString(object, name);
    if (!value)
        python().PyErr_Clear();
    // Any exception is dropped, so null does not tell a missing attribute from a getter that
    // raised.
    return value;
}

} // namespace cpython
