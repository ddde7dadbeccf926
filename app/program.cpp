#include "app/program.h"

#include "app/Unit1.h"
#include "app/application.h"
#include "app/presentation.h"
#include "app/startup.h"
#include "app/widgetprompts.h"
#include "detectionrun/detector.h"
#include "picture/rastermemory.h"
#include "scripthost/interpreterthread.h"
#include "scripthost/outputcapture.h"
#include "scripthost/pythonenvironment.h"
#include "settings/filelocations.h"

#include <QDir>
#include <QProcessEnvironment>

#include <cstdlib>
#include <memory>
#include <thread>

TForm1::Context TForm1::Context::forProgram(Detector &detector, Prompts &prompts, const QString &title)
{
    const FileLocations files = fileLocations(ProgramPlace::of(QCoreApplication::applicationFilePath()));
    return Context{detector,
                   prompts,
                   title,
                   QCoreApplication::applicationDirPath(),
                   files.settings,
                   [] { return QTime::currentTime(); },
                   QLocale::system(),
                   files.startingSettings,
                   files.userModel};
}

int runOrvisk(int argc, char *argv[], const ProgramObserver &observer)
{
    keepPictureSizedBlocks();
    const auto stepDone = [&observer](const char *step) {
        if (observer.stepDone)
            observer.stepDone(step);
    };
    // Taken before Qt removes the options it knows: the interpreter gets them all.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    OrviskApplication application(argc, argv);
    // Reading the font database takes about 8 ms, starting the interpreter
    // about 20: the fonts are read meanwhile, on a thread that ends before
    // the window is built. Nothing else runs beside the user-interface thread.
    std::jthread fonts([] { designFamily(); });
    setUpLanguageAndIcon(application);
    WidgetPrompts prompts;
    application.setPrompts(&prompts);
    applyVisualStyle(application, QString::fromLatin1(visualStyleName), application.title(), prompts);
    stepDone("application");

    OutputCapture capture({OutputCapture::designLine});
    std::unique_ptr<InterpreterThread> python;
    const bool started = startScriptHost(
        [&] {
            // The Python of the shell the program was started from.
            const QList<PythonCandidate> candidates =
                pythonCandidates(QProcessEnvironment::systemEnvironment(), QDir::currentPath());
            python = std::make_unique<InterpreterThread>(candidates, arguments, capture, prompts);
        },
        prompts);
    if (!started)
        return startFailureExitCode;
    stepDone("interpreter");

    fonts.join();
    // Boxes and dialogs in the window's face too.
    QApplication::setFont(designFont());
    int exitCode = 0;
    {
        Detector detector(*python, capture);
        TForm1 form(TForm1::Context::forProgram(detector, prompts, application.title()));
        stepDone("window");
        form.show();
        if (observer.shown)
            observer.shown(*python, form);
        exitCode = application.exec();
    }
    // The settings are written. What the interpreter still does (loading a
    // model ahead) is cancelled; a native call that does not return within
    // the cancel's grace is not waited for.
    if (!python->finish(std::chrono::seconds(2)))
        std::_Exit(exitCode);
    return exitCode;
}
