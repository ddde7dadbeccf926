#pragma once

#include <QString>
#include <QStringList>

#include <mutex>

// The lines that Python code prints, assembled one UTF-16 code unit at a time.
// Only the interpreter's thread writes here (the host discards other
// threads); the window reads what it shows from its own thread meanwhile, so
// every call holds the capture's lock.
//
// The lines are kept as one text, each followed by CR LF, as the parser
// reads them: a line costs its characters and nothing more, where a list of
// strings costs about twice that again in headers. Once the text exceeds
// maxSize, the oldest lines go. The memory it holds is bounded: the text,
// what has gone from its front until it is moved up (at most a quarter of
// maxSize) and one line, in 2-byte code units (maxBuffer), and the line
// being written.
class OutputCapture
{
public:
    // 32 MiB of text: a segmentation's detection JSON of 300 outlines of 500
    // points (12.2 million code units, 604,000 lines) fits whole, as do
    // 400,000 boxes; the buffer never grows past 40 MiB.
    static constexpr qsizetype maxSize = qsizetype(16) * 1024 * 1024;
    static constexpr qsizetype maxLineLength = 257;
    static constexpr qsizetype maxBuffer = maxSize + maxSize / 4 + maxLineLength + 2;
    // What the program's capture holds until the first run empties it: the
    // text box the capture stands for was designed holding its own name.
    static constexpr QLatin1StringView designLine{"Memo3"};

    // `limit` below maxSize for tests of what is dropped.
    explicit OutputCapture(const QStringList &lines = {}, qsizetype limit = maxSize);

    // Appends printed text. Completed lines are stored at once; the rest of
    // the text stays pending until a later write completes it.
    void write(QStringView text);
    // The same for text known to be Latin-1 (ASCII from Python's fast path).
    void write(QLatin1StringView text);

    void clear();
    // Deletes up to `count` lines from the front.
    void deleteFirstLines(qsizetype count);
    // The lines joined with CR LF, the last one followed by CR LF as well;
    // shares the capture's own text while nothing was deleted since.
    QString text() const;
    // The lines, made on each call; the newest `newest` of them where given.
    QStringList lines(qsizetype newest = -1) const;
    qsizetype lineCount() const
    {
        const std::lock_guard lock(m_mutex);
        return m_state.lineCount;
    }
    // What a terminal would show last: the text after the last carriage
    // return (a progress bar redraws itself that way) of the pending line,
    // or of the last line completed since the capture was emptied.
    QString lastLine() const;
    // The code units (two bytes each) the kept text has room for now; at
    // most maxBuffer, for a limit below maxSize its share of it.
    qsizetype textCapacity() const
    {
        const std::lock_guard lock(m_mutex);
        return m_state.text.capacity();
    }

    // While muted, what is printed leaves no trace, the pending text
    // included; what others write or clear meanwhile stands.
    void setMuted(bool muted)
    {
        const std::lock_guard lock(m_mutex);
        m_muted = muted;
    }

    // After this, completed lines are dropped (shutdown).
    void detach()
    {
        const std::lock_guard lock(m_mutex);
        m_attached = false;
    }

private:
    template <typename Char>
    void writeUnits(const Char *units, qsizetype size);
    // Returns true when `unit` was taken by an escape sequence.
    bool escapeSequence(char16_t unit);
    void completeLine();
    void carriageReturn();
    void append(QStringView line);
    // Moves the kept text to the front of the buffer.
    void compact();

    struct State
    {
        QString text;        // from `start` on: the kept lines, each followed by CR LF
        qsizetype start = 0; // where the kept text starts; what lies before has been dropped
        qsizetype lineCount = 0;
        QString pending;
        qsizetype returnAt = 0; // where the pending line's text after its last carriage return starts
        QString beforeReturn;   // the text before that return, shown until new text follows it
        QString lastShown;      // what the last completed line showed last
        enum class Escape { None, Started, Sequence } escape = Escape::None;
    };

    mutable std::mutex m_mutex;
    const qsizetype m_limit;
    State m_state;
    bool m_attached = true;
    bool m_muted = false;
};
