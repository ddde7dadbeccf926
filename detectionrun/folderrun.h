#pragma once

#include "detection/folderresults.h"
#include "detection/resultexport.h"
#include "detectionrun/detectionrun.h"
#include "picture/picture.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class Prompts;
class ScriptDetection;

// What the user chose for a folder run: the pictures of the chosen folder
// and the output folder, or why the run cannot write there (found without
// making anything).
struct FolderChoice
{
    QStringList pictures;
    QString output; // absolute; it may not exist yet
    std::optional<QString> refusal;
};

// Asks for the folder of pictures, starting at `lastFolder`, then for the
// output folder, offering the default one; nothing when the user cancels
// either. The refusal of a folder without pictures, of the folder itself as
// the output, and of an output that cannot be made or written in comes
// from looking: nothing is created or changed.
std::optional<FolderChoice> chooseFolderRun(Prompts &prompts, const QString &lastFolder);

// Where a folder's results go unless the user chooses another place:
// "<folder>_detected" beside it, else "<folder>_detected 2", "… 3", …, the
// first that does not exist or is an empty folder.
QString defaultOutputFolder(const QString &folder);

// The files the run of `choice` would write that exist already in its
// output folder: the annotated pictures' names and the two results files,
// by name, in that order.
QStringList existingOutputFiles(const FolderChoice &choice);

// Asks 「出力フォルダー X には同じ名前のファイルがあります (N 個)。上書きしますか?」
// in a box captioned `caption` when the run of `choice` would replace files
// there; true when it would replace none, or the user said Yes.
bool mayReplaceOutputFiles(Prompts &prompts, const QString &caption, const FolderChoice &choice);

// Once the user agreed to what the run replaces: the output folder made
// where it is missing, and the files of an earlier run there removed (those
// its results.json names, and the two results files), so that the folder
// never mixes two runs. The refusal when the folder cannot be made or
// written in; nothing is left of what was tried then.
std::optional<QString> prepareOutputFolder(const FolderChoice &choice);

// What a folder run reads: the single run's request (its picture path is
// each picture's in turn), the pictures in order and the output folder.
struct FolderRequest
{
    DetectionRequest detection;
    QStringList pictures;
    QString output;
};

// Calls made while a folder run goes on.
struct FolderProgress
{
    std::function<void(const QString &message)> log;
    // Before each picture: where the run stands.
    std::function<void(const QString &status)> status;
    // Asked between pictures: the user cancelled while no script ran.
    std::function<bool()> cancelled;
    // After each picture, with the number done.
    std::function<void(qsizetype done)> pictureDone = {};
};

// What a folder run leaves: where results.json lists each picture written,
// and the last picture written, drawn on, with its results, to be shown.
struct FolderOutcome
{
    FolderResultsIndex index;
    std::optional<Picture> lastPicture;
    QString lastPath;
    std::optional<DetectionResults> lastResults;
    qsizetype done = 0;   // pictures tried, failed ones included
    qsizetype failed = 0; // the script failed, or the picture or its results could not be written
    qsizetype detections = 0;
    bool cancelled = false;
    // What ended the run early: the output could not be written, or the
    // script cannot run at all. Every file written is whole.
    std::optional<QString> failure;
    std::optional<QString> hint;
};

// Runs the detection over every picture in turn as the Detect command runs
// it, one log line a picture and none a detection; writes each annotated
// picture and adds its results to results.csv and results.json
// (FolderResultsFiles), so that they list the pictures written whenever and
// however the run ends. A picture the script fails on is logged with its
// reason and the run goes on; one that cannot be written is logged so too
// and ends the run. Ends with a summary line. On the interpreter's thread, as
// `detection` runs; a picture is written while the next is detected, so that
// `progress.log` and `progress.pictureDone` may come from the thread that
// writes it, one call at a time and in order.
FolderOutcome runFolder(const FolderRequest &request, ScriptDetection &detection, const FolderProgress &progress);
