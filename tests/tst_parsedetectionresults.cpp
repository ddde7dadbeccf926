/*
 * Checks the parser that turns the JSON printed by the detection script into records, or into a
 * Failure with an exact message. Small helpers build documents from JSON fragments, so a row can
 * break one member and leave the rest valid. Results are turned into text by the describe
 * overloads and failures by failureOf, and the tests then compare plain strings.
 * ParseDetectionResults is tested for the records alone, and ParseDetectionDocument for the
 * members that belong to a task and for the class names. Many failure rows hold two mistakes at
 * once, which also fixes the order in which the parser looks at things.
 */
#include "common/failure.h"
#include "detection/parsedetectionresults.h"

#include <QLocale>
#include <QScopeGuard>
#include <QTest>

#include <clocale>
#include <cmath>

namespace {

// The capture's text: every line followed by CR LF.
QString captured(const QStringList &lines)
{
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// Exactly what the detection script prints for two boxes.
QStringList scriptLines()
{
    return {
        QStringLiteral("{"),
        QStringLiteral("  \"success\": true,"),
        QStringLiteral("  \"detections\": ["),
        QStringLiteral("    {"),
        QStringLiteral("      \"bbox\": ["),
        QStringLiteral("        10.5,"),
        QStringLiteral("        20.5,"),
        QStringLiteral("        30.5,"),
        QStringLiteral("        40.5"),
        QStringLiteral("      ],"),
        QStringLiteral("      \"confidence\": 0.9123,"),
        QStringLiteral("      \"class_id\": 0,"),
        QStringLiteral("      \"class_name\": \"人\""),
        QStringLiteral("    },"),
        QStringLiteral("    {"),
        QStringLiteral("      \"bbox\": ["),
        QStringLiteral("        101.25390625,"),
        QStringLiteral("        7.0,"),
        QStringLiteral("        350.0,"),
        QStringLiteral("        299.99609375"),
        QStringLiteral("      ],"),
        QStringLiteral("      \"confidence\": 0.25,"),
        QStringLiteral("      \"class_id\": 2,"),
        QStringLiteral("      \"class_name\": \"自動車\""),
        QStringLiteral("    }"),
        QStringLiteral("  ],"),
        QStringLiteral("  \"count\": 2"),
        QStringLiteral("}"),
    };
}

// The boxes of scriptLines after rounding halves to even: 10.5 becomes 10 and 30.5 becomes 30,
// while 299.99609375 becomes 300. The order is left, top, right, bottom.
QList<TDetectionResult> scriptRecords()
{
    return {
        {0.9123, 0, QStringLiteral("人"), {10, 20, 30, 40}},
        {0.25, 2, QStringLiteral("自動車"), {101, 7, 350, 300}},
    };
}

// One detection as raw JSON fragments. A test sets the member it wants to spoil by name, and the
// others keep defaults that parse into defaultRecord().
struct Element
{
    QString bbox = QStringLiteral("[1,2,3,4]");
    QString confidence = QStringLiteral("0.5");
    QString classId = QStringLiteral("1");
    // The quotes belong to the fragment, so a test can put a number, null or an array here instead
    // of a text.
    QString className = QStringLiteral("\"x\"");

    QString json() const
    {
        QStringList members;
        // A null QString leaves the member out, which is how the rows for missing members are
        // made.
        if (!bbox.isNull())
            members << "\"bbox\":" + bbox;
        if (!confidence.isNull())
            members << "\"confidence\":" + confidence;
        if (!classId.isNull())
            members << "\"class_id\":" + classId;
        if (!className.isNull())
            members << "\"class_name\":" + className;
        return u'{' + members.join(u',') + u'}';
    }
};

// The count member matches the number of elements here; rows that want it wrong write their
// document by hand.
QString document(const QList<Element> &elements)
{
    QStringList parts;
    for (const Element &element : elements)
        parts << element.json();
    return "{\"success\":true,\"detections\":[" + parts.join(u',') + "],\"count\":" + QString::number(elements.size())
           + u'}';
}

// Takes the members after success as raw JSON, so the error member can be absent, doubled or of
// any kind.
QString failed(const QString &members)
{
    return "{\"success\":false," + members + u'}';
}

TDetectionResult record(double confidence, int classId, const QString &name, TRect rect)
{
    return {confidence, classId, name, rect};
}

// Has to match the defaults of Element, as rows that spoil nothing relevant expect this record.
TDetectionResult defaultRecord()
{
    return record(0.5, 1, QStringLiteral("x"), {1, 2, 3, 4});
}

// For example, nested("[", "", "]", 3) gives [[[]]].
QString nested(const QString &open, const QString &inner, const QString &close, int depth)
{
    return open.repeated(depth) + inner + close.repeated(depth);
}

// Seventeen significant digits tell any two different doubles apart, so a confidence that is off
// by its last bit still shows in the comparison.
QString describe(const TDetectionResult &r)
{
    QString name;
    for (const QChar c : r.ClassName)
        name += c.unicode() < 0x20 || c.isSurrogate()
                    ? QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'))
                    : QString(c);
    // The default record reads 0.5 1 "x" (1, 2, 3, 4). The task rows spell out this very form, so
    // a change here must be made there too.
    return QStringLiteral("%1 %2 \"%3\" (%4, %5, %6, %7)")
        .arg(QString::number(r.Confidence, 'g', 17))
        .arg(r.ClassID)
        .arg(name)
        .arg(r.Rect.Left)
        .arg(r.Rect.Top)
        .arg(r.Rect.Right)
        .arg(r.Rect.Bottom);
}

// One line for each record, so a difference in number, order or content shows up as a differing
// list.
QStringList describe(const QList<TDetectionResult> &records)
{
    QStringList lines;
    for (const TDetectionResult &r : records)
        lines << describe(r);
    return lines;
}

// A document of a model of `task` with one detection that carries
// `members` after its own, and the root's `extra` members.
QString taskDocument(const QString &task, const QString &members, const QString &extra = {})
{
    // The members are given without a leading comma, since one is added here when there are any;
    // extra must bring its own.
    return "{\"success\":true,\"detections\":[{\"bbox\":[1,2,3,4],\"confidence\":0.5,\"class_id\":1,"
           "\"class_name\":\"x\""
           + (members.isEmpty() ? QString() : u',' + members) + "}],\"count\":1,\"task\":\"" + task + u'"' + extra
           + u'}';
}

QString classifierDocument(const QString &classes)
{
    return "{\"success\":true,\"detections\":[],\"count\":0,\"task\":\"classify\",\"classes\":" + classes + u'}';
}

// An empty list gives an empty text, and numbers are written with up to six significant digits.
QString describe(const QList<QPointF> &points)
{
    QStringList texts;
    for (const QPointF &point : points)
        texts << QStringLiteral("(%1, %2)").arg(point.x()).arg(point.y());
    return texts.join(u' ');
}

// What a document tells beside the records' four fields.
QString describe(const DetectionDocument &document)
{
    // The task name comes first; without a task member in the document it is expected to be
    // detect.
    QStringList lines{taskName(document.task)};
    for (const TDetectionResult &r : document.records) {
        QStringList keypoints;
        // A keypoint without a confidence is written as none, which keeps it apart from one whose
        // confidence is 0.
        for (const Keypoint &k : r.Keypoints)
            keypoints << QStringLiteral("(%1, %2, %3)")
                             .arg(k.X)
                             .arg(k.Y)
                             .arg(k.Confidence ? QString::number(*k.Confidence) : QStringLiteral("none"));
        // The three labels are written even for empty lists, hence the double spaces in the
        // expected texts.
        lines << describe(r) + u" polygon "_qs + describe(r.Polygon) + u" keypoints "_qs + keypoints.join(u' ')
                     + u" corners "_qs + describe(r.Corners);
    }
    // The values and their printed texts lie in two lists that are read by the same index, so they
    // need the same length and order.
    for (qsizetype k = 0; k < document.classes.size(); ++k) {
        const ClassResult &c = document.classes.at(k);
        // The confidence is shortened to six digits here, so 0.800000011920929 shows as 0.8, while
        // the printed text beside it must keep all digits.
        lines << QStringLiteral("class %1 \"%2\" %3 printed %4 %5")
                     .arg(c.ClassID)
                     .arg(c.ClassName)
                     .arg(c.Confidence)
                     .arg(document.printedClasses.at(k).classId, document.printedClasses.at(k).confidence);
    }
    return lines.join(u'\n');
}

// On success it returns a sentence with the number of records, which matches no failure message,
// so a row that wrongly parses is reported as such.
QString failureOf(const QString &text)
{
    try {
        const QList<TDetectionResult> records = ParseDetectionResults(text);
        return QStringLiteral("no failure, %1 records").arg(records.size());
    } catch (const Failure &failure) {
        return failure.message();
    }
}

// Defined first because the three texts below are built from it, and constants in one file are
// initialised in the order they stand.
const QString prefix = QStringLiteral("YOLO検出エラー: ");
// Used for text that is not valid JSON at all.
const QString parseFailed = prefix + QStringLiteral("JSON の解析に失敗しました");
// Used for valid JSON where an object, an array or a text was needed and another kind was found.
const QString invalidCast = prefix + QStringLiteral("無効なクラス型キャスト");
// Stands before the script's own error text when success is false.
const QString reported = prefix + QStringLiteral("検出処理でエラーが発生: ");

} // namespace

// The tests run in the order of these slots; the one that changes the locale puts it back before
// the next starts.
class TestParseDetectionResults : public QObject
{
    Q_OBJECT

private slots:
    void parses_data();
    void parses();
    void fails_data();
    void fails();
    void decimalPointIgnoresLocale();
    void readsEachTasksMembers_data();
    void readsEachTasksMembers();
    void classNames_data();
    void classNames();
};

void TestParseDetectionResults::parses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<TDetectionResult>>("expected");

