#pragma once

// Where the tests find files of the tree and of the build. CMake writes them
// into testpaths.cpp of each build folder (from testpaths.cpp.in), so that no
// other test source holds a path of the clone: a test then compiles alike in
// every clone and build folder, and the compiler cache serves it.

#include <QString>

namespace testpaths {

QString pythonFolder();    // tests/python: the stand-in detection package and its kin
QString metafileSamples(); // fuzz/corpus/metafile
QString fakePython();      // the library that plays a libpython failing to start
QString exitProbe();       // the program as tst_programexit drives it
QString folderRunProbe();  // a folder run in a process of its own, for tst_detectionrun to end
QString iconFile();        // app/orvisk.svg
QString readmeFile();      // app/README.txt
QString builtReadme();     // README.txt beside the built program
QString desktopEntry();    // the desktop entry the build made

} // namespace testpaths
