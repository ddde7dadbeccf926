#include "scripthost/outputcapture.h"

#include <algorithm>
#include <cstring>

OutputCapture::OutputCapture(const QStringList &lines, qsizetype limit)
    : m_limit(std::clamp<qsizetype>(limit, 1, maxSize))
{
    m_state.pending.reserve(maxLineLength);
    for (const QString &line : lines)
        append(line);
}

void OutputCapture::write(QStringView text)
{
    const std::lock_guard lock(m_mutex);
    if (!m_muted)
        writeUnits(text.utf16(), text.size());
}

void OutputCapture::write(QLatin1StringView text)
{
    const std::lock_guard lock(m_mutex);
    if (!m_muted)
        writeUnits(reinterpret_cast<const uchar *>(text.data()), text.size());
}

template <typename Char>
void OutputCapture::writeUnits(const Char *units, qsizetype size)
{
    qsizetype i = 0;
    while (i < size) {
        // Plain characters in bulk, up to the end of the line's room.
        if (m_state.escape == State::Escape::None) {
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
        m_state.escape = unit == u'[' ? State::Escape::Sequence : State::Escape::None;
        return m_state.escape == State::Escape::Sequence;
    case State::Escape::Sequence:
        if (unit >= 0x40 && unit <= 0x7e) {
            m_state.escape = State::Escape::None;
            return true;
        }
        if (unit >= 0x20 && unit <= 0x3f)
            return true;
        m_state.escape = State::Escape::None;
        return false;
    }
    return false;
}

void OutputCapture::carriageReturn()
{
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
    if (m_attached) {
        // Into the same buffer each time: a line costs no allocation of its own.
        m_state.lastShown.resize(0);
        m_state.lastShown.append(m_state.pending.size() > m_state.returnAt
                                     ? QStringView(m_state.pending).sliced(m_state.returnAt)
                                     : QStringView(m_state.beforeReturn));
    }
    m_state.returnAt = 0;
    m_state.beforeReturn.clear();
    if (m_attached)
        append(m_state.pending);
    m_state.pending.resize(0);
}

void OutputCapture::append(QStringView line)
{
    QString &text = m_state.text;
    // What was dropped from the front is given back once it is a quarter of
    // the limit: a move of the whole text for every quarter of it dropped.
    if (m_state.start >= m_limit / 4)
        compact();
    const qsizetype needed = text.size() + line.size() + 2;
    if (needed > text.capacity()) {
        const qsizetype most = m_limit + m_limit / 4 + maxLineLength + 2;
        text.reserve(std::min(std::max(needed, 2 * text.capacity()), most));
    }
    text.append(line);
    text.append(QLatin1StringView("\r\n"));
    ++m_state.lineCount;
    while (text.size() - m_state.start > m_limit) {
        m_state.start = text.indexOf(u'\n', m_state.start) + 1;
        --m_state.lineCount;
    }
}

void OutputCapture::compact()
{
    if (m_state.start == 0)
        return;
    QString &text = m_state.text;
    const qsizetype kept = text.size() - m_state.start;
    QChar *data = text.data();
    std::memmove(static_cast<void *>(data), data + m_state.start, std::size_t(kept) * sizeof(QChar));
    text.resize(kept);
    m_state.start = 0;
}

void OutputCapture::clear()
{
    const std::lock_guard lock(m_mutex);
    m_state.text = QString();
    m_state.start = 0;
    m_state.lineCount = 0;
    m_state.lastShown.clear();
}

void OutputCapture::deleteFirstLines(qsizetype count)
{
    const std::lock_guard lock(m_mutex);
    count = std::clamp<qsizetype>(count, 0, m_state.lineCount);
    for (qsizetype i = 0; i < count; ++i)
        m_state.start = m_state.text.indexOf(u'\n', m_state.start) + 1;
    m_state.lineCount -= count;
    compact();
}

QString OutputCapture::text() const
{
    const std::lock_guard lock(m_mutex);
    return m_state.start == 0 ? m_state.text : m_state.text.sliced(m_state.start);
}

QStringList OutputCapture::lines(qsizetype newest) const
{
    const std::lock_guard lock(m_mutex);
    const QString &text = m_state.text;
    qsizetype from = m_state.start;
    if (newest >= 0 && newest < m_state.lineCount) {
        // Back over `newest` line ends and the one before them.
        from = text.size() - 1;
        for (qsizetype ends = 0; ends <= newest; --from)
            ends += text.at(from) == u'\n';
        from += 2;
    }
    QStringList lines;
    lines.reserve(newest >= 0 ? std::min(newest, m_state.lineCount) : m_state.lineCount);
    for (qsizetype at = from; at < text.size();) {
        const qsizetype end = text.indexOf(u'\r', at);
        lines.append(text.sliced(at, end - at));
        at = end + 2;
    }
    return lines;
}