    const QString text = captured(scriptLines());
    QTest::newRow("as the script prints it") << text << scriptRecords();
    // Cutting two characters takes away the last CR LF.
    QTest::newRow("without the final line break") << text.chopped(2) << scriptRecords();
    // A single byte-order mark is accepted as the very first character; the failing rows cover the
    // other places.
    QTest::newRow("byte-order mark first") << QStringLiteral("\uFEFF") + text << scriptRecords();
    QTest::newRow("empty lines around") << captured(QStringList{""} + scriptLines() + QStringList{"", ""})
                                        << scriptRecords();
    QTest::newRow("nothing detected") << captured(
        {"{", "  \"success\": true,", "  \"detections\": [],", "  \"count\": 0", "}"})
                                      << QList<TDetectionResult>();
    // The records come from the array, and count is not compared with it.
    QTest::newRow("count says otherwise")
        << "{\"success\":true,\"detections\":[],\"count\":5}" << QList<TDetectionResult>();
    // Here count is not even a number, and the record is still returned.
    QTest::newRow("count disagrees with the array")
        << "{\"success\":true,\"detections\":[" + Element().json() + "],\"count\":\"many\"}"
        << QList<TDetectionResult>{defaultRecord()};
    QTest::newRow("no count at all") << "{\"success\":true,\"detections\":[" + Element().json() + "]}"
                                     << QList<TDetectionResult>{defaultRecord()};
    // Class ids 3, 1, 2 stay in that order, so nothing sorts the records.
    QTest::newRow("records in array order")
        << document({Element{.classId = "3"}, Element{.classId = "1"}, Element{.classId = "2"}})
        << QList<TDetectionResult>{record(0.5, 3, "x", {1, 2, 3, 4}), record(0.5, 1, "x", {1, 2, 3, 4}),
                                   record(0.5, 2, "x", {1, 2, 3, 4})};
    // The fifth element could not be converted, so the row passes only if it is not looked at.
    QTest::newRow("bbox of five uses the first four")
        << document({Element{.bbox = "[1,2,3,4,\"not a number\"]"}}) << QList<TDetectionResult>{defaultRecord()};
    // 11.5 becomes 12 here and 10.5 becomes 10 in the script's own lines; together they show
    // halves going to the even number and not simply up.
    QTest::newRow("bbox halves to even") << document({Element{.bbox = "[11.5,21.5,31.5,41.5]"}})
                                         << QList<TDetectionResult>{record(0.5, 1, "x", {12, 22, 32, 42})};
    // Left may be greater than right: the parser does not swap or reject such a box.
    QTest::newRow("bbox in the wrong order kept") << document({Element{.bbox = "[300,200,100,50]"}})
                                                  << QList<TDetectionResult>{record(0.5, 1, "x", {300, 200, 100, 50})};
    // Quoted numbers and Booleans are converted as well: "10.5" gives 10, true 1, false 0 and
    // "-2.5e0" gives -2.
    QTest::newRow("bbox from strings and literals") << document({Element{.bbox = "[\"10.5\",true,false,\"-2.5e0\"]"}})
                                                    << QList<TDetectionResult>{record(0.5, 1, "x", {10, 1, 0, -2})};

