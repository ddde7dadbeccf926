#include "scripthost/outputcapture.h"

#include <algorithm>

OutputCapture::OutputCapture(QStringList lines) : m_lines(std::move(lines))
{
    m_pending.reserve(maxLineLength);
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
    if (m_attached)
        m_lastShown = m_pending.size() > m_returnAt ? m_pending.mid(m_returnAt) : m_beforeReturn;
    m_returnAt = 0;
    m_beforeReturn.clear();
    if (m_attached) {
        if (m_lines.size() >= maxLines)
            m_lines.removeFirst();
        // A tight copy: the pending buffer keeps its capacity for the next line.
        m_lines.append(QString(m_pending.constData(), m_pending.size()));
    }
    m_pending.resize(0);
}

void OutputCapture::deleteFirstLines(qsizetype count)
{
    m_lines.remove(0, std::clamp<qsizetype>(count, 0, m_lines.size()));
}

QString OutputCapture::text() const
{
    qsizetype size = 0;
    for (const QString &line : m_lines)
        size += line.size() + 2;
    QString text;
    text.reserve(size);
    for (const QString &line : m_lines) {
        text += line;
        text += QLatin1StringView("\r\n");
    }
    return text;
}
