#pragma once

#include "app/application.h"
#include "app/form1controls.h"
#include "app/modelbox.h"
#include "app/runcontrol.h"
#include "app/shownpicture.h"
#include "detectionrun/detectionrun.h"

#include <QLocale>
#include <QMainWindow>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTime>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

class Detector;
class Prompts;
class PythonRow;

// The program's one window: the log, the picture, the threshold slider and
// the commands. The handlers keep the names the window description gives them.
class TForm1 : public QMainWindow, private Form1Controls
{
    Q_OBJECT

public:
    // What the window takes from around it. The script host behind the
    // detector exists once per process, so the window never makes its own;
    // tests build many windows around one host, with their own folder, clock
    // and locale.
    struct Context
    {
        Detector &detector;
        Prompts &prompts;
        QString applicationTitle;     // the caption of every box
        QString programFolder;        // holds the default weights file; the current directory once a picture was chosen
        QString settingsPath;         // where the module path and the model are kept
        std::function<QTime()> clock; // the log's time
        QLocale locale;               // decimal and time separators shown to the user
        QString startingSettingsPath = {}; // read while settingsPath does not exist yet; empty for none
        QString userModelPath = {};        // the weights file while the program folder has none; empty for none
        // Where the picture dialog opens while no picture was ever chosen: the
        // user's pictures folder; empty for the home folder.
        QString picturesFolder = {};
        // Ends the process at once, when a run does not answer its cancel and
        // the user closes the window again.
        std::function<void()> endAtOnce = [] { std::_Exit(EXIT_SUCCESS); };
        // Where Python environments are looked for: the process's variables
        // (which the processes that make one inherit) and the folder the
        // program started in; none where the environment is empty. And
        // where the detection environment is made; none where empty.
        QProcessEnvironment environment = QProcessEnvironment();
        QString startFolder = {};
        QString userVenv = {};
        // Logged after the greeting: how the Python in use was chosen.
        QStringList startNotes = {};
        // Starts another Orvisk that shows `picture`; false where it could not.
        std::function<bool(const QString &picture)> restart = [](const QString &) { return false; };
        // Shown once the window is made: the picture a restart carried over.
        QString reopenPicture = {};
        // When a run ends and Escape is pressed: an Escape just after a run's
        // end was meant for the run.
        std::function<std::chrono::steady_clock::time_point()> runClock = std::chrono::steady_clock::now;

        // The running program's: the application's title, the executable's
        // folder, its settings file and model (beside a portable copy, in the
        // user's folders for an installed one), the local time and the user's
        // locale. Made in program.cpp, with the program's other start-up.
        static Context forProgram(Detector &detector, Prompts &prompts, const QString &title);
    };

    explicit TForm1(const Context &context, QWidget *parent = nullptr);

    ~TForm1() override;

    // Appends "[hh:nn:ss] message" to the log and scrolls it into view.
    void AddLog(const QString &message);

    // The Picture command for a file named outside the window (on the
    // command line, by a file manager's "Open with"): taken as the file
    // chosen in its dialog, a failure shown in the default error box.
    void openPicture(const QString &path);

    // The file last accepted in the open-picture dialog; empty before.
    const QString &picturePath() const { return m_picturePath; }
    // The picture accepted last, or its boxes, are still being decoded.
    bool pictureLoading() const { return m_shown->loading(); }

    // The weights file a run hands to the script: the model chosen, else the
    // default one.
    QString modelPath() const { return ComboBox1->choice().path(); }

    // Memo3 shows what the output capture holds now, its newest lines.
    void syncOutputMemo();

    void FormCreate(QObject *sender);
    void FormDestroy(QObject *sender);
    void Button1Click(QObject *sender);
    void btnDetectClick(QObject *sender);
    void Edit1Change(QObject *sender);
    // The model row: its dialog, and an entry of its list of recent models.
    void Button3Click(QObject *sender);
    void ComboBox1Select(QObject *sender);
    // The Python row: an environment of its list, its dialog; and the
    // detection environment made on request.
    void ComboBox2Select(QObject *sender);
    void Button4Click(QObject *sender);
    void createEnvironment1Click(QObject *sender);
    void Button2Click(QObject *sender);
    void SpeedButton1Click(QObject *sender);
    void TrackBar1Change(QObject *sender);
    void version1Click(QObject *sender);
    // Every picture of a folder through the detection, its annotated copies
    // and results written to an output folder.
    void folderRun1Click(QObject *sender);

protected:
    // Closing while a run goes on cancels it first.
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // Escape that no control of the window took: the window's cancel button,
    // End, unless a run goes on or has just ended, or the detection
    // environment is being made (each of which it cancels but the ended
    // run, for which it does nothing). One in a drop-down list,
    // a menu or a dialog reaches their own windows, which it closes.
    void keyPressEvent(QKeyEvent *event) override;
    // One picture file dropped on the window is taken as the Picture
    // command takes the file chosen in its dialog; a model file becomes the
    // model.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void bindControls();
    // The next (1) or previous (-1) picture of the shown one's folder, in the
    // order a file manager shows them, as if chosen with the Picture command.
    void stepThroughFolder(int step);
    void updateActions();
    // `folder`: the pictures of its folder, when the caller has just read them.
    void acceptPicture(const QString &path, const QStringList *folder = nullptr);
    // 「k / n」 where the shown picture lies among its folder's.
    void showPosition(const QString &path, const QStringList &folder);
    // The caption names the picture shown, with its position.
    void showCaption();
    // Whether the model of a run is there, making nothing; the message shown
    // and logged where it is not. ModelChoice::pathForRun() once every check
    // has passed: it may make the default model's folder.
    bool modelFound();
    void warmUp();
    void refuse(const QString &message);
    DetectionRequest runRequest(const QString &picture, const QString &model) const;
    void writeSettings();
    // A run's failure box; where no environment has the detection package,
    // with the button that makes one.
    void showRunFailure(const QString &prefix, const QString &failure);
    // Settings written, another Orvisk started with the picture, this one closed.
    void restartNow();
    // Where the picture dialog opens: at the picture chosen last, else in
    // the folder of the one chosen in an earlier session, else in the user's
    // pictures folder; never where the program happens to be.
    QString pictureDialogStart() const;
    // Connects `signal` of `source` to `handler`, which receives `source` as
    // its sender; a failure escaping it goes to the default error box.
    template <typename Source, typename Signal>
    void bind(Source *source, Signal signal, void (TForm1::*handler)(QObject *));
    template <typename Source, typename Signal, typename Command>
    void bind(Source *source, Signal signal, Command command);
    // Runs `handler`; a failure escaping it goes to the default error box.
    template <typename Handler>
    void guarded(Handler &&handler)
    {
        OrviskApplication::guarded(m_context.prompts, m_context.applicationTitle, std::forward<Handler>(handler));
    }

    Context m_context;
    QString m_picturePath;
    QString m_pictureFolder; // of the picture chosen last, in this session or an earlier one
    bool m_placed = false;
    // Made with the controls they work on.
    std::optional<ShownPicture> m_shown;
    std::optional<RunControl> m_run;
    std::unique_ptr<PythonRow> m_python;
};

template <typename Source, typename Signal>
void TForm1::bind(Source *source, Signal signal, void (TForm1::*handler)(QObject *))
{
    bind(source, signal, [this, source, handler] { (this->*handler)(source); });
}

template <typename Source, typename Signal, typename Command>
void TForm1::bind(Source *source, Signal signal, Command command)
{
    connect(source, signal, this, [this, command] { guarded(command); });
}