    // Of two members with the same name the first counts; the later false would have led to a
    // failure.
    QTest::newRow("success first of two")
        << "{\"success\":true,\"success\":false,\"detections\":[]}" << QList<TDetectionResult>();
    // The fragment closes the first text and adds a second class_name member, so the finished
    // object holds both.
    QTest::newRow("class_name first of two") << document({Element{.className = "\"a\",\"class_name\":\"b\""}})
                                             << QList<TDetectionResult>{record(0.5, 1, "a", {1, 2, 3, 4})};
    QTest::newRow("members in any order")
        << "{\"detections\":[{\"class_name\":\"x\",\"class_id\":1,\"confidence\":0.5,\"bbox\":[1,2,3,4]}],"
           "\"success\":true}"
        << QList<TDetectionResult>{defaultRecord()};

    // success to Boolean
    for (const char *value : {"1", "-2.5", "1e-400", "\"TRUE\"", "\"True\"", "\"true\""})
        QTest::addRow("success %s", value)
            << "{\"success\":" + QString::fromLatin1(value) + ",\"detections\":[]}" << QList<TDetectionResult>();

    // confidence to floating point
    const QList<std::pair<const char *, double>> confidences = {
        {"0.9123", 0.9123}, {"9.1230e-1", 0.9123}, {"1E0", 1.0},      {"-0", -0.0},
        {"1e-400", 0.0},    {"true", 1.0},         {"false", 0.0},    {"\"0.75\"", 0.75},
        {"\"1e-2\"", 0.01}, {"\"+.5\"", 0.5},      {"\"-3.\"", -3.0}, {"\"007\"", 7.0},
    };
    // A value too small for a double becomes 0, and -0 keeps its sign. Quoted numbers may be
    // looser than JSON's own: "+.5", "-3." and "007" are accepted as texts.
    for (const auto &[json, value] : confidences)
        QTest::addRow("confidence %s", json)
            << document({Element{.confidence = json}}) << QList<TDetectionResult>{record(value, 1, "x", {1, 2, 3, 4})};

    // class_id to 32-bit integer
    const QList<std::pair<const char *, int>> classIds = {
        {"0", 0},
        {"-5", -5},
        {"true", 1},
        {"false", 0},
        {"\"7\"", 7},
        {"\"-7\"", -7},
        {"\"007\"", 7},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
    };
    // Covers both ends of the 32-bit range. The lowest is written as -2147483647 - 1 because
    // 2147483648 is no int literal. Quoted "007" is read as 7.
    for (const auto &[json, value] : classIds)
        QTest::addRow("class_id %s", json)
            << document({Element{.classId = json}}) << QList<TDetectionResult>{record(0.5, value, "x", {1, 2, 3, 4})};

    // class_name to text
    struct ClassName
    {
        // Names the row, since some of the JSON texts hold control characters or a lone surrogate.
        const char *row;
        QString json;
        QString value;
    };
    // Numbers keep the spelling of the document, so 12.50 does not become 12.5, and null turns
    // into an empty name. Raw control characters are accepted inside a text, and a lone surrogate
    // passes unchanged.
    const QList<ClassName> classNames = {
        {"number as written", "12.50", "12.50"},
        {"exponent as written", "1E+2", "1E+2"},
        {"true", "true", "true"},
        {"false", "false", "false"},
        {"null", "null", ""},
        {"empty", "\"\"", ""},
        {"escapes", R"("a\tb\"c\\d\/e\u3042")", "a\tb\"c\\d/eあ"},
        {"raw control characters", QStringLiteral("\"a\x01\x1f b\tc\""), QStringLiteral("a\x01\x1f b\tc")},
        {"lone surrogate escape", R"("\ud800")", QString(QChar(0xd800))},
        {"surrogate pair escape", R"("\ud83d\ude00")", QStringLiteral("😀")},
        {"byte-order mark inside", QStringLiteral("\"\uFEFFx\""), QStringLiteral("\uFEFFx")},
    };
    for (const auto &[row, json, value] : classNames)
        QTest::addRow("class_name %s", row)
            << document({Element{.className = json}}) << QList<TDetectionResult>{record(0.5, 1, value, {1, 2, 3, 4})};

    // 511 arrays inside the root object make 512 levels, the deepest document still accepted; one
    // more is among the failing rows.
    QTest::newRow("512 levels") << "{\"success\":true,\"detections\":[],\"count\":" + nested("[", "", "]", 511) + u'}'
                                << QList<TDetectionResult>();
}

void TestParseDetectionResults::parses()
{
    QFETCH(QString, text);
    QFETCH(QList<TDetectionResult>, expected);

    QList<TDetectionResult> records;
    // A failure is turned into a failed row with its message, instead of an exception leaving the
    // slot.
    try {
        records = ParseDetectionResults(text);
    } catch (const Failure &failure) {
        QFAIL(qPrintable(failure.message()));
    }
    // A mismatch leaves the slot here, so after this line both lists have the same length and can
    // be read by one index.
    QCOMPARE(describe(records), describe(expected));
    // The sign of a zero confidence is not visible in the description.
    for (qsizetype i = 0; i < records.size(); ++i)
        QCOMPARE(std::signbit(records[i].Confidence), std::signbit(expected[i].Confidence));
}

