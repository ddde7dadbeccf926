#pragma once

#include "detection/resultexport.h"
#include "detectionrun/detectionrun.h"
#include "picture/picture.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class Detector;
class Prompts;

// "<folder>_detected" beside `folder`: where a folder's results go unless
// the user chooses another place.
QString defaultOutputFolder(const QString &folder);

// The name the annotated copy of `picture` gets in the output folder: a JPEG
// or PNG keeps its name (and kind); any other kind becomes a PNG named after
// the whole file name ("scan.tif.png"), so that "scan.tif" and "scan.png"
// never land on one file.
QString annotatedPictureName(const QString &picture);

// Why a run over `pictures`, the pictures of `folder`, cannot write to
// `output`: no pictures, the output the folder itself (no source picture may
// be overwritten), or an output that cannot be made or written in. Nothing
// when it can; the output then exists, made when it was missing.
std::optional<QString> folderRunRefusal(const QString &folder, const QStringList &pictures, const QString &output);

// What the user chose for a folder run: the pictures of the chosen folder
// and the output folder, or why the run cannot write there.
struct FolderChoice
{
    QStringList pictures;
    QString output; // absolute; made when it was missing
    std::optional<QString> refusal;
};

// Asks for the folder of pictures, starting at `lastFolder`, then for the
// output folder, offering the default one; nothing when the user cancels
// either.
std::optional<FolderChoice> chooseFolderRun(Prompts &prompts, const QString &lastFolder);

// The status line of a folder run at picture `position` (1-based) of
// `count`: "3 / 200: IMG_0003.jpg (残り約 2 分)", the time left once a
// picture has been done.
QString folderStatus(qsizetype position, qsizetype count, const QString &name,
                     std::optional<std::chrono::milliseconds> left);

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
    // Before each picture, and while a script does not answer its cancel.
    std::function<void(const QString &status)> status;
    // Asked between pictures, after the thread's events were handled: the
    // user cancelled while no script ran.
    std::function<bool()> cancelled;
    // After each picture, with the number done.
    std::function<void(qsizetype done)> pictureDone = {};
};

// What a folder run leaves: the results of the pictures done (records, not
// rasters) and the last picture drawn on, to be shown.
struct FolderOutcome
{
    QList<DetectionResults> results;
    std::optional<Picture> lastPicture;
    QString lastPath;
    qsizetype done = 0; // pictures tried, failed ones included
    qsizetype failed = 0;
    qsizetype detections = 0;
    bool cancelled = false;
    // What ended the run early: the output could not be written, or the
    // script cannot run at all. Every file written is whole.
    std::optional<QString> failure;
    std::optional<QString> hint;
};

// Runs the detection over every picture in turn as the Detect command runs
// it, one log line a picture and none a detection; writes each annotated
// picture and, after each, results.csv and results.json whole, so that they
// list the pictures done whenever the run ends. A picture that fails is
// logged with its reason and the run goes on. Ends with a summary line.
FolderOutcome runFolder(const FolderRequest &request, Detector &detector, const FolderProgress &progress);
