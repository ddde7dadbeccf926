# The metafile decoder's files, named once for the picture library and for the
# fuzz build, so that a new file reaches both.
set(metafile_sources
    ${CMAKE_CURRENT_LIST_DIR}/metafile.h
    ${CMAKE_CURRENT_LIST_DIR}/metafile_p.h
    ${CMAKE_CURRENT_LIST_DIR}/metafile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/metafileplayer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/metafileplayer_mapping.cpp
    ${CMAKE_CURRENT_LIST_DIR}/metafileplayer_objects.cpp
    ${CMAKE_CURRENT_LIST_DIR}/metafileplayer_clipping.cpp
    ${CMAKE_CURRENT_LIST_DIR}/metafileplayer_drawing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/metafileplayer_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/metafileplayer_paths.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wmf.cpp
    ${CMAKE_CURRENT_LIST_DIR}/emf.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dib.cpp
)
