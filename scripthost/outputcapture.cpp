#include "outputcapture.h"

OutputCapture::OutputCapture(QStringList lines) : m_lines(std::move(lines))
{
    m_pending.reserve(maxLineLength);
}

void OutputCapture::write(QStringView text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // 3.13 colours tracebacks when the environment asks for it; the
        // escape sequences would otherwise leave "[31m" debris in the lines.
        if (m_escape == Escape::Started) {
            m_escape = u == u'[' ? Escape::Sequence : Escape::None;
            if (m_escape == Escape::Sequence)
                continue;
        } else if (m_escape == Escape::Sequence) {
            if (u >= 0x40 && u <= 0x7e)
                m_escape = Escape::None;
            if (u >= 0x20 && u <= 0x7e)
                continue;
            m_escape = Escape::None;
        }
        if (u == u'\n') {
            completeLine();
        } else if (u == 0x1b) {
            m_escape = Escape::Started;
        } else if (u >= 0x20 || u == u'\t') {
            m_pending.append(c);
            if (m_pending.size() == maxLineLength)
                completeLine();
        }
    }
}

void OutputCapture::completeLine()
{
    if (m_attached) {
        if (m_lines.size() >= maxLines)
            m_lines.removeFirst();
        // A tight copy: the pending buffer keeps its capacity for the next line.
        m_lines.append(QString(m_pending.constData(), m_pending.size()));
    }
    m_pending.resize(0);
}

void OutputCapture::deleteFirstLine()
{
    if (!m_lines.isEmpty())
        m_lines.removeFirst();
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
