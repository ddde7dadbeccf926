/*
 * Feeds JSON texts to JsonDocument and checks which ones it accepts and what it makes of them. For
 * an accepted text, dump walks the values from the root and writes them out again as one string,
 * so that a row compares the parsed tree and the ways to iterate over it in one step. For a
 * refused text only isValid matters. The last two tests look members up by name and give the
 * reader input nested far beyond its limit.
 */
#include "detection/jsonreader.h"

#include <QTest>

namespace {

// Writes a string so that what cannot be seen or typed shows in the comparison: an unpaired
// surrogate, for example, comes out as readable ASCII.
QString quoted(QStringView text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\')
            out += u'\\' + QString(c);
        else if (c.unicode() < 0x20 || c.isSurrogate())
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + u'"';
}

// A compact, unambiguous picture of a value: numbers as written, members in
// document order, control characters and surrogates as \u escapes.
QString dump(JsonValue value)
{
    // Recurses once for each level of nesting. Its depth is bounded because the caller dumps only
    // valid documents, and those end at 512 levels.
    switch (value.kind()) {
    case JsonValue::Kind::Null:
        return QStringLiteral("null");
    case JsonValue::Kind::False:
        return QStringLiteral("false");
    case JsonValue::Kind::True:
        return QStringLiteral("true");
    case JsonValue::Kind::Number:
        // The text and not a converted number: 1E5 and 100000 must stay different here.
        return value.text().toString();
    case JsonValue::Kind::String:
        return quoted(value.text());
    case JsonValue::Kind::Array: {
        QStringList parts;
        for (const JsonValue element : value.elements())
            parts << dump(element);
        // The count and the iteration must agree. If they do not, this returns a text that no row
        // expects, and the comparison fails.
        if (parts.size() != value.size())
            return QStringLiteral("size mismatch");
        return u'[' + parts.join(u',') + u']';
    }
    case JsonValue::Kind::Object: {
        QStringList parts;
        // Iterates and does not look up by name, so both members of a duplicate name appear.
        for (const auto &[name, member] : value.members())
            parts << quoted(name) + u':' + dump(member);
        if (parts.size() != value.size())
            return QStringLiteral("size mismatch");
        return u'{' + parts.join(u',') + u'}';
    }
    }
    // Reached only by a kind without a case above; no row expects an empty string, so it would
    // fail the test.
    return {};
}

// The depth counts repetitions, not levels. Brackets in `inner` add their own: 511 objects around
// "{}" make 512 levels.
QString nested(const QString &open, const QString &inner, const QString &close, int depth)
{
    return open.repeated(depth) + inner + close.repeated(depth);
}

} // namespace

class TestJsonReader : public QObject
{
    Q_OBJECT

private slots:
    void accepts_data();
    void accepts();
    void rejects_data();
    void rejects();
    void memberLookup();
    void deepInputFailsWithoutRecursing();
};