void TestParseDetectionResults::fails_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");

    const QStringList lines = scriptLines();
    const QString text = captured(lines);
    QTest::newRow("nothing captured") << "" << parseFailed;
    // White space alone is no document, so this ends like empty text.
    QTest::newRow("only a line break captured") << "\r\n" << parseFailed;
    // The parser does not search for the opening brace, so whatever the script printed earlier has
    // to be removed before the text gets here.
    QTest::newRow("a line before the document")
        << captured(QStringList{"Speed: 1.2ms preprocess, 20.1ms inference"} + lines) << parseFailed;
    QTest::newRow("a line after the document") << captured(lines + QStringList{"Results saved"}) << parseFailed;
    QTest::newRow("traceback instead of a document")
        << captured({"Traceback (most recent call last):", "ModuleNotFoundError: No module named 'ultralytics'"})
        << parseFailed;
    // The first twenty lines end after the fourth number of the second box. The first box is
    // complete by then but is not returned.
    QTest::newRow("document cut short") << captured(lines.mid(0, 20)) << parseFailed;
    QTest::newRow("byte-order mark after the document") << text + QStringLiteral("\uFEFF") << parseFailed;
    // After a space the mark is no longer the first character, so it is an error like any stray
    // character.
    QTest::newRow("byte-order mark after a space") << QStringLiteral(" \uFEFF") + text << parseFailed;
    QTest::newRow("two byte-order marks") << QStringLiteral("\uFEFF\uFEFF") + text << parseFailed;
    // Python's json module writes NaN and Infinity as bare words by default, but they are not
    // JSON.
    QTest::newRow("Python's NaN") << document({Element{.confidence = "NaN"}}) << parseFailed;
    QTest::newRow("Python's Infinity") << document({Element{.bbox = "[1,2,Infinity,4]"}}) << parseFailed;
    QTest::newRow("single quotes as Python writes a dict")
        << "{'success': True, 'detections': [], 'count': 0}" << parseFailed;
    QTest::newRow("capital True") << "{\"success\":True,\"detections\":[]}" << parseFailed;
    QTest::newRow("trailing comma") << "{\"success\":true,\"detections\":[],}" << parseFailed;
    // A bare number may not start with a spare zero, although the quoted "007" is accepted.
    QTest::newRow("leading zero") << document({Element{.classId = "01"}}) << parseFailed;
    QTest::newRow("bad escape") << document({Element{.className = R"("a\qb")"}}) << parseFailed;
    // 512 arrays and the root object make 513 levels, one more than allowed.
    QTest::newRow("513 levels") << "{\"success\":true,\"detections\":[],\"count\":" + nested("[", "", "]", 512) + u'}'
                                << parseFailed;
    // Far past the depth limit, so the parser must end with the ordinary message and not run out
    // of stack.
    QTest::newRow("100000 opening brackets") << QString(100000, u'[') << parseFailed;

    // From here the JSON is valid but its root is no object, which gives the other message.
    QTest::newRow("root is an array") << "[" + text + "]" << invalidCast;
    QTest::newRow("root is a string") << "\"{}\"" << invalidCast;
    QTest::newRow("root is a number") << "0" << invalidCast;
    QTest::newRow("root is null") << "null" << invalidCast;

    QTest::newRow("success missing") << "{\"detections\":[]}" << prefix + "メンバー \"success\" がありません";
    // Member names are matched with their case, so Success does not count as success.
    QTest::newRow("success in capitals") << "{\"Success\":true,\"detections\":[]}"
                                         << prefix + "メンバー \"success\" がありません";
    QTest::newRow("success false with its error")
        << captured({"{", "  \"success\": false,", "  \"error\": \"boom\"", "}"}) << reported + "boom";
    QTest::newRow("success false, Japanese error")
        << failed(R"("error":"画像を読み込めません: \"a.png\"")") << reported + "画像を読み込めません: \"a.png\"";
    // The bad element in detections would fail on its own; the message shows that success is
    // decided first.
    QTest::newRow("success false before detections are looked at")
        << "{\"success\":false,\"error\":\"e\",\"detections\":[1]}" << reported + "e";
    QTest::newRow("success first of two, false")
        << "{\"success\":false,\"success\":true,\"error\":\"e\",\"detections\":[]}" << reported + "e";
    // Zero is false in any spelling, with a sign, decimals or an exponent, and the quoted word is
    // matched without regard to case. By contrast 1e-400 counts as true, since its digits are not
    // all zero.
    for (const char *value : {"0", "-0", "0.000", "0e5", "-0.0E-7", "\"false\"", "\"FALSE\""})
        QTest::addRow("success %s", value)
            << "{\"success\":" + QString::fromLatin1(value) + ",\"error\":\"e\"}" << reported + "e";
    // A text other than true or false is refused with its content quoted in the message.
    QTest::newRow("success not a Boolean text")
        << "{\"success\":\"yes\",\"detections\":[]}" << prefix + "'yes' は正しい論理型ではありません";
    QTest::newRow("success empty text") << "{\"success\":\"\",\"detections\":[]}"
                                        << prefix + "'' は正しい論理型ではありません";
    // Kinds that cannot be converted are named in the message, with both the kind found and the
    // type wanted.
    QTest::newRow("success null") << "{\"success\":null,\"detections\":[]}"
                                  << prefix + "null から Boolean への変換はサポートされていません";
    QTest::newRow("success object") << "{\"success\":{},\"detections\":[]}"
                                    << prefix + "object から Boolean への変換はサポートされていません";
    QTest::newRow("success array") << "{\"success\":[true],\"detections\":[]}"
                                   << prefix + "array から Boolean への変換はサポートされていません";

    // A reported failure still needs its error member; without one, the missing member is what
    // gets reported.
    QTest::newRow("error missing") << "{\"success\":false}" << prefix + "メンバー \"error\" がありません";
    // Null converts to an empty text, so the message stops after the fixed part.
    QTest::newRow("error null") << failed("\"error\":null") << reported;
    QTest::newRow("error number as written") << failed("\"error\":12.50") << reported + "12.50";
    QTest::newRow("error true") << failed("\"error\":true") << reported + "true";
    QTest::newRow("error first of two") << failed("\"error\":\"a\",\"error\":\"b\"") << reported + "a";
    QTest::newRow("error array") << failed("\"error\":[\"boom\"]")
                                 << prefix + "array から String への変換はサポートされていません";
    QTest::newRow("error object") << failed("\"error\":{}")
                                  << prefix + "object から String への変換はサポートされていません";
    // A prefix inside the script's own text is kept, so it appears twice in the final message.
    QTest::newRow("error already prefixed")
        << failed("\"error\":\"YOLO検出エラー: x\"") << reported + "YOLO検出エラー: x";

    QTest::newRow("detections missing") << "{\"success\":true,\"count\":0}"
                                        << prefix + "メンバー \"detections\" がありません";
    QTest::newRow("detections object") << "{\"success\":true,\"detections\":{}}" << invalidCast;
    QTest::newRow("detections null") << "{\"success\":true,\"detections\":null}" << invalidCast;
    // A text that holds an array is not unpacked; detections has to be an array itself.
    QTest::newRow("detections string") << "{\"success\":true,\"detections\":\"[]\"}" << invalidCast;
    QTest::newRow("element a number") << "{\"success\":true,\"detections\":[1]}" << invalidCast;
    QTest::newRow("element an array") << "{\"success\":true,\"detections\":[[1,2,3,4]]}" << invalidCast;
    // The valid first record is lost with the second: the parser returns the whole list or throws.
    QTest::newRow("second element bad, no partial list")
        << "{\"success\":true,\"detections\":[" + Element().json() + ",null]}" << invalidCast;

    QTest::newRow("bbox missing") << document({Element{.bbox = QString()}})
                                  << prefix + "メンバー \"bbox\" がありません";
    QTest::newRow("bbox object") << document({Element{.bbox = "{}"}}) << invalidCast;
    QTest::newRow("bbox string") << document({Element{.bbox = "\"1,2,3,4\""}}) << invalidCast;
    QTest::newRow("bbox null") << document({Element{.bbox = "null"}}) << invalidCast;
    // The number in the message is the first index that is missing, counted from 0: three elements
    // give 3 and none gives 0.
    QTest::newRow("bbox of three") << document({Element{.bbox = "[1,2,3]"}})
                                   << prefix + "リストのインデックスが範囲を超えています (3)";
    QTest::newRow("bbox empty") << document({Element{.bbox = "[]"}})
                                << prefix + "リストのインデックスが範囲を超えています (0)";
    // The elements are converted one after another, so the bad one at index 2 is reported before
    // the missing index 3.
    QTest::newRow("bad element before a missing one")
        << document({Element{.bbox = "[1,2,\"x\"]"}}) << prefix + "'x' は浮動小数点数ではありません";
    QTest::newRow("null element before a missing one")
        << document({Element{.bbox = "[1,null]"}}) << prefix + "null から Double への変換はサポートされていません";
    // Both members are wrong, and the message is about bbox, so the box comes before the
    // confidence.
    QTest::newRow("bbox checked before a missing confidence")
        << document({Element{.bbox = "[1,2,3]", .confidence = QString()}})
        << prefix + "リストのインデックスが範囲を超えています (3)";
    QTest::newRow("bbox element an array")
        << document({Element{.bbox = "[[1],2,3,4]"}}) << prefix + "array から Double への変換はサポートされていません";

    QTest::newRow("confidence missing") << document({Element{.confidence = QString()}})
                                        << prefix + "メンバー \"confidence\" がありません";
    // Both are null; the message names Double and not Integer, which shows that confidence was
    // converted first.
    QTest::newRow("confidence checked before class_id") << document({Element{.confidence = "null", .classId = "null"}})
                                                        << prefix + "null から Double への変換はサポートされていません";
    QTest::newRow("confidence object") << document({Element{.confidence = "{}"}})
                                       << prefix + "object から Double への変換はサポートされていません";
    // Spaces, a decimal comma, hexadecimal, words for infinity and signs without digits are
    // refused, looser though quoted numbers are than bare ones.
    for (const char *value :
         {"", "abc", "0,5", " 0.5", "0.5 ", "NaN", "Infinity", "inf", "0x1p3", "1e", ".", "+", "1.2.3"})
        QTest::addRow("confidence text '%s'", value)
            << document({Element{.confidence = "\"" + QString::fromLatin1(value) + "\""}})
            << prefix + "'" + QString::fromLatin1(value) + "' は浮動小数点数ではありません";
    // Too large is an error, while too small, as in 1e-400, quietly becomes 0.
    QTest::newRow("confidence beyond a double")
        << document({Element{.confidence = "1e400"}}) << prefix + "'1e400' は浮動小数点数ではありません";
    QTest::newRow("confidence text beyond a double")
        << document({Element{.confidence = "\"-2e308\""}}) << prefix + "'-2e308' は浮動小数点数ではありません";

    QTest::newRow("class_id missing") << document({Element{.classId = QString()}})
                                      << prefix + "メンバー \"class_id\" がありません";
    // A bare number with a decimal point or an exponent is no integer here, even when its value is
    // whole. The row also steps just past both 32-bit limits.
    for (const char *value : {"2.0", "2e0", "1E+2", "-0.0", "2147483648", "-2147483649", "99999999999999999999"})
        QTest::addRow("class_id %s", value) << document({Element{.classId = QString::fromLatin1(value)}})
                                            << prefix + "'" + QString::fromLatin1(value) + "' は整数ではありません";
    // Stricter than for the confidence: a plus sign is refused here. The last value is a number
    // word outside ASCII, hence fromUtf8.
    for (const char *value : {"", "2.0", "+2", " 2", "2 ", "-", "0x10", "2147483648", "二"})
        QTest::addRow("class_id text '%s'", value)
            << document({Element{.classId = "\"" + QString::fromUtf8(value) + "\""}})
            << prefix + "'" + QString::fromUtf8(value) + "' は整数ではありません";
    QTest::newRow("class_id null") << document({Element{.classId = "null"}})
                                   << prefix + "null から Integer への変換はサポートされていません";
    QTest::newRow("class_id array") << document({Element{.classId = "[2]"}})
                                    << prefix + "array から Integer への変換はサポートされていません";

    QTest::newRow("class_name missing") << document({Element{.className = QString()}})
                                        << prefix + "メンバー \"class_name\" がありません";
    QTest::newRow("class_name array") << document({Element{.className = "[\"x\"]"}})
                                      << prefix + "array から String への変換はサポートされていません";
    QTest::newRow("class_name object") << document({Element{.className = "{}"}})
                                       << prefix + "object から String への変換はサポートされていません";

    // Each task's own members in any other shape.
    const QString polygonPoint = prefix + "\"polygon\" の %1 番目の点が有限の数値 2 個の配列ではありません";
    // The placeholder takes the point's position counted from 1. A keypoint may have two or three
    // numbers, while outline points and corners need exactly two.
    const QString keypoint = prefix + "\"keypoints\" の %1 番目の点が有限の数値 2 個か 3 個の配列ではありません";
    const QString corner = prefix + "\"corners\" の %1 番目の点が有限の数値 2 個の配列ではありません";
    // A classifier has to give one to five classes; the placeholder takes the number found.
    const QString classCount = prefix + "\"classes\" のクラスが 1 個から 5 個までではありません (%1 個)";
    QTest::newRow("task unknown") << taskDocument("track", {}) << prefix + "タスク \"track\" には対応していません";
    // Task names are compared with their case, unlike the quoted true and false of success.
    QTest::newRow("task in capitals") << taskDocument("Segment", {})
                                      << prefix + "タスク \"Segment\" には対応していません";
    // The task must be a text. A number is not converted, although class_name would accept one.
    QTest::newRow("task a number") << "{\"success\":true,\"detections\":[],\"task\":1}" << invalidCast;
    QTest::newRow("task null") << "{\"success\":true,\"detections\":[],\"task\":null}" << invalidCast;
    QTest::newRow("polygon of two points") << taskDocument("segment", "\"polygon\":[[1,2],[3,4]]")
                                           << prefix + "\"polygon\" の点が 2 個しかありません (3 個以上必要です)";
    // An empty outline is an error, whereas a segment record without any polygon member is
    // accepted.
    QTest::newRow("polygon empty") << taskDocument("segment", "\"polygon\":[]")
                                   << prefix + "\"polygon\" の点が 0 個しかありません (3 個以上必要です)";
    QTest::newRow("polygon not an array") << taskDocument("segment", "\"polygon\":{}") << invalidCast;
    // Null does not stand for a missing member, so it fails as the wrong kind.
    QTest::newRow("polygon null") << taskDocument("segment", "\"polygon\":null") << invalidCast;
    // The second point is the bad one and the message says 2, so positions of points count from 1,
    // unlike the indexes of bbox.
    QTest::newRow("polygon point of three numbers")
        << taskDocument("segment", "\"polygon\":[[1,2],[3,4,5],[6,7]]") << polygonPoint.arg(2);
    QTest::newRow("polygon point of one number")
        << taskDocument("segment", "\"polygon\":[[1,2],[3,4],[5]]") << polygonPoint.arg(3);
    QTest::newRow("polygon point a number")
        << taskDocument("segment", "\"polygon\":[1,[3,4],[5,6]]") << polygonPoint.arg(1);
    // Coordinates of points must be real JSON numbers; the quoted numbers and Booleans that bbox
    // accepts are refused here, and so is null.
    QTest::newRow("polygon coordinate as text")
        << taskDocument("segment", "\"polygon\":[[1,2],[3,\"4\"],[5,6]]") << polygonPoint.arg(2);
    QTest::newRow("polygon coordinate true")
        << taskDocument("segment", "\"polygon\":[[1,2],[3,4],[true,6]]") << polygonPoint.arg(3);
    QTest::newRow("polygon coordinate null")
        << taskDocument("segment", "\"polygon\":[[1,null],[3,4],[5,6]]") << polygonPoint.arg(1);
    // 1e999 is valid JSON but has no finite double, so it fails as a point and not as a syntax
    // error.
    QTest::newRow("polygon coordinate beyond a double")
        << taskDocument("segment", "\"polygon\":[[1,2],[3,4],[5,1e999]]") << polygonPoint.arg(3);
    // Replaces the id in the finished text, so both the id and the polygon are wrong. The message
    // is about the id, so the common members are read before those of the task.
    QTest::newRow("polygon checked after the record's own members")
        << taskDocument("segment", "\"polygon\":[]").replace(u"\"class_id\":1"_qs, u"\"class_id\":1.5"_qs)
        << prefix + "'1.5' は整数ではありません";
    // A pose record must have keypoints, even if only an empty list, while a segment record may
    // leave out its polygon.
    QTest::newRow("keypoints missing") << taskDocument("pose", {}) << prefix + "メンバー \"keypoints\" がありません";
    QTest::newRow("keypoints not an array") << taskDocument("pose", "\"keypoints\":\"[]\"") << invalidCast;
    // The first keypoint is valid with three numbers; the second has four and is the one named.
    QTest::newRow("keypoint of four numbers")
        << taskDocument("pose", "\"keypoints\":[[1,2,0.5],[1,2,3,4]]") << keypoint.arg(2);
    QTest::newRow("keypoint of one number") << taskDocument("pose", "\"keypoints\":[[1]]") << keypoint.arg(1);
    QTest::newRow("keypoint confidence as text")
        << taskDocument("pose", "\"keypoints\":[[1,2,\"0.5\"]]") << keypoint.arg(1);
    QTest::newRow("corners missing") << taskDocument("obb", {}) << prefix + "メンバー \"corners\" がありません";
    // An oriented box needs exactly four corners, and the message gives the number found.
    QTest::newRow("corners three") << taskDocument("obb", "\"corners\":[[1,2],[3,4],[5,6]]")
                                   << prefix + "\"corners\" の点が 4 個ではありません (3 個)";
    QTest::newRow("corners five") << taskDocument("obb", "\"corners\":[[1,2],[3,4],[5,6],[7,8],[9,10]]")
                                  << prefix + "\"corners\" の点が 4 個ではありません (5 個)";
    QTest::newRow("corner of three numbers")
        << taskDocument("obb", "\"corners\":[[1,2],[3,4,5],[5,6],[7,8]]") << corner.arg(2);
    QTest::newRow("corners an object") << taskDocument("obb", "\"corners\":{\"a\":1}") << invalidCast;
    QTest::newRow("classes missing") << "{\"success\":true,\"detections\":[],\"task\":\"classify\"}"
                                     << prefix + "メンバー \"classes\" がありません";
    QTest::newRow("classes none") << classifierDocument("[]") << classCount.arg(0);
    // Repeats one valid class six times, so the number of classes is the only fault.
    QTest::newRow("classes six") << classifierDocument(
        "[" + QStringList(6, "{\"class_id\":1,\"class_name\":\"a\",\"confidence\":0.1}").join(u',') + "]")
                                 << classCount.arg(6);
    QTest::newRow("classes an object") << classifierDocument("{}") << invalidCast;
    QTest::newRow("class not an object") << classifierDocument("[[1,\"a\",0.5]]") << invalidCast;
    QTest::newRow("class without its name") << classifierDocument("[{\"class_id\":1,\"confidence\":0.5}]")
                                            << prefix + "メンバー \"class_name\" がありません";
    // The id and confidence of a class follow the same conversion rules as those of a record, with
    // the same messages.
    QTest::newRow("class id a fraction") << classifierDocument(
        "[{\"class_id\":1.5,\"class_name\":\"a\",\"confidence\":0.5}]")
                                         << prefix + "'1.5' は整数ではありません";
    QTest::newRow("class confidence an array")
        << classifierDocument("[{\"class_id\":1,\"class_name\":\"a\",\"confidence\":[0.5]}]")
        << prefix + "array から Double への変換はサポートされていません";
}

