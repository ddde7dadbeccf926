# The result parser's files, named once for the detection library and for the
# fuzz build, so that a new file reaches both.
set(parser_sources
    ${CMAKE_CURRENT_LIST_DIR}/asciidigit.h
    ${CMAKE_CURRENT_LIST_DIR}/detectionresult.cpp
    ${CMAKE_CURRENT_LIST_DIR}/detectionresult.h
    ${CMAKE_CURRENT_LIST_DIR}/jsonreader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jsonreader.h
    ${CMAKE_CURRENT_LIST_DIR}/parsedetectionresults.cpp
    ${CMAKE_CURRENT_LIST_DIR}/parsedetectionresults.h
)
