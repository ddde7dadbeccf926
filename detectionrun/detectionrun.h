#pragma once

#include "detection/parsedetectionresults.h"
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

// Where the detection document starts among the lines the script printed,
// given as the capture's text (each line followed by CR LF): the number of
// lines before the last line that is exactly "{", since
// json.dumps(..., indent=2) writes the top-level object's brace alone and
// indents everything nested, while the detection package prints a number of
// lines of its own before it that depends on the user's settings, the
// picture's path and the kinds found. Without such a line, after the three
// lines the package prints around every prediction. Never beyond the last
// line.
qsizetype detectionDocumentStart(QStringView text);

// The picture path names no existing file: there is nothing to detect in.
bool pictureMissing(const QString &picturePath);

// The package the script's Python did not find, `ultralytics` or `numpy`,
// when that is what the run failed of.
std::optional<QString> missingPackage(const QString &failure);

// The line that follows the error line when the script's Python found no
// `ultralytics` or `numpy`: which Python looked, and that the package's folder
// can be given in Module Path; where another environment has ultralytics
// (`elsewhere`, "~/yolo-env (Python 3.11.2)"), that it can be chosen in the
// Python row. Nothing for any other failure.
std::optional<QString> missingPackageHint(const QString &failure, const QString &pythonName,
                                          const std::optional<QString> &elsewhere = std::nullopt);

// The line that follows the error line when the run used the default model
// (not `chosen`) and it is still missing at `modelPath`: the detection
// package could not download it (offline). 「既定のモデル yolo11n.pt が
// ありません。Model 欄でモデルを選ぶか、PATH に置いてください」.
std::optional<QString> missingDefaultModelHint(const QString &modelPath, bool chosen);

// The message shown and logged, before anything runs, when the model the
// user chose is no file; nothing for the default model, which the detection
// package downloads when it is missing.
std::optional<QString> missingModel(const QString &modelPath, bool chosen);

// What one run reads.
struct DetectionRequest
{
    QStringList script;       // the detection script's lines
    QString picturePath;      // the file last chosen
    QString modulePath;       // appended to the module search path by the script
    QString modelPath;        // the weights file, absolute
    QLocale locale;           // for the percentages in the log and the labels
    bool modelChosen = false; // the user chose the model: else the default one
    double threshold = 0;     // what the host variable `threshold` holds: kept with the results
    // Another environment that holds `package`, as the hint names it; asked
    // only when the run's Python lacks it.
    std::function<std::optional<QString>(const QString &package)> packageElsewhere = {};
};

// What one run leaves for the window to show.
struct DetectionOutcome
{
    // The picture reloaded from its file, drawn on when the run got that far;
    // empty when the run failed before reloading: the area keeps its picture.
    std::optional<Picture> picture;
    // The message of the failure that ended the run.
    std::optional<QString> failure;
    // What the user can do about the failure, when the run can tell.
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

// Logs what a run found as the Detect command does: the count line, then
// each record's line through `record` where it is set, then a classifier's
// classes.
void logDetections(const DetectionDocument &document, const DetectionProgress &progress, const QLocale &locale);

// What a run on `request` that found `document` leaves to be saved and
// copied; `size` is the picture's as drawn on, `started` when the run began.
DetectionResults detectionResults(const DetectionRequest &request, const QSize &size, const QDateTime &started,
                                  DetectionDocument &&document);

// The folder run's log line for one picture: "NAME: N個", or for a
// classifier "NAME: 分類 CLASS (信頼度: P%)" with its most likely class.
QString folderPictureLine(const QString &name, const DetectionResults &results, const QLocale &locale);

// Where a run stands, for its status line.
enum class RunState {
    Working,    // as asked
    Cancelling, // cancelled, and the package has not answered yet
    Stuck,      // cancelled, and the package has not answered in time
};

// The status line of a run that has gone on for `elapsed`, whose package
// printed `lastLine` last.
QString runStatus(std::chrono::milliseconds elapsed, const QString &lastLine, RunState state);
