#pragma once

#include <QString>
#include <QStringList>

#include <mutex>

// The lines that Python code prints, assembled one UTF-16 code unit at a time.
// Only the interpreter's thread writes here (the host discards other
// threads); the window reads what it shows from its own thread meanwhile, so
// every call holds the capture's lock.
class OutputCapture
{
public:
    // Room for a crowded picture's detection JSON several times over: 300
    // boxes at eleven lines each, three times.
    static constexpr qsizetype maxLines = 10000;
    static constexpr qsizetype maxLineLength = 257;
    // What the program's capture holds until the first run empties it: the
    // text box the capture stands for was designed holding its own name.
    static constexpr QLatin1StringView designLine{"Memo3"};

    explicit OutputCapture(QStringList lines = {});

    // Appends printed text. Completed lines are stored at once; the rest of
    // the text stays pending until a later write completes it.
    void write(QStringView text);
    // The same for text known to be Latin-1 (ASCII from Python's fast path).
    void write(QLatin1StringView text);

    void clear()
    {
        const std::lock_guard lock(m_mutex);
        m_state.lines.clear();
        m_state.lastShown.clear();
    }
    // Deletes up to `count` lines from the front.
    void deleteFirstLines(qsizetype count);
    // The lines joined with CR LF, the last one followed by CR LF as well.
    QString text() const;
    QStringList lines() const
    {
        const std::lock_guard lock(m_mutex);
        return m_state.lines;
    }
    // What a terminal would show last: the text after the last carriage
    // return (a progress bar redraws itself that way) of the pending line,
    // or of the last line completed since the capture was emptied.
    QString lastLine() const;

    // Everything the capture holds, the pending text included, to be put
    // back as it was: what is printed in between leaves no trace.
    struct Saved;
    Saved save() const;
    void restore(const Saved &saved);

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

    struct State
    {
        QStringList lines;
        QString pending;
        qsizetype returnAt = 0; // where the pending line's text after its last carriage return starts
        QString beforeReturn;   // the text before that return, shown until new text follows it
        QString lastShown;      // what the last completed line showed last
        enum class Escape { None, Started, Sequence } escape = Escape::None;
    };

    mutable std::mutex m_mutex;
    State m_state;
    bool m_attached = true;
};

struct OutputCapture::Saved
{
    State state;
};
