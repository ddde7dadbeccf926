// A folder run as the program makes it, driven for tst_detectionrun from
// outside its process, so that the test can end it with a signal: the
// pictures of the folder of its first argument into the folder of its
// second, with the detection package of the folder of its third and the
// model of its fourth. Each log line goes to standard output as it comes.

#include "common/failure.h"
#include "detectionrun/detectionrun.h"
#include "detectionrun/detector.h"
#include "detectionrun/folderrun.h"
#include "picture/folderpictures.h"
#include "recordingprompts.h"
#include "scripthost/cpython/pythonlibrary.h"
#include "scripthost/interpreterthread.h"
#include "scripthost/outputcapture.h"

#include <QGuiApplication>
#include <QLocale>

#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    QGuiApplication application(argc, argv);
    if (argc != 5) {
        std::fputs("usage: orvisk_folderrunprobe PICTURES OUTPUT MODULES MODEL\n", stderr);
        return 2;
    }
    const QStringList arguments = QCoreApplication::arguments();
    OutputCapture capture({OutputCapture::designLine});
    RecordingPrompts prompts;
    std::unique_ptr<InterpreterThread> python;
    try {
        python = std::make_unique<InterpreterThread>(cpython::PythonLibrary::defaultCandidates(), QStringList(),
                                                     capture, prompts);
    } catch (const Failure &failure) {
        std::fprintf(stderr, "the script host did not start: %s\n", failure.what());
        return 1;
    }
    Detector detector(*python, capture);
    const FolderRequest request{{detectionScript(), QString(), arguments[3], arguments[4], QLocale::c(), false, 0.25},
                                folderPictures(arguments[1]),
                                arguments[2]};
    detector.runFolder(request,
                       {[](const QString &line) {
                            std::fputs(qPrintable(line + u'\n'), stdout);
                            std::fflush(stdout);
                        },
                        [](const QString &) {},
                        {}},
                       [](const FolderOutcome &) { QCoreApplication::quit(); });
    return QGuiApplication::exec();
}
