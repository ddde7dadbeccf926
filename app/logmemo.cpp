/*
 * Keeps the log scrolled to its newest line and ties record lines to indexes in both directions,
 * from a click to an index and from an index to a selection. Records are kept as block numbers, so
 * they hold only while no text above them is removed; clearing the log needs forgetRecords() as
 * well.
 */
#include "app/logmemo.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>

#include <algorithm>

LogMemo::LogMemo(QWidget *parent) : QPlainTextEdit(parent) {}

void LogMemo::appendLine(const QString &line)
{
    appendPlainText(line);
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::StartOfBlock);
    setTextCursor(cursor);
    ensureCursorVisible();
}

void LogMemo::appendRecord(const QString &line)
{
    // An empty document already counts one block, which the first line fills. With 5 blocks, a
    // line holding one line feed is recorded as {5, 2}.
    const int first = document()->isEmpty() ? 0 : blockCount();
    appendLine(line);
    m_records.append({first, blockCount() - first});
}

bool LogMemo::selectRecord(qsizetype index)
{
    if (index < 0 || index >= m_records.size())
        return false;
    const auto [first, count] = m_records.at(index);
    const QTextBlock last = document()->findBlockByNumber(first + count - 1);
    // Selected from its end back to its start, where the cursor stands:
    // brought into view, a long line shows its time and class name, not
    // its end.
    QTextCursor cursor(document());
    // length() counts the block's separator, so 1 is taken off to stop at the end of the text.
    cursor.setPosition(last.position() + last.length() - 1);
    cursor.setPosition(document()->findBlockByNumber(first).position(), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    ensureCursorVisible();
    horizontalScrollBar()->setValue(horizontalScrollBar()->minimum());
    return true;
}

void LogMemo::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        const int block = cursorForPosition(event->position().toPoint()).blockNumber();
        const auto found = std::find_if(m_records.cbegin(), m_records.cend(), [block](const auto &lines) {
            return block >= lines.first && block < lines.first + lines.second;
        });
        emit recordClicked(found == m_records.cend() ? -1 : found - m_records.cbegin());
    }
    QPlainTextEdit::mouseReleaseEvent(event);
}
