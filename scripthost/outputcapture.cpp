#include "scripthost/outputcapture.h"

#include <algorithm>
#include <cstring>

OutputCapture::OutputCapture(const QStringList &lines, qsizetype limit)
    : m_limit(std::clamp<qsizetype>(limit, 1, maxSize))
{
    m_pending.reserve(maxLineLength);
    for (const QString &line : lines)
        append(line);
}

void OutputCapture::write(QStringView text)
{
    writeUnits(text.utf16(), text.size());
}

void OutputCapture::write(QLatin1StringView text)
{
    writeUnits(reinterpret_cast<const uchar *>(text.data()), text.size());
}

template <typename Char>
void OutputCapture::writeUnits(const Char *units, qsizetype size)
{
    qsizetype i = 0;
    while (i < size) {
        // Plain characters in bulk, up to the end of the line's room.
        if (m_escape == Escape::None) {
            const qsizetype room = maxLineLength - m_pending.size();
            qsizetype end = i;
            while (end < size && end - i < room && (units[end] >= 0x20 || units[end] == u'\t'))
                ++end;
            if (end > i) {
                if constexpr (sizeof(Char) == 1)
                    m_pending.append(QLatin1StringView(reinterpret_cast<const char *>(units + i), end - i));
                else
                    m_pending.append(reinterpret_cast<const QChar *>(units + i), end - i);
                if (m_pending.size() == maxLineLength)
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
            m_escape = Escape::Started;
        else if (unit >= 0x20 || unit == u'\t') {
            m_pending.append(QChar(unit));
            if (m_pending.size() == maxLineLength)
                completeLine();
        }
        // every other control character is dropped, the carriage return too
    }
}

// 3.13 colours tracebacks when the environment asks for it; the escape
// sequences (ESC [ parameters final) would otherwise leave "[31m" debris.
bool OutputCapture::escapeSequence(char16_t unit)
{
    switch (m_escape) {
    case Escape::None:
        return false;
    case Escape::Started:
        m_escape = unit == u'[' ? Escape::Sequence : Escape::None;
        return m_escape == Escape::Sequence;
    case Escape::Sequence:
        if (unit >= 0x40 && unit <= 0x7e) {
            m_escape = Escape::None;
            return true;
        }
        if (unit >= 0x20 && unit <= 0x3f)
            return true;
        m_escape = Escape::None;
        return false;
    }
    return false;
}

void OutputCapture::carriageReturn()
{
    if (m_pending.size() > m_returnAt)
        m_beforeReturn = m_pending.mid(m_returnAt);
    m_returnAt = m_pending.size();
}

QString OutputCapture::lastLine() const
{
    if (m_pending.size() > m_returnAt)
        return m_pending.mid(m_returnAt);
    if (!m_beforeReturn.isEmpty())
        return m_beforeReturn;
    return m_lastShown;
}

void OutputCapture::completeLine()
{
    if (m_attached) {
        // Into the same buffer each time: a line costs no allocation of its own.
        m_lastShown.resize(0);
        m_lastShown.append(m_pending.size() > m_returnAt ? QStringView(m_pending).sliced(m_returnAt)
                                                         : QStringView(m_beforeReturn));
    }
    m_returnAt = 0;
    m_beforeReturn.clear();
    if (m_attached)
        append(m_pending);
    m_pending.resize(0);
}

void OutputCapture::append(QStringView line)
{
    // What was dropped from the front is given back once it is a quarter of
    // the limit: a move of the whole text for every quarter of it dropped.
    if (m_start >= m_limit / 4)
        compact();
    const qsizetype needed = m_text.size() + line.size() + 2;
    if (needed > m_text.capacity()) {
        const qsizetype most = m_limit + m_limit / 4 + maxLineLength + 2;
        m_text.reserve(std::min(std::max(needed, 2 * m_text.capacity()), most));
    }
    m_text.append(line);
    m_text.append(QLatin1StringView("\r\n"));
    ++m_lineCount;
    while (m_text.size() - m_start > m_limit) {
        m_start = m_text.indexOf(u'\n', m_start) + 1;
        --m_lineCount;
    }
}

void OutputCapture::compact()
{
    if (m_start == 0)
        return;
    const qsizetype kept = m_text.size() - m_start;
    QChar *data = m_text.data();
    std::memmove(static_cast<void *>(data), data + m_start, std::size_t(kept) * sizeof(QChar));
    m_text.resize(kept);
    m_start = 0;
}

void OutputCapture::clear()
{
    m_text = QString();
    m_start = 0;
    m_lineCount = 0;
    m_lastShown.clear();
}

void OutputCapture::deleteFirstLines(qsizetype count)
{
    count = std::clamp<qsizetype>(count, 0, m_lineCount);
    for (qsizetype i = 0; i < count; ++i)
        m_start = m_text.indexOf(u'\n', m_start) + 1;
    m_lineCount -= count;
    compact();
}

QString OutputCapture::text() const
{
    return m_start == 0 ? m_text : m_text.sliced(m_start);
}

QStringList OutputCapture::lines(qsizetype newest) const
{
    qsizetype from = m_start;
    if (newest >= 0 && newest < m_lineCount) {
        // Back over `newest` line ends and the one before them.
        from = m_text.size() - 1;
        for (qsizetype ends = 0; ends <= newest; --from)
            ends += m_text.at(from) == u'\n';
        from += 2;
    }
    QStringList lines;
    lines.reserve(newest >= 0 ? std::min(newest, m_lineCount) : m_lineCount);
    for (qsizetype at = from; at < m_text.size();) {
        const qsizetype end = m_text.indexOf(u'\r', at);
        lines.append(m_text.sliced(at, end - at));
        at = end + 2;
    }
    return lines;
}