void TestParseDetectionResults::fails()
{
    QFETCH(QString, text);
    QFETCH(QString, message);

    // Compares the whole message, so a change to any wording in the parser has to be made in these
    // rows as well.
    QCOMPARE(failureOf(text), message);
}

void TestParseDetectionResults::decimalPointIgnoresLocale()
{
    // A user whose locale writes 0,5: JSON still means 0.5 and only 0.5.
    const QLocale previous;
    // Changes Qt's default locale; the C library has one of its own, which is changed separately
    // below.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // With a null pointer setlocale changes nothing and returns the current name.
    const char *cLocale = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because a later setlocale call may overwrite the text behind the returned
    // pointer.
    const QByteArray savedCLocale = cLocale ? QByteArray(cLocale) : QByteArray("C");
    // If the system lacks this locale, the call leaves the C locale as it was, and the Qt side is
    // still tested.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    // Runs however the slot ends, also when a QCOMPARE returns early, so later tests do not
    // inherit the German locale.
    const auto restore = qScopeGuard([&] {
        QLocale::setDefault(previous);
        std::setlocale(LC_ALL, savedCLocale.constData());
    });

    // Mixes quoted and bare numbers: 1.5, 2.5, 32.5 and 4.5 round to 2, 2, 32 and 4, halves going
    // to even.
    const QList<TDetectionResult> records =
        ParseDetectionResults(document({Element{.bbox = "[\"1.5\",2.5,3.25e1,\"4.5E0\"]", .confidence = "\"0.5\""}}));
    QCOMPARE(describe(records), describe(QList<TDetectionResult>{record(0.5, 1, "x", {2, 2, 32, 4})}));
    // A quoted decimal comma must fail even though the locale now writes numbers that way.
    QCOMPARE(failureOf(document({Element{.confidence = "\"0,5\""}})), prefix + "'0,5' は浮動小数点数ではありません");
}

