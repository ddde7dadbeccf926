#pragma once

#include <QList>
#include <QPlainTextEdit>

#include <utility>

// The log the user reads: lines appended with the newest in view, and the
// record lines of the last run, each of which points at its box.
class LogMemo : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit LogMemo(QWidget *parent = nullptr);

    // Appends `line` and scrolls it into view at its beginning, as after a
    // typed line break.
    void appendLine(const QString &line);
    // Appends the line of the record at the next index of the last run.
    void appendRecord(const QString &line);
    // The last run's record lines no longer point at boxes.
    void forgetRecords() { m_records.clear(); }
    // Selects the record line at 0-based `index` and scrolls it into view at
    // its start; false where the last run has no such line.
    bool selectRecord(qsizetype index);

signals:
    // A left click on the log: the index of the record line under it, -1 on
    // any other line.
    void recordClicked(qsizetype index);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // The blocks (first, count) of each record line; a long line may wrap
    // into more than one.
    QList<std::pair<int, int>> m_records;
};
