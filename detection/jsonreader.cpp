#include "detection/jsonreader.h"

#include "detection/asciidigit.h"

namespace {

constexpr char16_t BeginArray = u'[';
constexpr char16_t EndArray = u']';
constexpr char16_t BeginObject = u'{';
constexpr char16_t EndObject = u'}';
constexpr char16_t NameSeparator = u':';
constexpr char16_t ValueSeparator = u',';
constexpr char16_t QuotationMark = u'"';
constexpr char16_t ReverseSolidus = u'\\';
constexpr char16_t Minus = u'-';
constexpr char16_t Plus = u'+';
constexpr char16_t DecimalPoint = u'.';
constexpr char16_t ByteOrderMark = 0xfeff;

constexpr bool isWhitespace(char16_t c)
{
    return c == u' ' || c == u'\n' || c == u'\r' || c == u'\t';
}

int hexValue(char16_t c)
{
    if (isAsciiDigit(c))
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

} // namespace

// Recursive descent, one function per grammar rule (RFC 8259 with the rules
// of JsonDocument). Every function starts on the first character of its rule
// and returns false as soon as the text breaks it; one failure fails the
// whole text, so nothing is undone on the way out. Recursion is bounded by
// the depth counter, which is checked before a container is entered.
class JsonReader
{
public:
    using Kind = JsonValue::Kind;
    using Node = JsonDocument::Node;

    JsonReader(const QString &text, QString &decoded, std::vector<Node> &nodes)
        : m_begin(reinterpret_cast<const char16_t *>(text.constData())), m_pos(m_begin), m_end(m_begin + text.size()),
          m_decoded(decoded), m_nodes(nodes)
    {
    }

    // JSON-text = [ BOM ] ws value ws
    // where the trailing ws is allowed after an object or array only, and
    // the byte-order mark counts only as the very first character.
    bool parseText()
    {
        if (m_pos != m_end && *m_pos == ByteOrderMark)
            ++m_pos;
        skipWhitespace();
        if (!parseValue())
            return false;
        const Kind kind = m_nodes.front().kind;
        if (kind == Kind::Object || kind == Kind::Array)
            skipWhitespace();
        return m_pos == m_end;
    }

private:
    // ws = *( %x20 / %x09 / %x0A / %x0D )
    void skipWhitespace()
    {
        while (m_pos != m_end && isWhitespace(*m_pos))
            ++m_pos;
    }

    // value = false / null / true / object / array / number / string
    bool parseValue()
    {
        if (m_pos == m_end)
            return false;
        switch (*m_pos) {
        case BeginObject:
            return parseObject();
        case BeginArray:
            return parseArray();
        case QuotationMark:
            return parseString();
        case u't':
            return parseLiteral(u"true", Kind::True);
        case u'f':
            return parseLiteral(u"false", Kind::False);
        case u'n':
            return parseLiteral(u"null", Kind::Null);
        default:
            return parseNumber();
        }
    }

    // false = %x66.61.6c.73.65; null = %x6e.75.6c.6c; true = %x74.72.75.65
    // Lower case only.
    bool parseLiteral(std::u16string_view word, Kind kind)
    {
        if (std::size_t(m_end - m_pos) < word.size() || std::u16string_view(m_pos, word.size()) != word)
            return false;
        m_pos += word.size();
        m_nodes.push_back(Node{0, 0, kind, false});
        return true;
    }

    // object = begin-object [ member *( value-separator member ) ] end-object
    // begin-object = %x7B ws; end-object = ws %x7D; value-separator = ws %x2C ws
    bool parseObject()
    {
        if (++m_depth > JsonDocument::maxDepth)
            return false;
        const std::size_t index = m_nodes.size();
        m_nodes.push_back(Node{0, 0, Kind::Object, false});
        ++m_pos;
        skipWhitespace();
        qsizetype count = 0;
        if (m_pos != m_end && *m_pos != EndObject) {
            for (;;) {
                if (!parseMember())
                    return false;
                ++count;
                skipWhitespace();
                if (m_pos == m_end || *m_pos != ValueSeparator)
                    break;
                ++m_pos;
                skipWhitespace();
            }
        }
        if (m_pos == m_end || *m_pos != EndObject)
            return false;
        ++m_pos;
        m_nodes[index].begin = qsizetype(m_nodes.size());
        m_nodes[index].length = count;
        --m_depth;
        return true;
    }