void TestJsonReader::accepts_data()
{
    // clang-format off
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tree");

    QTest::newRow("empty object") << "{}" << "{}";
    QTest::newRow("empty array") << "[]" << "[]";
    QTest::newRow("whitespace around and between tokens")
        << " \t\r\n{ \"a\" \t:\r\n[ 1 ,\t2 ] , \"b\":{ } } \t\r\n" << "{\"a\":[1,2],\"b\":{}}";
    QTest::newRow("top-level true") << "true" << "true";
    QTest::newRow("top-level false") << "false" << "false";
    QTest::newRow("top-level null") << "null" << "null";
    QTest::newRow("top-level number") << "-12.5e+3" << "-12.5e+3";
    QTest::newRow("top-level string") << "\"x\"" << "\"x\"";
    QTest::newRow("whitespace before a scalar") << " \r\n7" << "7";
    // 1e400 is too large for a double and 1e-400 too small; both come through because a number is
    // kept as text.
    QTest::newRow("numbers keep their text")
        << "[0,-0,-0.0e-0,1E5,123.4500,2.0,1e400,1e-400]" << "[0,-0,-0.0e-0,1E5,123.4500,2.0,1e400,1e-400]";
    QTest::newRow("standard escapes")
        << R"(["\"\\\/\b\f\n\r\t\u0041\u00e9\u00E9"])" << R"(["\"\\/\u0008\u000c\u000a\u000d\u0009Aéé"])";
    // The JSON standard wants control characters escaped within strings; this reader also takes
    // them raw.
    QTest::newRow("control characters kept")
        << QStringLiteral("[\"a\x01\tb\nc\x1f\"]") << R"(["a\u0001\u0009b\u000ac\u001f"])";
    // Half a surrogate pair stays as it is; it is neither refused nor replaced by U+FFFD.
    QTest::newRow("lone high surrogate escape") << R"(["a\ud800b"])" << R"(["a\ud800b"])";
    QTest::newRow("lone low surrogate escape") << R"(["\uDC00"])" << R"(["\udc00"])";
    QTest::newRow("surrogate pair escape") << R"(["\ud83d\ude00"])" << R"(["\ud83d\ude00"])";
    QTest::newRow("non-ASCII as itself") << QStringLiteral("{\"名前\":\"自動車\"}") << QStringLiteral("{\"名前\":\"自動車\"}");
    // One byte-order mark is skipped, and only as the very first character. Within a string it is
    // ordinary content; elsewhere it makes the text invalid, as the rows in rejects_data show.
    QTest::newRow("byte-order mark first") << QStringLiteral("\uFEFF{\"a\":1}") << "{\"a\":1}";
    QTest::newRow("byte-order mark, then whitespace") << QStringLiteral("\uFEFF \r\n[1]") << "[1]";
    QTest::newRow("byte-order mark before a scalar") << QStringLiteral("\uFEFFnull") << "null";
    QTest::newRow("byte-order mark inside a string") << QStringLiteral("[\"\uFEFF\"]") << QStringLiteral("[\"\uFEFF\"]");
    QTest::newRow("members in document order, duplicates kept")
        << "{\"b\":1,\"a\":2,\"b\":3}" << "{\"b\":1,\"a\":2,\"b\":3}";
    // The deepest nesting accepted; one level more is refused in rejects_data. Keep the two sets
    // of rows in step when the limit changes.
    QTest::newRow("512 arrays") << nested("[", "", "]", 512) << nested("[", "", "]", 512);
    QTest::newRow("512 objects")
        << nested("{\"a\":", "{}", "}", 511) << nested("{\"a\":", "{}", "}", 511);
    // Scalars do not count as a level: 511 times "[1," around ["x"] is still 512.
    QTest::newRow("512 levels, scalars inside")
        << nested("[1,", "[\"x\"]", "]", 511) << nested("[1,", "[\"x\"]", "]", 511);
    // clang-format on
}

void TestJsonReader::accepts()
{
    QFETCH(QString, text);
    QFETCH(QString, tree);

    const JsonDocument document(text);
    // Checked first, so that an unexpected refusal is reported as such and the root of an invalid
    // document is not dumped.
    QVERIFY(document.isValid());
    QCOMPARE(dump(document.root()), tree);
}

