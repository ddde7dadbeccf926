#pragma once

#include "detection/resultexport.h"
#include "picture/picture.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

// The detection script as the main window's hidden memo holds it: the
// lines of detect.py.
QStringList detectionScript();

// Where the detection document starts among the lines the script printed:
// at the last line that is exactly "{", since json.dumps(..., indent=2)
// writes the top-level object's brace alone and indents everything nested,
// while the detection package prints a number of lines of its own before it
// that depends on the user's settings, the picture's path and the kinds
// found. Without such a line, after the three lines the package prints
// around every prediction. Never beyond the last line.
qsizetype detectionDocumentStart(const QStringList &lines);

// The picture path names no existing file: there is nothing to detect in.
bool pictureMissing(const QString &picturePath);

// The line that follows the error line when the script's Python found no
// `ultralytics` or `numpy`: which Python looked, and that the package's folder
// can be given in Module Path. Nothing for any other failure.
std::optional<QString> missingPackageHint(const QString &failure, const QString &pythonName);

// The message shown and logged, before anything runs, when the model the
// user chose is no file; nothing for the default model, which the detection
// package downloads when it is missing.
std::optional<QString> missingModel(const QString &modelPath, bool chosen);

// The line that follows a run that found no box when its model gives none:
// the model's task and which tasks do. Nothing for a task that gives boxes.
std::optional<QString> boxlessModelHint(const QString &modelPath, const QString &task);

// What one run reads.
struct DetectionRequest
{
    QStringList script;  // the detection script's lines
    QString picturePath; // the file last chosen
    QString modulePath;  // appended to the module search path by the script
    QString modelPath;   // the weights file, absolute
    QLocale locale;      // for the percentages in the log and the labels
    // The user chose the model: when it finds nothing, the run asks the
    // package whether it can find boxes at all. The default one can.
    bool modelChosen = false;
    double threshold = 0; // what the host variable `threshold` holds: kept with the results
};

// What one run leaves for the window to show.
struct DetectionOutcome
{
    // The picture reloaded from its file, drawn on when the run got that far;
    // empty when the run failed before reloading: the area keeps its picture.
    std::optional<Picture> picture;
    // The message of the failure that ended the run.
    std::optional<QString> failure;
    // What the user can do about it, when the run can tell: after the
    // failure, or after a run that found nothing with a model that finds no
    // boxes.
    std::optional<QString> hint;
    // The user cancelled the run: nothing to report but the log line.
    bool cancelled = false;
    // A failure before the run began (a module path the interpreter
    // refuses): the command's own, for the default error box; nothing else
    // of the run was done.
    std::optional<QString> escaped;
    // What the run found, to be saved or copied; only when it succeeded.
    std::optional<DetectionResults> results;
};

// Calls made while the run goes on, in order.
struct DetectionProgress
{
    // Each log message as it arises, so that its time stamp is its own.
    std::function<void(const QString &message)> log;
    // Last call before the script runs, which may take seconds.
    std::function<void()> scriptStarting;
    // The log line of the record at 0-based `index`, in place of `log` where set.
    std::function<void(qsizetype index, const QString &line)> record = {};
    // While the run goes on, once it has gone on for statusDelay, at most
    // every statusInterval: the line that tells how long it has run and what
    // the package printed last. An empty text once it has ended. Called on
    // the detector's own thread, from its own timer.
    std::function<void(const QString &status)> status = {};
};

constexpr std::chrono::milliseconds statusDelay{500};
constexpr std::chrono::milliseconds statusInterval{100};

// Where a run stands, for its status line.
enum class RunState {
    Working,    // as asked
    Cancelling, // cancelled, and the package has not answered yet
    Stuck,      // cancelled, and the package has not answered in time
};

// The status line of a run that has gone on for `elapsed`, whose package
// printed `lastLine` last.
QString runStatus(std::chrono::milliseconds elapsed, const QString &lastLine, RunState state);
