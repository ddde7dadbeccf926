/*
 * Finds and loads a Python shared library, fills the function table from it and works out which
 * installation it belongs to. Candidates are tried in order and the first that opens is kept; a
 * symbol missing from it ends the load instead of moving on to the next. The returned object owns
 * the library handles, so the table's pointers are good only while it lives.
 */
#include "scripthost/cpython/pythonlibrary.h"

#include "scripthost/cpython/versions.h"

#include "common/failure.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <dlfcn.h>

namespace cpython {

QStringList PythonLibrary::defaultCandidates()
{
    QStringList names;
    // For minor 12 this gives libpython3.12.so.1.0, a bare name that the dynamic loader looks up
    // on its search path.
    for (const int minor : newestFirst)
        names << QStringLiteral("libpython3.%1.so.1.0").arg(minor);
    return names;
}

std::unique_ptr<PythonLibrary> PythonLibrary::load(const QList<PythonCandidate> &candidates)
{
    void *handle = nullptr;
    PythonCandidate chosen;
    int lastError = 0;
    for (const PythonCandidate &candidate : candidates) {
        chosen = candidate;
        // Cleared so that an error left by an earlier call is not reported; if dlopen sets none,
        // ENOENT stands in.
        errno = 0;
        // Local first: nothing of a library we might reject leaks into the
        // global namespace.
        handle = dlopen(QFile::encodeName(candidate.library).constData(), RTLD_NOW | RTLD_LOCAL);
        if (handle)
            break;
        lastError = errno ? errno : ENOENT;
    }
    const QString &name = chosen.library;
    if (!handle) {
        // Names the last candidate tried, with its error.
        throw Failure(QStringLiteral("Error %1: Could not open Dll \"%2\"").arg(lastError).arg(name));
    }

    std::unique_ptr<PythonLibrary> library(new PythonLibrary);
    // The object owns the handle from here on, so a Failure thrown by resolve closes the library
    // through the destructor.
    library->m_handle = handle;
    library->m_candidate = chosen;
    PythonApi &api = library->m_api;
    const auto resolve = [&](const char *symbol) {
        void *address = dlsym(handle, symbol);
        if (!address)
            throw Failure(
                QStringLiteral("Error %1: could not map symbol \"%2\"").arg(ENOENT).arg(QLatin1StringView(symbol)));
        return address;
    };
// A type cannot be parenthesised: `ret` and `params` stay bare.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define ORVISK_RESOLVE_FUNCTION(ret, fn, params) api.fn = reinterpret_cast<ret(*) params>(resolve(#fn));
    // NOLINTEND(bugprone-macro-parentheses)
    ORVISK_PYTHON_FUNCTIONS(ORVISK_RESOLVE_FUNCTION)
#undef ORVISK_RESOLVE_FUNCTION
#define ORVISK_RESOLVE_DATA(sym) api.sym = resolve(#sym);
    ORVISK_PYTHON_DATA(ORVISK_RESOLVE_DATA)
#undef ORVISK_RESOLVE_DATA

    // C extension modules (_ctypes, _json, numpy) expect the interpreter's
    // symbols in the global namespace; without this their import fails.
    library->m_globalHandle = dlopen(QFile::encodeName(name).constData(), RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL);

    // The candidate may be a bare name, so the loader is asked which file Py_GetVersion came from.
    // Resolving symbolic links lets home search from the real location.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(api.Py_GetVersion), &info) && info.dli_fname)
        library->m_filePath = QFileInfo(QFile::decodeName(info.dli_fname)).canonicalFilePath();
    return library;
}

PythonLibrary::~PythonLibrary()
{
    // The second dlopen counted its own reference to the same library, so each handle needs its
    // own dlclose.
    if (m_globalHandle)
        dlclose(m_globalHandle);
    if (m_handle)
        dlclose(m_handle);
}

QString PythonLibrary::home(int minor) const
{
    if (m_filePath.isEmpty())
        return {};
    const QString landmark = QStringLiteral("lib/python3.%1/os.py").arg(minor);
    // Climbs from the library's directory until the landmark exists below it. For
    // /usr/lib/x86_64-linux-gnu/libpython3.12.so.1.0 it tries that directory, then /usr/lib, and
    // finds lib/python3.12/os.py under /usr, which is the result. With no match up to the root,
    // the result is empty.
    QDir dir = QFileInfo(m_filePath).dir();
    for (;;) {
        if (dir.exists(landmark))
            return dir.absolutePath();
        if (!dir.cdUp())
            return {};
    }
}

} // namespace cpython
