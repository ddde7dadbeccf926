// libFuzzer entry over the result parser and the JSON reader beneath it.
#include "common/failure.h"
#include "detection/jsonreader.h"
#include "detection/parsedetectionresults.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Aborts instead of throwing, so the catch for Failure below cannot swallow a broken rule and
// libFuzzer records the input as a crash.
[[noreturn]] void broken(const char *what)
{
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// Escapes just quotes, backslashes and units below 0x20, one spelling for each, and passes the
// rest through raw, lone surrogates included. That single spelling is what lets two passes be
// compared as text.
void writeString(QStringView text, QString &out)
{
    out += u'"';
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\')
            out += u'\\';
        if (c.unicode() < 0x20)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    out += u'"';
}

// Canonical text of a value: no whitespace, members in document order.
void write(JsonValue value, QString &out)
{
    switch (value.kind()) {
    case JsonValue::Kind::Null:
        out += u"null";
        break;
    case JsonValue::Kind::False:
        out += u"false";
        break;
    case JsonValue::Kind::True:
        out += u"true";
        break;
    case JsonValue::Kind::Number:
        // Copied as the reader gives it: going through a double here could change digits and make
        // the comparison fail for no fault of the reader.
        out += value.text();
        break;
    case JsonValue::Kind::String:
        writeString(value.text(), out);
        break;
    case JsonValue::Kind::Array: {
        out += u'[';
        qsizetype count = 0;
        for (const JsonValue element : value.elements()) {
            if (count++)
                out += u',';
            write(element, out);
        }
        // Walking the elements and asking for the size must agree; the object case below checks
        // the same.
        if (count != value.size())
            broken("array size");
        out += u']';
        break;
    }
    case JsonValue::Kind::Object: {
        out += u'{';
        qsizetype count = 0;
        for (const auto &[name, member] : value.members()) {
            if (count++)
                out += u',';
            writeString(name, out);
            out += u':';
            write(member, out);
            // Checks that the name is found, not which member comes back, so a repeated name
            // passes with either one.
            if (!value.member(name).isValid())
                broken("member lookup");
        }
        if (count != value.size())
            broken("object size");
        out += u'}';
        break;
    }
    }
}

// The first byte 0xFF (never valid UTF-8) makes the rest raw UTF-16LE code
// units, which reaches lone surrogates; otherwise the input is UTF-8.
QString textOf(const std::uint8_t *data, std::size_t size)
{
    if (size > 0 && data[0] == 0xff) {
        // An odd byte at the end is dropped: 6 bytes leave 5 after the marker, which make 2 units.
        // A lone 0xFF gives an empty text.
        QString text(qsizetype((size - 1) / 2), Qt::Uninitialized);
        std::memcpy(text.data(), data + 1, std::size_t(text.size()) * 2);
        return text;
    }
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = textOf(data, size);

    // Whatever the reader accepts, written back canonically, reads back to
    // the same text.
    {
        const JsonDocument document(text);
        if (document.isValid()) {
            QString canonical;
            write(document.root(), canonical);
            const JsonDocument again(canonical);
            if (!again.isValid())
                broken("canonical text refused");
            // Compared with the first canonical text, not with the input, whose spacing and
            // escapes may differ: "[ 1 ]" becomes "[1]" and must then stay "[1]".
            QString twice;
            write(again.root(), twice);
            if (twice != canonical)
                broken("canonical text changed");
        }
    }

    try {
        const DetectionDocument document = ParseDetectionDocument(text);
        // Holds one way only: the parser may refuse valid JSON with a Failure, but must not accept
        // what the reader refuses.
        if (!JsonDocument(text).isValid())
            broken("records from text the reader refuses");
        if (document.printed.size() != document.records.size()
            || document.printedClasses.size() != document.classes.size())
            broken("numbers as printed not one a record and one a class");
        if (document.classes.size() > 5 || (document.task == DetectionTask::Classify && document.classes.isEmpty()))
            broken("classes beyond their shape");
        // Both lists may be empty; otherwise a polygon has at least 3 points and the corners are
        // exactly 4.
        for (const TDetectionResult &record : document.records) {
            if ((!record.Polygon.isEmpty() && record.Polygon.size() < 3)
                || (!record.Corners.isEmpty() && record.Corners.size() != 4))
                broken("points beyond their shape");
        }
    } catch (const Failure &failure) {
        // An exception of another type is not caught here and ends the run as a crash.
        if (!failure.message().startsWith(QStringLiteral("YOLO検出エラー: ")))
            broken("failure without the prefix");
    }
    return 0;
}
