# The metafile decoder's files, named once for the picture library and for the
# fuzz build, so that a new file reaches both.
set(metafile_sources
    ${CMAKE_CURRENT_LIST_DIR}/metafile/metafile.h
    ${CMAKE_CURRENT_LIST_DIR}/metafile/metafile_p.h
    ${CMAKE_CURRENT_LIST_DIR}/metafile/metafile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/metafile/metafileplayer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/metafile/metafileplayer_mapping.cpp
    ${CMAKE_CURRENT_LIST_DIR}/metafile/metafileplayer_objects.cpp
    ${CMAKE_CURRENT_LIST_DIR}/metafile/metafileplayer_clipping.cpp
    ${CMAKE_CURRENT_LIST_DIR}/metafile/metafileplayer_drawing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/metafile/metafileplayer_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/metafile/metafileplayer_paths.cpp
    ${CMAKE_CURRENT_LIST_DIR}/metafile/wmf.cpp
    ${CMAKE_CURRENT_LIST_DIR}/metafile/emf.cpp
    ${CMAKE_CURRENT_LIST_DIR}/metafile/dib.cpp
)
