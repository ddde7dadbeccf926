// A stand-in interpreter library exporting every entry point the host
// resolves, for the start-up failures a real interpreter cannot be made to
// show. FAKE_PYTHON_MODE selects one:
//   "version"  an unsupported version,
//   "layout"   a configuration whose defaults are not where 3.12 keeps them,
//   otherwise  initialisation fails with FAKE_PYTHON_MESSAGE (or with no
//              message when that is unset).

#include "scripthost/cpython/pythonapi.h"

#include <type_traits>

using namespace cpython;

template <typename T>
static T zero()
{
    if constexpr (!std::is_void_v<T>)
        return T{};
}

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

// Every other entry point: does nothing, returns zero. A type cannot be
// parenthesised: `ret` and `params` stay bare.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define FAKE_FUNCTION(ret, name, params)              \
    FAKE_EXPORT __attribute__((weak)) ret name params \
    {                                                 \
        return zero<ret>();                           \
    }
ORVISK_PYTHON_FUNCTIONS(FAKE_FUNCTION)

#define FAKE_DATA(name) __attribute__((visibility("default"))) void *name = nullptr;
// NOLINTEND(bugprone-macro-parentheses)
extern "C" {
ORVISK_PYTHON_DATA(FAKE_DATA)
}