// Each task's own members in the shapes the script prints them; members of
// another task are not read.
void TestParseDetectionResults::readsEachTasksMembers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // The text describe gives for the record that taskDocument and a default Element both produce.
    const QString box = QStringLiteral("0.5 1 \"x\" (1, 2, 3, 4)");
    // A document without a task member counts as detect, so output that names no task still
    // parses.
    QTest::newRow("a detection model's names no task")
        << document({Element()}) << "detect\n" + box + " polygon  keypoints  corners ";
    // The polygon is a number, which would fail under segment; here it must be passed over.
    QTest::newRow("detect named") << taskDocument("detect", "\"polygon\":7")
                                  << "detect\n" + box + " polygon  keypoints  corners ";
    QTest::newRow("segment: three points")
        << taskDocument("segment", "\"polygon\":[[1.5,2],[3,4e0],[-5,6.25]]")
        << "segment\n" + box + " polygon (1.5, 2) (3, 4) (-5, 6.25) keypoints  corners ";
    // A missing polygon leaves the outline empty and the record is kept.
    QTest::newRow("segment: a mask without an outline")
        << taskDocument("segment", {}) << "segment\n" + box + " polygon  keypoints  corners ";
    // Corners and keypoints have the wrong kind, so the row passes only if they are left unread.
    QTest::newRow("segment: another task's members not read")
        << taskDocument("segment", "\"polygon\":[[0,0],[1,0],[0,1]],\"corners\":\"x\",\"keypoints\":1")
        << "segment\n" + box + " polygon (0, 0) (1, 0) (0, 1) keypoints  corners ";
    // The second keypoint has no confidence and shows none; the third has one that is 0.
    QTest::newRow("pose: with and without confidences")
        << taskDocument("pose", "\"keypoints\":[[10,20,0.25],[30,40],[0,0,0]]")
        << "pose\n" + box + " polygon  keypoints (10, 20, 0.25) (30, 40, none) (0, 0, 0) corners ";
    // An empty keypoint list is accepted, while an empty polygon is an error.
    QTest::newRow("pose: none") << taskDocument("pose", "\"keypoints\":[]")
                                << "pose\n" + box + " polygon  keypoints  corners ";
    QTest::newRow("obb: four corners")
        << taskDocument("obb", "\"corners\":[[100,20],[150,70],[100,120],[50.5,70]]")
        << "obb\n" + box + " polygon  keypoints  corners (100, 20) (150, 70) (100, 120) (50.5, 70)";
    // Quoted and bare numbers mix. The printed texts keep the document's spelling without quotes,
    // such as 287 and 1e-3, while the values beside them are converted to 287 and 0.001.
    QTest::newRow("classify: five, most likely first, numbers as printed")
        << classifierDocument("[{\"class_id\":281,\"class_name\":\"tabby\",\"confidence\":0.800000011920929},"
                              "{\"class_id\":282,\"class_name\":\"tiger cat\",\"confidence\":0.1},"
                              "{\"class_id\":285,\"class_name\":\"Egyptian cat\",\"confidence\":0.05},"
                              "{\"class_id\":\"287\",\"class_name\":\"lynx\",\"confidence\":\"0.01\"},"
                              "{\"class_id\":0,\"class_name\":\"猫\",\"confidence\":1e-3}]")
        << u"classify\nclass 281 \"tabby\" 0.8 printed 281 0.800000011920929\n"
           "class 282 \"tiger cat\" 0.1 printed 282 0.1\nclass 285 \"Egyptian cat\" 0.05 printed 285 0.05\n"
           "class 287 \"lynx\" 0.01 printed 287 0.01\nclass 0 \"猫\" 0.001 printed 0 1e-3"_qs;
    QTest::newRow("classify: one") << classifierDocument("[{\"class_id\":1,\"class_name\":\"a\",\"confidence\":1}]")
                                   << "classify\nclass 1 \"a\" 1 printed 1 1";
    // The extra text adds a classes member to the root with its own leading comma; its wrong kind
    // does no harm outside a classifier.
    QTest::newRow("classes of another task not read") << taskDocument("pose", "\"keypoints\":[]", ",\"classes\":7")
                                                      << "pose\n" + box + " polygon  keypoints  corners ";
}

