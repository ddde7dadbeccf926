# fuzz_metafile: libFuzzer over the metafile decoder. Needs clang; configure a
# separate build folder with -DORVISK_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++.
# The decoder's sources are compiled here again with the fuzzer's
# instrumentation, so the rest of the build keeps its own flags.
set(ORVISK_FUZZ_FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
add_executable(fuzz_metafile
    ${CMAKE_CURRENT_LIST_DIR}/fuzz_metafile.cpp
    ${PROJECT_SOURCE_DIR}/picture/metafile.cpp
    ${PROJECT_SOURCE_DIR}/picture/metafileplayer.cpp
    ${PROJECT_SOURCE_DIR}/picture/wmf.cpp
    ${PROJECT_SOURCE_DIR}/picture/emf.cpp
    ${PROJECT_SOURCE_DIR}/picture/dib.cpp
)
target_include_directories(fuzz_metafile PRIVATE ${PROJECT_SOURCE_DIR}/picture)
target_link_libraries(fuzz_metafile PRIVATE common Qt6::Gui)
target_compile_options(fuzz_metafile PRIVATE ${ORVISK_FUZZ_FLAGS})
target_link_options(fuzz_metafile PRIVATE ${ORVISK_FUZZ_FLAGS})