    // member = string name-separator value
    // name-separator = ws %x3A ws
    bool parseMember()
    {
        if (m_pos == m_end || *m_pos != QuotationMark || !parseString())
            return false;
        skipWhitespace();
        if (m_pos == m_end || *m_pos != NameSeparator)
            return false;
        ++m_pos;
        skipWhitespace();
        return parseValue();
    }

    // array = begin-array [ value *( value-separator value ) ] end-array
    // begin-array = %x5B ws; end-array = ws %x5D; value-separator = ws %x2C ws
    // The twin of parseObject, kept apart as the two rules are: one shared
    // loop would take the item's rule and the closing mark as parameters,
    // and neither rule could be read from it any more.
    bool parseArray()
    {
        if (++m_depth > JsonDocument::maxDepth)
            return false;
        const std::size_t index = m_nodes.size();
        m_nodes.push_back(Node{0, 0, Kind::Array, false});
        ++m_pos;
        skipWhitespace();
        qsizetype count = 0;
        if (m_pos != m_end && *m_pos != EndArray) {
            for (;;) {
                if (!parseValue())
                    return false;
                ++count;
                skipWhitespace();
                if (m_pos == m_end || *m_pos != ValueSeparator)
                    break;
                ++m_pos;
                skipWhitespace();
            }
        }
        if (m_pos == m_end || *m_pos != EndArray)
            return false;
        ++m_pos;
        m_nodes[index].begin = qsizetype(m_nodes.size());
        m_nodes[index].length = count;
        --m_depth;
        return true;
    }

    // number = [ minus ] int [ frac ] [ exp ]
    // int = zero / ( digit1-9 *DIGIT ); frac = decimal-point 1*DIGIT;
    // exp = e [ minus / plus ] 1*DIGIT
    //
    //   state     | '-'    '0'     '1'-'9'  '.'       'e' 'E'  '+'     end of number
    //   start     | sign   zero    integer  -         -        -       fail
    //   sign      | -      zero    integer  -         -        -       fail
    //   zero      | end    end     end      point     e        end     accept
    //   integer   | end    integer integer  point     e        end     accept
    //   point     | -      fraction fraction -        -        -       fail
    //   fraction  | end    fraction fraction end      e        end     accept
    //   e         | esign  exponent exponent -        -        esign   fail
    //   esign     | -      exponent exponent -        -        -       fail
    //   exponent  | end    exponent exponent end      end      end     accept
    //
    // "end" stops the number where it is; whatever follows ("01", "1.2.3")
    // then breaks the rule of the enclosing value.
    bool parseNumber()
    {
        const char16_t *start = m_pos;
        if (*m_pos == Minus)
            ++m_pos;
        if (m_pos == m_end || !isAsciiDigit(*m_pos))
            return false;
        if (*m_pos == u'0') {
            ++m_pos;
        } else {
            while (m_pos != m_end && isAsciiDigit(*m_pos))
                ++m_pos;
        }
        if (m_pos != m_end && *m_pos == DecimalPoint) {
            ++m_pos;
            if (m_pos == m_end || !isAsciiDigit(*m_pos))
                return false;
            while (m_pos != m_end && isAsciiDigit(*m_pos))
                ++m_pos;
        }
        if (m_pos != m_end && (*m_pos == u'e' || *m_pos == u'E')) {
            ++m_pos;
            if (m_pos != m_end && (*m_pos == Plus || *m_pos == Minus))
                ++m_pos;
            if (m_pos == m_end || !isAsciiDigit(*m_pos))
                return false;
            while (m_pos != m_end && isAsciiDigit(*m_pos))
                ++m_pos;
        }
        m_nodes.push_back(Node{start - m_begin, m_pos - start, Kind::Number, false});
        return true;
    }