// Catches the failure inside the slot, so a row that should parse shows the parser's message.
void TestParseDetectionResults::readsEachTasksMembers()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    try {
        QCOMPARE(describe(ParseDetectionDocument(text)), expected);
    } catch (const Failure &failure) {
        QFAIL(qPrintable(failure.message()));
    }
}

// The model's class names beside the records, as json writes its
// dictionary; only that shape is read, anything else fails as a record of
// the wrong kind does.
void TestParseDetectionResults::classNames_data()
{
    QTest::addColumn<QString>("names"); // the member's value; empty: no member
    QTest::addColumn<QString>("read");  // "id=name" joined by "|", or the failure
    QTest::newRow("the script's") << R"({"0": "person", "2": "car", "17": "猫"})"
                                  << "0=person|2=car|17=猫";
    QTest::newRow("none told") << ""
                               << "";
    QTest::newRow("empty") << "{}"
                           << "";
    // As with the other members, the first of two equal keys counts.
    QTest::newRow("an id twice: the first") << R"({"1": "a", "1": "b"})"
                                            << "1=a";
    // 99999 is the largest id accepted; 100000 is among the failing rows below.
    QTest::newRow("the largest id") << R"({"99999": "z"})"
                                    << "99999=z";
    QTest::newRow("a name with a line break") << R"({"0": "traffic\nlight"})"
                                              << "0=traffic\nlight";
    // The wrong container, a key that is no integer, a negative id and one too large share the
    // same message.
    QTest::newRow("a list") << R"(["person", "car"])" << invalidCast;
    QTest::newRow("an id that is no integer") << R"({"person": "0"})" << invalidCast;
    QTest::newRow("a negative id") << R"({"-1": "x"})" << invalidCast;
    QTest::newRow("an id too large") << R"({"100000": "x"})" << invalidCast;
    QTest::newRow("a name that is a list")
        << R"({"0": ["x"]})" << prefix + "array から String への変換はサポートされていません";
}

