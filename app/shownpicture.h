#pragma once

#include "detection/resultexport.h"
#include "picture/picture.h"

#include <QHash>
#include <QLocale>
#include <QString>

#include <memory>

class LogMemo;
class PictureArea;
class Prompts;
struct DetectionOutcome;
struct FolderOutcome;

// The picture the area shows and what the window knows of it: the file it
// came from, the last run's results while they belong to it, with their
// record lines in the log, and the last folder run's results by picture, so
// that a step to one of them shows its boxes without running again.
class ShownPicture
{
public:
    ShownPicture(PictureArea &area, LogMemo &log, const QLocale &locale);

    // The picture of `path` as the Picture command shows it: with the boxes
    // of the last folder run, while the file keeps the size it had then.
    void show(const QString &path, const Picture &picture);
    // What a run on `path` left: the picture drawn on, the view kept, and
    // its results; a run that failed points at no box.
    void showRun(const QString &path, const DetectionOutcome &outcome);
    // A folder run begins: the last one's results are gone.
    void forgetFolderRun();
    // What a folder run left: its results kept by picture, its last picture
    // shown with its boxes; false when it did no picture.
    bool showFolderRun(const FolderOutcome &outcome);
    bool hasResults() const { return m_results != nullptr; }
    // The file of the picture shown; empty before the first.
    const QString &path() const { return m_path; }
    void forgetResults();

    // The picture area's commands: the picture at full size to a file or the
    // clipboard, the last run's detections to a file (JSON, CSV or YOLO labels
    // by its extension) or the clipboard as a table.
    void save(Prompts &prompts) const;
    void copy() const;
    void saveResults(Prompts &prompts) const;
    void copyResults() const;

    // A record line clicked in the log outlines its box; any other line, none.
    void recordLineClicked(qsizetype index);
    // A box double-clicked selects its line in the log.
    void boxDoubleClicked(qsizetype index);

private:
    void showResults(const DetectionResults &results);

    PictureArea &m_area;
    LogMemo &m_log;
    QLocale m_locale;
    QString m_path;                                   // the file of the picture shown
    std::unique_ptr<DetectionResults> m_results;      // the last run's, while its picture is shown
    QHash<QString, DetectionResults> m_folderResults; // by the pictures' absolute paths
};