void TestJsonReader::rejects_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << "";
    QTest::newRow("whitespace only") << " \r\n";
    QTest::newRow("byte-order mark only") << QStringLiteral("\uFEFF");
    // Whitespace may follow a top-level object or array but not a top-level scalar, though it may
    // come before one.
    QTest::newRow("space after a top-level number") << "1 ";
    QTest::newRow("CR LF after a top-level number") << "1\r\n";
    QTest::newRow("LF after a top-level string") << "\"a\"\n";
    QTest::newRow("tab after top-level true") << "true\t";
    QTest::newRow("space after top-level null") << "null ";
    QTest::newRow("text after an object") << "{} x";
    QTest::newRow("line after an object") << "{}\r\nSpeed: 1.0ms\r\n";
    QTest::newRow("line before an object") << "image 1/1\r\n{}";
    QTest::newRow("two values") << "{}{}";
    QTest::newRow("two arrays") << "[] []";
    // Joined from two parts because a string literal converted to QString ends at its first NUL.
    QTest::newRow("NUL after an array") << QString("[]") + QChar(0);
    QTest::newRow("two byte-order marks") << QStringLiteral("\uFEFF\uFEFF{}");
    QTest::newRow("byte-order mark after whitespace") << QStringLiteral(" \uFEFF{}");
    QTest::newRow("byte-order mark between tokens") << QStringLiteral("[\uFEFF1]");
    QTest::newRow("byte-order mark after the value") << QStringLiteral("{}\uFEFF");
    QTest::newRow("no-break space") << QStringLiteral("[1,\u00A02]");
    QTest::newRow("form feed") << "[1,\f2]";
    QTest::newRow("vertical tab") << "[1,\v2]";
    QTest::newRow("line separator") << QStringLiteral("[1,\u20282]");
    QTest::newRow("trailing comma in array") << "[1,]";
    QTest::newRow("trailing comma in object") << "{\"a\":1,}";
    QTest::newRow("leading comma") << "[,1]";
    QTest::newRow("missing comma") << "[1 2]";
    QTest::newRow("line comment") << "[1]//x";
    QTest::newRow("block comment") << "/*x*/[1]";
    QTest::newRow("NaN") << "[NaN]";
    QTest::newRow("Infinity") << "[Infinity]";
    QTest::newRow("minus Infinity") << "[-Infinity]";
    QTest::newRow("capital True") << "[True]";
    QTest::newRow("capital NULL") << "NULL";
    QTest::newRow("short literal") << "[tru]";
    QTest::newRow("literal cut by the end") << "nul";
    // A number that starts with 0 ends there unless a point or an exponent follows, so the 1 is a
    // stray character.
    QTest::newRow("leading zero") << "[01]";
    QTest::newRow("negative leading zero") << "[-01]";
    QTest::newRow("top-level leading zero") << "00";
    QTest::newRow("point without fraction") << "[1.]";
    QTest::newRow("fraction without integer") << "[.5]";
    QTest::newRow("plus sign") << "[+1]";
    QTest::newRow("exponent without digits") << "[1e]";
    QTest::newRow("signed exponent without digits") << "[1e+]";
    QTest::newRow("minus alone") << "[-]";
    QTest::newRow("hexadecimal") << "[0x10]";
    QTest::newRow("two points") << "[1.2.3]";
    // 1 is a complete value, and the rest is text after it.
    QTest::newRow("decimal comma") << "1,5";
    QTest::newRow("unclosed array") << "[1,2";
    QTest::newRow("unclosed object") << "{\"a\":1";
    QTest::newRow("mismatched brackets") << "[1}";
    QTest::newRow("missing name separator") << "{\"a\" 1}";
    QTest::newRow("unquoted name") << "{a:1}";
    QTest::newRow("number as name") << "{1:1}";
    QTest::newRow("missing member value") << "{\"a\":}";
    QTest::newRow("empty member") << "{,}";
    QTest::newRow("single quotes") << "['a']";
    QTest::newRow("unterminated string") << "[\"abc]";
    // The escaped quote does not close the string, which then runs through the bracket to the end
    // of the text.
    QTest::newRow("unterminated after escape") << R"(["\"])";
    // The text is a quote and a backslash: it ends where the escaped character should be.
    QTest::newRow("escape at the end") << "\"\\";
    QTest::newRow("unknown escape") << R"(["\x41"])";
    QTest::newRow("escaped apostrophe") << R"(["\'"])";
    QTest::newRow("escaped capital U") << R"(["\U0041"])";
    QTest::newRow("short unicode escape") << R"(["\u12"])";
    QTest::newRow("bad hex digit") << R"(["\u12G4"])";
    QTest::newRow("513 arrays") << nested("[", "", "]", 513);
    QTest::newRow("513 objects") << nested("{\"a\":", "{}", "}", 512);
    // Each repetition opens an array and an object, so 256 of them and the inner array make 513
    // levels.
    QTest::newRow("513 levels mixed") << nested("[{\"a\":", "[]", "}]", 256);
}

void TestJsonReader::rejects()
{
    QFETCH(QString, text);

    QVERIFY(!JsonDocument(text).isValid());
}

void TestJsonReader::memberLookup()
{
    const JsonDocument document(QStringLiteral(R"({"b":1,"a":2,"b":3,"a\u0062":4,"B":5,"":6})"));
    QVERIFY(document.isValid());
    const JsonValue root = document.root();
    // Both members named "b" count.
    QCOMPARE(root.size(), 6);
    // The first of two equal names wins: 1, not 3.
    QCOMPARE(root.member(u"b").text(), u"1");
    QCOMPARE(root.member(u"a").text(), u"2");
    QCOMPARE(root.member(u"ab").text(), u"4");
    QCOMPARE(root.member(u"B").text(), u"5");
    // The empty string is a name like the others.
    QCOMPARE(root.member(u"").text(), u"6");
    // A name that is not there gives an invalid value. Case matters: "a" exists, "A" does not.
    QVERIFY(!root.member(u"c").isValid());
    QVERIFY(!root.member(u"A").isValid());
}

void TestJsonReader::deepInputFailsWithoutRecursing()
{
    // Unbounded recursion would overflow the stack long before this fails.
    QVERIFY(!JsonDocument(QString(100000, u'[')).isValid());
    // Well formed apart from its depth, so only the limit can refuse it. The inputs before and
    // after it are also unclosed; they show that the reader gives up without a crash, on arrays
    // and on objects.
    QVERIFY(!JsonDocument(nested("[", "", "]", 100000)).isValid());
    QVERIFY(!JsonDocument(QStringLiteral("{\"a\":").repeated(100000)).isValid());
}

QTEST_GUILESS_MAIN(TestJsonReader)
#include "tst_jsonreader.moc"
