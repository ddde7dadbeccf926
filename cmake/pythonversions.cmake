# ORVISK_PYTHON_VERSIONS: the CPython versions the host runs ("3.8;3.9;...",
# oldest first), read from the one place they are written,
# scripthost/cpython/versions.h, so that the C++ and the build cannot tell
# two stories. The tests' interpreter matrix and the package's Depends come
# from it. Editing the header configures the build again.
set(_orvisk_versions_header ${PROJECT_SOURCE_DIR}/scripthost/cpython/versions.h)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_orvisk_versions_header})
file(STRINGS ${_orvisk_versions_header} _orvisk_versions_line REGEX "supportedMinors{")
if(NOT _orvisk_versions_line MATCHES "supportedMinors{([0-9, ]+)}")
    message(FATAL_ERROR "${_orvisk_versions_header}: no line `... supportedMinors{8, 9, ...};` to read the versions from")
endif()
string(REPLACE " " "" _orvisk_minors "${CMAKE_MATCH_1}")
string(REPLACE "," ";" _orvisk_minors "${_orvisk_minors}")
set(ORVISK_PYTHON_VERSIONS "")
foreach(_minor IN LISTS _orvisk_minors)
    list(APPEND ORVISK_PYTHON_VERSIONS 3.${_minor})
endforeach()
message(STATUS "CPython versions the host runs: ${ORVISK_PYTHON_VERSIONS}")
unset(_orvisk_versions_header)
unset(_orvisk_versions_line)
unset(_orvisk_minors)
