#include "app/program.h"

#include "app/Unit1.h"
#include "app/application.h"
#include "app/presentation.h"
#include "app/startup.h"
#include "app/widgetprompts.h"
#include "detectionrun/detector.h"
#include "environments/pythonenvironment.h"
#include "picture/rastermemory.h"
#include "scripthost/interpreterthread.h"
#include "scripthost/outputcapture.h"
#include "settings/filelocations.h"
#include "settings/pythonsettings.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdlib>
#include <memory>
#include <thread>

namespace {

// What a restart hands the new program: the picture to show, empty where
// none was shown. Taken out of the environment before the interpreter
// starts, so that Python and what it runs never see it. The restart passes
// the arguments on as well, for the script; a picture among them was the
// first one shown, and the window shows the restart's instead.
constexpr char reopenVariable[] = "ORVISK_REOPEN_PICTURE";

FileLocations programFiles()
{
    return fileLocations(ProgramPlace::of(QCoreApplication::applicationFilePath()));
}

// The Python the settings chose first, then the one of the shell the
// program was started from.
StartingPython pythonToStart(const QString &startFolder)
{
    const FileLocations files = programFiles();
    const QString chosen =
        pythonEnvironmentPath(readPythonEnvironment(settingsToRead(files.settings, files.startingSettings)),
                              QCoreApplication::applicationDirPath());
    return startingPython(QProcessEnvironment::systemEnvironment(), startFolder, chosen);
}

// Another Orvisk, started as this one was, showing `picture`.
bool restartOrvisk(const QStringList &arguments, const QString &startFolder, const QString &picture)
{
    QProcess process;
    process.setProgram(QCoreApplication::applicationFilePath());
    process.setArguments(arguments);
    process.setWorkingDirectory(startFolder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(reopenVariable), picture);
    process.setProcessEnvironment(environment);
    return process.startDetached();
}

} // namespace

TForm1::Context TForm1::Context::forProgram(Detector &detector, Prompts &prompts, const QString &title)
{
    const FileLocations files = programFiles();
    Context context{detector,
                    prompts,
                    title,
                    QCoreApplication::applicationDirPath(),
                    files.settings,
                    [] { return QTime::currentTime(); },
                    QLocale::system(),
                    files.startingSettings,
                    files.userModel,
                    firstPictureFolder(userPicturesDir(), QDir::homePath())};
    context.environment = QProcessEnvironment::systemEnvironment();
    context.userVenv = files.userVenv;
    return context;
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
    const bool restarted = qEnvironmentVariableIsSet(reopenVariable);
    const QString reopenPicture = qEnvironmentVariable(reopenVariable);
    qunsetenv(reopenVariable);
    const QString startFolder = QDir::currentPath();

    OrviskApplication application(argc, argv);
    // Reading the font database takes about 8 ms, starting the interpreter
    // about 20: the fonts are read meanwhile, on a thread that ends before
    // the window is built. Nothing else runs beside the user-interface thread.
    std::jthread fonts([] { designFamily(); });
    setUpLanguageAndIcon(application);
    WidgetPrompts widgetPrompts;
    Prompts &prompts = observer.prompts ? *observer.prompts : widgetPrompts;
    application.setPrompts(&prompts);
    applyVisualStyle(application, QString::fromLatin1(visualStyleName), application.title(), prompts);
    stepDone("application");

    OutputCapture capture({OutputCapture::designLine});
    std::unique_ptr<InterpreterThread> interpreter;
    StartingPython python = pythonToStart(startFolder);
    const bool started = startScriptHost(
        [&] { interpreter = std::make_unique<InterpreterThread>(python.candidates, arguments, capture, prompts); },
        prompts);
    if (!started)
        return startFailureExitCode;
    if (const std::optional<QString> note = chosenNotLoaded(python, interpreter->libraryPath()))
        python.notes << *note;
    stepDone("interpreter");

    fonts.join();
    // Boxes and dialogs in the window's face too.
    QApplication::setFont(designFont());
    int exitCode = 0;
    {
        Detector detector(*interpreter, capture);
        TForm1::Context context = TForm1::Context::forProgram(detector, prompts, application.title());
        context.startFolder = startFolder;
        context.startNotes = python.notes;
        context.reopenPicture = reopenPicture;
        context.restart = [arguments, startFolder](const QString &picture) {
            return restartOrvisk(arguments, startFolder, picture);
        };
        TForm1 form(context);
        stepDone("window");
        form.show();
        // A picture named on the command line, as a file manager's "Open with"
        // names it, is shown as if chosen; the arguments all reach the script
        // as before. Its folder counts from where the program was started.
        // After a restart, the picture shown before it is shown instead.
        if (const QString given = QCoreApplication::arguments().value(1); !restarted && !given.isEmpty()) {
            form.openPicture(QDir::cleanPath(QDir(startFolder).absoluteFilePath(given)));
            stepDone("picture");
        }
        if (observer.shown)
            observer.shown(*interpreter, form);
        exitCode = application.exec();
    }
    // The settings are written. What the interpreter still does (loading a
    // model ahead) is cancelled; a native call that does not return within
    // the cancel's grace is not waited for.
    if (!interpreter->finish(std::chrono::seconds(2)))
        std::_Exit(exitCode);
    return exitCode;
}
