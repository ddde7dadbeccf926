#pragma once

#include "detection/folderresults.h"
#include "detection/resultexport.h"
#include "picture/picture.h"

#include <QHash>
#include <QList>
#include <QLocale>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class LogMemo;
class PictureArea;
class PictureLoader;
class Prompts;
struct DetectionOutcome;
struct FolderOutcome;

// The picture the area shows and what the window knows of it: the file it
// came from, the last run's results while they belong to it, with their
// record lines in the log, and where the last folder run wrote its results
// by picture, so that a step to one of them shows its boxes without running
// again. Pictures are decoded off the window's thread: a photograph shown
// small first as a copy decoded at the size it is shown at, and whole once
// something needs its pixels (a closer look, its boxes, saving, copying).
class ShownPicture
{
public:
    ShownPicture(PictureArea &area, LogMemo &log, PictureLoader &pictures, const QLocale &locale);
    // Drops every decode it asked for that has not come.
    ~ShownPicture();
    ShownPicture(const ShownPicture &) = delete;
    ShownPicture &operator=(const ShownPicture &) = delete;

    // Runs what is left of a command once a decode it waited for has come,
    // so that its failure reaches the default error box.
    std::function<void(const std::function<void()> &)> guarded = [](const std::function<void()> &call) { call(); };
    // What the picture area's commands can act on changed, once a decode came.
    std::function<void()> changed = [] {};

    // The picture of `path` as the Picture command shows it, once decoded:
    // then `shown`; `failed` with the decode's message instead, the area
    // keeping what it showed. With the boxes of the last folder run while the
    // file keeps the size it had then, drawn on the whole picture when it
    // has come. Another show, run or folder run drops what has not come.
    void show(const QString &path, std::function<void()> shown, std::function<void(const QString &)> failed);
    // What show() asked for, the picture or its boxes, has not come yet.
    bool loading() const { return m_showing || m_boxesComing; }
    // What a run on `path` left: the picture drawn on, the view kept, and
    // its results; a run that failed points at no box.
    void showRun(const QString &path, const DetectionOutcome &outcome);
    // A folder run begins: the last one's results are gone.
    void forgetFolderRun();
    // What a folder run left: where its results lie by picture, its last
    // picture shown with its boxes; false when it wrote no picture.
    bool showFolderRun(const FolderOutcome &outcome);
    bool hasResults() const { return m_results != nullptr; }
    // The file of the picture shown; empty before the first.
    const QString &path() const { return m_path; }
    void forgetResults();

    // The picture area's commands: the picture at full size to a file or the
    // clipboard, the last run's detections to a file (JSON, CSV or YOLO labels
    // by its extension) or the clipboard as a table.
    void save(Prompts &prompts);
    void copy();
    void saveResults(Prompts &prompts) const;
    void copyResults() const;

    // A record line clicked in the log outlines its box; any other line, none.
    void recordLineClicked(qsizetype index);
    // A box double-clicked selects its line in the log.
    void boxDoubleClicked(qsizetype index);
    // The area shows its reduced copy closer than it has detail for.
    void detailWanted();

private:
    void showResults(const DetectionResults &results);
    // A new picture: what was asked for the old one is dropped.
    void dropComing();
    std::optional<DetectionResults> folderResults(const QString &path) const;
    // What the whole picture of the one shown becomes on the decoding
    // thread: its folder run's boxes drawn on it where it has them.
    std::function<Picture(Picture)> wholeAsShown() const;
    // `action` with the whole picture shown, with its boxes: at once where
    // the area holds it, else once decoded, the area then showing it too.
    void withWholePicture(std::function<void(const Picture &)> action);
    // The whole picture `picture` of the one shown came, drawn on as
    // wholeAsShown() draws; in the area's place of its reduced copy.
    void wholeCame(const Picture &picture);

    PictureArea &m_area;
    LogMemo &m_log;
    PictureLoader &m_pictures;
    QLocale m_locale;
    QString m_path;                              // the file of the picture shown
    std::unique_ptr<DetectionResults> m_results; // the last run's, while its picture is shown
    // The boxes the whole picture shown is to be drawn with, from its folder run.
    std::optional<DetectionResults> m_boxes;
    FolderResultsIndex m_folderIndex;          // the last folder run's, read back from its results.json
    QHash<QString, DetectionResults> m_reruns; // runs since on pictures of that folder run, by absolute path
    bool m_showing = false;                    // show() has not brought its picture
    bool m_boxesComing = false;                // nor its whole picture with the boxes
    bool m_wholeComing = false;                // a whole picture for the area is being decoded
    quint64 m_shownCount = 0;                  // pictures shown so far: which one a decode was for
};
