/*
 * Turns a stream of printed text into stored lines, dropping escape sequences and control
 * characters on the way. Both write() overloads feed writeUnits(), which gathers the open line in
 * `pending` and has completeLine() store it at a line feed or at the maximum length. Carriage
 * returns erase nothing; their place is noted so that lastLine() can tell what a terminal would
 * show. The private helpers rely on their caller holding the lock.
 */
#include "scripthost/outputcapture.h"

#include <algorithm>

OutputCapture::OutputCapture(QStringList lines)
{
    m_state.lines = std::move(lines);
    m_state.pending.reserve(maxLineLength);
}

void OutputCapture::write(QStringView text)
{
    const std::lock_guard lock(m_mutex);
    writeUnits(text.utf16(), text.size());
}

void OutputCapture::write(QLatin1StringView text)
{
    const std::lock_guard lock(m_mutex);
    writeUnits(reinterpret_cast<const uchar *>(text.data()), text.size());
}

OutputCapture::Saved OutputCapture::save() const
{
    const std::lock_guard lock(m_mutex);
    return Saved{m_state};
}

void OutputCapture::restore(const Saved &saved)
{
    const std::lock_guard lock(m_mutex);
    // Being detached is not part of the state, so restoring does not attach the capture again.
    m_state = saved.state;
}

template <typename Char>
void OutputCapture::writeUnits(const Char *units, qsizetype size)
{
    qsizetype i = 0;
    while (i < size) {
        // Plain characters in bulk, up to the end of the line's room.
        if (m_state.escape == State::Escape::None) {
            // At least 1, since a full line is completed at once. 300 plain characters written to
            // an empty line give one line of 257 and leave 43 pending.
            const qsizetype room = maxLineLength - m_state.pending.size();
            qsizetype end = i;
            while (end < size && end - i < room && (units[end] >= 0x20 || units[end] == u'\t'))
                ++end;
            if (end > i) {
                if constexpr (sizeof(Char) == 1)
                    m_state.pending.append(QLatin1StringView(reinterpret_cast<const char *>(units + i), end - i));
                else
                    m_state.pending.append(reinterpret_cast<const QChar *>(units + i), end - i);
                if (m_state.pending.size() == maxLineLength)
                    completeLine();
                i = end;
                continue;
            }
        }
        const char16_t unit = units[i++];
        if (escapeSequence(unit))
            continue;
        if (unit == u'\n')
            completeLine();
        else if (unit == u'\r')
            carriageReturn();
        else if (unit == 0x1b)
            m_state.escape = State::Escape::Started;
        else if (unit >= 0x20 || unit == u'\t') {
            m_state.pending.append(QChar(unit));
            if (m_state.pending.size() == maxLineLength)
                completeLine();
        }
        // every other control character is dropped, the carriage return too
    }
}

// 3.13 colours tracebacks when the environment asks for it; the escape
// sequences (ESC [ parameters final) would otherwise leave "[31m" debris.
bool OutputCapture::escapeSequence(char16_t unit)
{
    switch (m_state.escape) {
    case State::Escape::None:
        return false;
    case State::Escape::Started:
        // Without a '[' only the ESC is dropped; the character after it is handled as usual.
        m_state.escape = unit == u'[' ? State::Escape::Sequence : State::Escape::None;
        return m_state.escape == State::Escape::Sequence;
    case State::Escape::Sequence:
        // In ESC [ 3 1 m the digits are swallowed below and 'm' (0x6d) ends the sequence. The
        // state outlasts a write, so a sequence split over two writes is still recognised.
        if (unit >= 0x40 && unit <= 0x7e) {
            m_state.escape = State::Escape::None;
            return true;
        }
        if (unit >= 0x20 && unit <= 0x3f)
            return true;
        // A character that fits no sequence, such as a line feed, is handled as usual, so the line
        // break is kept.
        m_state.escape = State::Escape::None;
        return false;
    }
    return false;
}

void OutputCapture::carriageReturn()
{
    // A second return with nothing new before it keeps the earlier text.
    if (m_state.pending.size() > m_state.returnAt)
        m_state.beforeReturn = m_state.pending.mid(m_state.returnAt);
    m_state.returnAt = m_state.pending.size();
}

QString OutputCapture::lastLine() const
{
    const std::lock_guard lock(m_mutex);
    if (m_state.pending.size() > m_state.returnAt)
        return m_state.pending.mid(m_state.returnAt);
    if (!m_state.beforeReturn.isEmpty())
        return m_state.beforeReturn;
    return m_state.lastShown;
}

void OutputCapture::completeLine()
{
    // "50%", a return and "100%" are stored as "50%100%" but shown as "100%". When the return
    // comes last, the text before it is shown.
    if (m_attached)
        m_state.lastShown =
            m_state.pending.size() > m_state.returnAt ? m_state.pending.mid(m_state.returnAt) : m_state.beforeReturn;
    m_state.returnAt = 0;
    m_state.beforeReturn.clear();
    if (m_attached) {
        if (m_state.lines.size() >= maxLines)
            m_state.lines.removeFirst();
        // A tight copy: the pending buffer keeps its capacity for the next line.
        m_state.lines.append(QString(m_state.pending.constData(), m_state.pending.size()));
    }
    m_state.pending.resize(0);
}

void OutputCapture::deleteFirstLines(qsizetype count)
{
    const std::lock_guard lock(m_mutex);
    // A negative count removes nothing, one past the end removes every line.
    m_state.lines.remove(0, std::clamp<qsizetype>(count, 0, m_state.lines.size()));
}

QString OutputCapture::text() const
{
    const std::lock_guard lock(m_mutex);
    qsizetype size = 0;
    for (const QString &line : m_state.lines)
        size += line.size() + 2;
    QString text;
    text.reserve(size);
    for (const QString &line : m_state.lines) {
        text += line;
        text += QLatin1StringView("\r\n");
    }
    return text;
}
