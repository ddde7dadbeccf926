#pragma once

// The CPython versions the host runs: 3.X for each X below, oldest first. The
// one place they are written: the loader's library names, the search of
// environments and the configuration layouts (pyconfig.cpp) follow it here,
// and cmake/pythonversions.cmake reads this line into ORVISK_PYTHON_VERSIONS
// for the tests' interpreter matrix and the package's Depends. A new version
// needs its PyConfig layout measured first.

#include <array>

namespace cpython {

inline constexpr std::array supportedMinors{8, 9, 10, 11, 12, 13};

inline constexpr int oldestMinor = supportedMinors.front();
inline constexpr int newestMinor = supportedMinors.back();

// The same, newest first: the order in which they are tried.
inline constexpr auto newestFirst = [] {
    auto minors = supportedMinors;
    for (size_t i = 0; i < minors.size(); ++i)
        minors[i] = supportedMinors[minors.size() - 1 - i];
    return minors;
}();

// The list is in order, so that oldest and newest bound it.
static_assert(
    [] {
        for (size_t i = 1; i < supportedMinors.size(); ++i) {
            if (supportedMinors[i - 1] >= supportedMinors[i])
                return false;
        }
        return true;
    }(),
    "the versions oldest first, each once");

// One of the versions the host runs.
constexpr bool isSupportedMinor(int minor)
{
    for (const int supported : supportedMinors) {
        if (supported == minor)
            return true;
    }
    return false;
}

} // namespace cpython
