#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <utility>
#include <vector>

class JsonDocument;

// One value of a JsonDocument: a small handle, valid while its document lives.
// A default-constructed handle stands for an absent value; every call but
// isValid() needs a present one.
class JsonValue
{
public:
    enum class Kind : std::uint8_t { Null, False, True, Number, String, Array, Object };

    class ElementIterator;
    struct Elements;

    JsonValue() = default;

    bool isValid() const { return m_document != nullptr; }
    Kind kind() const;
    // Strings: the characters after escapes are resolved. Numbers: the text
    // exactly as written, because conversion messages quote it.
    QStringView text() const;
    // Arrays: the number of elements. Objects: the number of members.
    qsizetype size() const;
    // Arrays: the elements in order.
    Elements elements() const;
    // Objects: the first member with exactly this name, or an absent value.
    JsonValue member(QStringView name) const;
    // Objects: every member in document order, duplicates included.
    QList<std::pair<QStringView, JsonValue>> members() const;

private:
    friend class JsonDocument;
    JsonValue(const JsonDocument *document, std::size_t index) : m_document(document), m_index(index) {}
    std::size_t next() const;

    const JsonDocument *m_document = nullptr;
    std::size_t m_index = 0;
};

class JsonValue::ElementIterator
{
public:
    JsonValue operator*() const { return m_value; }
    ElementIterator &operator++()
    {
        m_value.m_index = m_value.next();
        return *this;
    }
    bool operator==(const ElementIterator &other) const { return m_value.m_index == other.m_value.m_index; }

private:
    friend class JsonValue;
    explicit ElementIterator(JsonValue value) : m_value(value) {}
    JsonValue m_value;
};

struct JsonValue::Elements
{
    ElementIterator first;
    ElementIterator last;
    ElementIterator begin() const { return first; }
    ElementIterator end() const { return last; }
};

// A JSON text read by our own rules, which no packaged reader follows: one
// value; whitespace is tab, LF, CR and space; nothing at all may follow a
// top-level scalar and only whitespace a top-level object or array; a
// byte-order mark only as the very first character; unescaped control
// characters kept inside strings; at most 512 levels of nesting; members in
// document order. The tree lives in one flat array for speed and refers to
// the text instead of copying it.
class JsonDocument
{
public:
    static constexpr int maxDepth = 512;

    explicit JsonDocument(const QString &text);
    JsonDocument(const JsonDocument &) = delete;
    JsonDocument &operator=(const JsonDocument &) = delete;

    // False when the text breaks any rule; the document is empty then.
    bool isValid() const { return !m_nodes.empty(); }
    // Precondition: isValid().
    JsonValue root() const { return JsonValue(this, 0); }

private:
    friend class JsonValue;
    friend class JsonReader;

    // Values in document order, each container followed by its subtree; an
    // object's subtree alternates member names and values.
    struct Node
    {
        // Strings and numbers: offset of the text; containers: the index
        // just past the subtree.
        qsizetype begin = 0;
        // Strings and numbers: length of the text; containers: the number of
        // elements or members.
        qsizetype length = 0;
        JsonValue::Kind kind = JsonValue::Kind::Null;
        // The string held escapes, so its text lives in m_decoded.
        bool decoded = false;
    };

    QString m_text;
    QString m_decoded;
    std::vector<Node> m_nodes;
};

// Small and called for every value: inline.
inline JsonValue::Kind JsonValue::kind() const
{
    return m_document->m_nodes[m_index].kind;
}

inline QStringView JsonValue::text() const
{
    const JsonDocument::Node &node = m_document->m_nodes[m_index];
    if (node.kind != Kind::String && node.kind != Kind::Number)
        return {};
    const QString &source = node.decoded ? m_document->m_decoded : m_document->m_text;
    return QStringView(source).mid(node.begin, node.length);
}

inline qsizetype JsonValue::size() const
{
    const JsonDocument::Node &node = m_document->m_nodes[m_index];
    return node.kind == Kind::Array || node.kind == Kind::Object ? node.length : 0;
}

inline std::size_t JsonValue::next() const
{
    const JsonDocument::Node &node = m_document->m_nodes[m_index];
    if (node.kind == Kind::Array || node.kind == Kind::Object)
        return std::size_t(node.begin);
    return m_index + 1;
}
