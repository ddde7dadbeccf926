/*
 * Finds and edits "key=value" text through byte offsets instead of rebuilding the file from parsed
 * data. splitLines cuts the content into lines, parse classifies one line, findSection narrows the
 * search to one section, and value and withValue look for the key there. Offsets count from the
 * start of the whole content, so withValue can replace or insert just the bytes concerned. They
 * hold only for the content they were taken from: each call splits its own input afresh and makes
 * at most one edit by offset.
 */
#include "settings/iniformat.h"

#include <QList>

namespace IniFormat {

namespace {

// A line's text is content[begin, end); its terminator, if any, is
// content[end, next).
struct Line
{
    qsizetype begin = 0;
    qsizetype end = 0;
    qsizetype next = 0;

    // False only for a line that runs to the very end of the content.
    bool terminated() const { return next > end; }
};

// Other is a line with text but no "=", neither comment nor section. Reading skips it, but
// withValue counts it as part of the section's body.
enum class Kind { Blank, Comment, Section, Entry, Other };

struct Parsed
{
    Kind kind = Kind::Blank;
    QString name;          // the section's or the entry's name
    qsizetype valueAt = 0; // Entry: where the value starts, blanks after "=" skipped
};

constexpr char bom[] = "\xEF\xBB\xBF";

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool isBlankByte(char c)
{
    return c == ' ' || c == '\t';
}

QStringView trimmedBlanks(QStringView text)
{
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

// CR LF, LF and a lone CR each end a line, as in every editor the file may
// meet; a value therefore may hold neither CR nor LF.
QList<Line> splitLines(const QByteArray &content)
{
    QList<Line> lines;
    // 3 is the length of the byte order mark. Left in the first line, the mark would stand before
    // a "[" and hide that section from parse.
    qsizetype pos = content.startsWith(bom) ? 3 : 0;
    // Content without any text still gives one empty line, so that lines.last() in withValue has
    // an element to return.
    if (pos == content.size())
        return {{pos, pos, pos}};
    while (pos < content.size()) {
        Line line{pos, pos, pos};
        while (line.end < content.size() && content[line.end] != '\n' && content[line.end] != '\r')
            ++line.end;
        line.next = line.end;
        // Testing CR before LF takes CR LF as one terminator: "a\r\nb" gives the lines {0, 1, 3}
        // and {3, 4, 4}.
        if (line.next < content.size() && content[line.next] == '\r')
            ++line.next;
        if (line.next < content.size() && content[line.next] == '\n')
            ++line.next;
        lines.append(line);
        pos = line.next;
    }
    return lines;
}

Parsed parse(const QByteArray &content, const Line &line)
{
    const QByteArrayView bytes = QByteArrayView(content).sliced(line.begin, line.end - line.begin);
    const QString text = QString::fromUtf8(bytes);
    const QStringView body = trimmedBlanks(text);
    if (body.isEmpty())
        return {Kind::Blank, {}, 0};
    if (body.front() == u';' || body.front() == u'#')
        return {Kind::Comment, {}, 0};
    if (body.front() == u'[') {
        // Text after the last "]" is ignored, so "[model] x" names model. Without a closing
        // bracket the rest of the line is the name.
        const qsizetype close = body.lastIndexOf(u']');
        const QStringView name = close > 0 ? body.sliced(1, close - 1) : body.sliced(1);
        return {Kind::Section, trimmedBlanks(name).toString(), 0};
    }
    // "=" is ASCII and never part of a longer UTF-8 sequence, so the byte
    // search finds the same sign as a search in the text would.
    const qsizetype equals = bytes.indexOf('=');
    if (equals < 0)
        return {Kind::Other, {}, 0};
    // Only the first "=" separates, so a value may hold more of them. In "path =  a=b" the sign is
    // at 5 and valueAt moves from 6 to 8. For "path=" it equals the line's length, which makes an
    // empty value.
    qsizetype valueAt = equals + 1;
    while (valueAt < bytes.size() && isBlankByte(bytes[valueAt]))
        ++valueAt;
    const QString name = QString::fromUtf8(bytes.first(equals));
    return {Kind::Entry, trimmedBlanks(name).toString(), line.begin + valueAt};
}

bool sameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool isQuote(QChar c)
{
    return c == u'"' || c == u'\'';
}

bool quotedPair(QStringView text)
{
    return text.size() >= 2 && isQuote(text.front()) && text.back() == text.front();
}

QString storedForm(QString value)
{
    value.replace(u'\r', u' ').replace(u'\n', u' ');
    // Tested after the line breaks became spaces, because one at the end is now a blank that needs
    // quotes. A value already in matching quotes gets a second pair, as reading drops only one.
    const bool changedByReading =
        !value.isEmpty() && (isBlank(value.front()) || isBlank(value.back()) || quotedPair(value));
    return changedByReading ? u'"' + value + u'"' : value;
}

QByteArray lineEnding(const QByteArray &content, const QList<Line> &lines)
{
    // The first terminated line decides for the whole file, so added lines match its style; LF
    // serves when no line is terminated.
    for (const Line &line : lines) {
        if (line.terminated())
            return content.sliced(line.end, line.next - line.end);
    }
    return "\n";
}

// Where section begins and ends: [first, last) are its entries and other lines.
struct Span
{
    qsizetype header = -1;
    qsizetype first = 0;
    qsizetype last = 0;
};

Span findSection(const QByteArray &content, const QList<Line> &lines, QStringView section)
{
    Span span;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Parsed parsed = parse(content, lines[i]);
        if (parsed.kind != Kind::Section)
            continue;
        // The next header closes the section whatever its name, even the same name again. When the
        // section is absent, header stays -1 while the span covers all lines, so callers must test
        // header before using the span.
        if (span.header >= 0) {
            span.last = i;
            return span;
        }
        if (sameName(parsed.name, section)) {
            span.header = i;
            span.first = i + 1;
        }
    }
    span.last = lines.size();
    return span;
}

} // namespace

std::optional<QString> value(const QByteArray &content, QStringView section, QStringView key)
{
    const QList<Line> lines = splitLines(content);
    const Span span = findSection(content, lines, section);
    if (span.header < 0)
        return std::nullopt;
    for (qsizetype i = span.first; i < span.last; ++i) {
        const Parsed parsed = parse(content, lines[i]);
        if (parsed.kind != Kind::Entry || !sameName(parsed.name, key))
            continue;
        const QString text =
            QString::fromUtf8(QByteArrayView(content).sliced(parsed.valueAt, lines[i].end - parsed.valueAt));
        QStringView found = trimmedBlanks(text);
        // Quotes are dropped after the outer blanks, so blanks inside the quotes survive.
        if (quotedPair(found))
            found = found.sliced(1, found.size() - 2);
        return found.toString();
    }
    return std::nullopt;
}

QByteArray withValue(const QByteArray &content, QStringView section, QStringView key, const QString &value)
{
    const QList<Line> lines = splitLines(content);
    const QByteArray eol = lineEnding(content, lines);
    const QByteArray stored = storedForm(value).toUtf8();
    const Span span = findSection(content, lines, section);

    if (span.header < 0) {
        QByteArray result = content;
        const Line &lastLine = lines.last();
        // An unfinished last line is ended first, then a line with text gets an empty line after
        // it: "x=1" becomes "x=1", an empty line and the new section. Empty content gets neither
        // and starts with the header.
        if (lastLine.end > lastLine.begin && !lastLine.terminated())
            result += eol;
        if (parse(content, lastLine).kind != Kind::Blank)
            result += eol;
        return result + '[' + section.toUtf8() + ']' + eol + key.toUtf8() + '=' + stored + eol;
    }

    // Starting at the header puts the first entry of an empty section directly below it.
    qsizetype after = span.header;
    for (qsizetype i = span.first; i < span.last; ++i) {
        const Parsed parsed = parse(content, lines[i]);
        if (parsed.kind == Kind::Entry && sameName(parsed.name, key)) {
            QByteArray result = content;
            // The range ends before the terminator, so the old quotes and trailing blanks go but
            // the line ending stays.
            return result.replace(parsed.valueAt, lines[i].end - parsed.valueAt, stored);
        }
        if (parsed.kind != Kind::Blank && parsed.kind != Kind::Comment)
            after = i;
    }

    // Blank lines and comments that close the section usually introduce the
    // next one, so the new entry goes before them.
    const Line &anchor = lines[after];
    QByteArray entry = key.toUtf8() + '=' + stored + eol;
    // Only the file's last line can lack a terminator; without this the new key would be glued to
    // its text.
    if (!anchor.terminated())
        entry.prepend(eol);
    QByteArray result = content;
    return result.insert(anchor.next, entry);
}

} // namespace IniFormat
