# Compiles through ccache when it is installed, unless a launcher was chosen:
# a build folder made afresh, or a fresh clone, then costs little more than
# its links (CI sets where the cache lies, CCACHE_DIR, and lets clones share
# it, CCACHE_BASEDIR). The tests' precompiled headers are used only when
# ccache is told that it may (sloppiness: the header's macros and its
# freshly written file); nothing of ours reads __DATE__ or __TIME__.
find_program(ORVISK_CCACHE ccache)
if(ORVISK_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${ORVISK_CCACHE})
endif()