    // string = quotation-mark *char quotation-mark
    // char = unescaped / escape ( %x22 / %x5C / %x2F / %x62 / %x66 / %x6E /
    //        %x72 / %x74 / %x75 4HEXDIG )
    // Unlike RFC 8259, unescaped control characters are accepted and kept.
    // A string without escapes stays in the text; one with escapes is
    // resolved into the decoded buffer.
    bool parseString()
    {
        ++m_pos;
        const char16_t *start = m_pos;
        while (m_pos != m_end && *m_pos != QuotationMark && *m_pos != ReverseSolidus)
            ++m_pos;
        if (m_pos == m_end)
            return false;
        if (*m_pos == QuotationMark) {
            m_nodes.push_back(Node{start - m_begin, m_pos - start, Kind::String, false});
            ++m_pos;
            return true;
        }

        const qsizetype decodedStart = m_decoded.size();
        m_decoded.append(QStringView(start, m_pos));
        for (;;) {
            if (m_pos == m_end)
                return false;
            const char16_t c = *m_pos;
            if (c == QuotationMark)
                break;
            if (c == ReverseSolidus) {
                if (!parseEscape())
                    return false;
            } else {
                const char16_t *run = m_pos;
                while (m_pos != m_end && *m_pos != QuotationMark && *m_pos != ReverseSolidus)
                    ++m_pos;
                m_decoded.append(QStringView(run, m_pos));
            }
        }
        ++m_pos;
        m_nodes.push_back(Node{decodedStart, m_decoded.size() - decodedStart, Kind::String, true});
        return true;
    }

    // escape = %x5C followed by one of " \ / b f n r t, or u and 4HEXDIG.
    // A \u escape yields its code unit as it is, so a lone surrogate stays.
    bool parseEscape()
    {
        ++m_pos;
        if (m_pos == m_end)
            return false;
        char16_t unit = 0;
        switch (*m_pos) {
        case u'"':
            unit = u'"';
            break;
        case u'\\':
            unit = u'\\';
            break;
        case u'/':
            unit = u'/';
            break;
        case u'b':
            unit = u'\b';
            break;
        case u'f':
            unit = u'\f';
            break;
        case u'n':
            unit = u'\n';
            break;
        case u'r':
            unit = u'\r';
            break;
        case u't':
            unit = u'\t';
            break;
        case u'u': {
            if (m_end - m_pos < 5)
                return false;
            for (int i = 1; i <= 4; ++i) {
                const int digit = hexValue(m_pos[i]);
                if (digit < 0)
                    return false;
                unit = char16_t(unit << 4 | digit);
            }
            m_pos += 4;
            break;
        }
        default:
            return false;
        }
        ++m_pos;
        m_decoded.append(QChar(unit));
        return true;
    }

    const char16_t *const m_begin;
    const char16_t *m_pos;
    const char16_t *const m_end;
    QString &m_decoded;
    std::vector<Node> &m_nodes;
    int m_depth = 0;
};

JsonDocument::JsonDocument(const QString &text) : m_text(text)
{
    // A pretty-printed detection document holds about one value per 16
    // characters; reserving that much spares most of the regrowth.
    m_nodes.reserve(std::size_t(text.size() / 16 + 1));
    JsonReader reader(m_text, m_decoded, m_nodes);
    if (!reader.parseText()) {
        m_nodes.clear();
        m_decoded.clear();
    }
}

JsonValue::Elements JsonValue::elements() const
{
    if (kind() != Kind::Array)
        return {ElementIterator(*this), ElementIterator(*this)};
    return {ElementIterator(JsonValue(m_document, m_index + 1)), ElementIterator(JsonValue(m_document, next()))};
}

JsonValue JsonValue::member(QStringView name) const
{
    if (kind() != Kind::Object)
        return {};
    const std::size_t end = next();
    std::size_t index = m_index + 1;
    while (index < end) {
        const JsonValue key(m_document, index);
        const JsonValue value(m_document, index + 1);
        if (key.text() == name)
            return value;
        index = value.next();
    }
    return {};
}

QList<std::pair<QStringView, JsonValue>> JsonValue::members() const
{
    QList<std::pair<QStringView, JsonValue>> result;
    if (kind() != Kind::Object)
        return result;
    const std::size_t end = next();
    std::size_t index = m_index + 1;
    while (index < end) {
        const JsonValue value(m_document, index + 1);
        result.append({JsonValue(m_document, index).text(), value});
        index = value.next();
    }
    return result;
}