void TestParseDetectionResults::classNames()
{
    QFETCH(QString, names);
    QFETCH(QString, read);
    QString text = document({Element{}});
    // Inserts the member before the closing brace, which is the last character of the document.
    if (!names.isEmpty())
        text.insert(text.size() - 1, ",\"names\":" + names);
    QString outcome;
    try {
        const DetectionDocument parsed = ParseDetectionDocument(text);
        QCOMPARE(parsed.records.size(), 1);
        QStringList pairs;
        // The expected texts list ids in ascending order, so the pairs have to come out in that
        // order.
        for (auto name = parsed.classNames.cbegin(); name != parsed.classNames.cend(); ++name)
            pairs << QStringLiteral("%1=%2").arg(name.key()).arg(name.value());
        outcome = pairs.join(u'|');
    } catch (const Failure &failure) {
        outcome = failure.message();
    }
    QCOMPARE(outcome, read);
    // Gives the same text to ParseDetectionResults: bad names must fail there with the same
    // message, and good ones must leave the single record untouched.
    QCOMPARE(failureOf(text), read.startsWith(prefix) ? read : u"no failure, 1 records"_qs);
}

// Starts the tests without a GUI; the moc output included after it belongs to the Q_OBJECT class
// defined above.
QTEST_GUILESS_MAIN(TestParseDetectionResults)
#include "tst_parsedetectionresults.moc"
