#pragma once

#include "detection/resultexport.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>

#include <optional>

// Where each picture's entry lies in a folder run's results.json, so that its
// results can be read back when the picture is shown again instead of being
// kept: a few dozen bytes a picture, whatever it holds.
class FolderResultsIndex
{
public:
    FolderResultsIndex() = default;
    explicit FolderResultsIndex(QString jsonPath) : m_jsonPath(std::move(jsonPath)) {}

    // `picture`'s entry (its absolute path, as the entry names it) is the
    // `length` bytes at `offset`.
    void add(const QString &picture, qint64 offset, qint64 length) { m_entries.insert(picture, {offset, length}); }
    bool contains(const QString &picture) const { return m_entries.contains(picture); }
    qsizetype size() const { return m_entries.size(); }
    const QString &jsonPath() const { return m_jsonPath; }
    // The model's class names, which results.json does not hold: one model
    // runs over the whole folder.
    void setClassNames(QMap<int, QString> classNames) { m_classNames = std::move(classNames); }

    // The results of `picture` as results.json holds them now, with the
    // model's class names; nothing when it lists none, or when its entry is
    // no longer where it was written (the file was changed or replaced since).
    std::optional<DetectionResults> read(const QString &picture) const;

private:
    struct Span
    {
        qint64 offset = 0;
        qint64 length = 0;
    };
    QString m_jsonPath;
    QHash<QString, Span> m_entries;
    QMap<int, QString> m_classNames;
};

// The results of one entry of a folder's results.json (folderJsonEntry's
// text), its numbers as written, with the outlines, keypoints, corners or
// classes of its task; nothing when it is not one.
std::optional<DetectionResults> readFolderJsonEntry(const QString &entry);

// A folder run's results.csv and results.json, written as the run goes: each
// picture's rows appended to the CSV, and its entry added to the JSON's list
// by writing it, with the list's end after it, over the list's end, each with
// one write. So each file is whole after every picture, lists exactly the
// pictures added, holds what a rewrite of the whole would hold, and costs the
// same at the thousandth picture as at the first. What is written goes
// straight to the system, so that the files survive the program's end by a
// signal; they are not flushed to the disk itself.
class FolderResultsFiles
{
public:
    // Both files in `folder` made anew, holding no picture: the CSV's header
    // and an empty list. Throws Failure naming the file.
    explicit FolderResultsFiles(const QString &folder);
    ~FolderResultsFiles();
    FolderResultsFiles(const FolderResultsFiles &) = delete;
    FolderResultsFiles &operator=(const FolderResultsFiles &) = delete;

    // `results` added to both files. On a failure (a full disk), both are cut
    // back to what they held before and Failure is thrown naming the file.
    void add(const DetectionResults &results);

    // Where each picture added lies in results.json.
    const FolderResultsIndex &index() const { return m_index; }
    FolderResultsIndex takeIndex() { return std::move(m_index); }

private:
    struct File
    {
        QString path;
        int descriptor = -1;
        qint64 size = 0;
    };
    static File open(const QString &path, const QByteArray &content);
    // Writes `bytes` at `offset`; false with errno set when not all of them
    // could be written.
    static bool writeAt(const File &file, const QByteArray &bytes, qint64 offset);
    [[noreturn]] static void fail(const File &file, int error);
    // `file` cut back to the size it had before the write that failed.
    static void cutBack(const File &file);

    File m_csv;
    File m_json;
    FolderResultsIndex m_index;
    qsizetype m_added = 0;
};
