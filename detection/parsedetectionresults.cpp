#include "detection/parsedetectionresults.h"

#include "common/failure.h"
#include "detection/asciidigit.h"
#include "detection/jsonreader.h"

#include <QVarLengthArray>

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>

namespace {

using Kind = JsonValue::Kind;

// Used where a value has the wrong kind and no conversion is tried, such as an array in place of
// an object, and for a bad id in "names".
QString invalidCast()
{
    return QStringLiteral("無効なクラス型キャスト");
}

QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::Null:
        return QStringLiteral("null");
    case Kind::False:
        return QStringLiteral("false");
    case Kind::True:
        return QStringLiteral("true");
    case Kind::Number:
        return QStringLiteral("number");
    case Kind::String:
        return QStringLiteral("string");
    case Kind::Array:
        return QStringLiteral("array");
    case Kind::Object:
        return QStringLiteral("object");
    }
    return {};
}

// noreturn lets the converters below end their default cases with this call and no return value.
[[noreturn]] void failNotConvertible(Kind kind, const QString &typeName)
{
    throw Failure(QStringLiteral("%1 から %2 への変換はサポートされていません").arg(kindName(kind), typeName));
}

JsonValue requiredMember(JsonValue object, QStringView name)
{
    // Only absence fails here. A member that is present but null is returned, and the converter
    // that reads it decides whether null will do.
    const JsonValue value = object.member(name);
    if (!value.isValid())
        throw Failure(QStringLiteral("メンバー \"%1\" がありません").arg(name));
    return value;
}

// [+-]? ( digits ( "." digits? )? | "." digits ) ( [eE] [+-]? digits )?
// The form a string must have to be read as a floating-point number: a
// decimal number with "." as the point, whatever the user's locale. A JSON
// number always has it.
bool isDecimalNumber(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    // Counts digits on both sides of the point together, so "5." and ".5" pass while "." and "+"
    // fail.
    qsizetype digits = 0;
    while (i < n && isAsciiDigit(text[i]))
        ++i, ++digits;
    if (i < n && text[i] == u'.') {
        ++i;
        while (i < n && isAsciiDigit(text[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return false;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < n && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        // An exponent needs a digit of its own: "1e" and "1e+" are refused.
        if (i == n || !isAsciiDigit(text[i]))
            return false;
        while (i < n && isAsciiDigit(text[i]))
            ++i;
    }
    // Anything left over, even a trailing space, makes the text no number.
    return i == n;
}

// Whether a decimal number that from_chars found out of range lies above the
// range rather than below it: from_chars reports both the same way.
bool exceedsRange(std::string_view number)
{
    std::size_t i = 0;
    if (i < number.size() && (number[i] == '+' || number[i] == '-'))
        ++i;
    // The power of ten just above the first significant digit.
    std::int64_t position = 0;
    // Leading zeros do not count before the point and lower the position after it: 123.4 gives 3,
    // 0.5 gives 0 and 0.001 gives -2.
    bool significant = false;
    bool afterPoint = false;
    for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
        if (number[i] == '.')
            afterPoint = true;
        else if (significant || number[i] != '0')
            significant = true, position += afterPoint ? 0 : 1;
        else if (afterPoint)
            --position;
    }
    // Zero lies above no range, however large its exponent.
    if (!significant)
        return false;
    std::int64_t exponent = 0;
    bool negative = false;
    if (i < number.size()) {
        ++i;
        if (i < number.size() && (number[i] == '+' || number[i] == '-'))
            negative = number[i++] == '-';
        // The cap keeps a very long exponent from overflowing 64 bits; it is still far larger than
        // the position of a number of ordinary length, so the sign of the sum holds.
        for (; i < number.size(); ++i)
            exponent = std::min<std::int64_t>(exponent * 10 + (number[i] - '0'), 1'000'000'000);
    }
    // The number is already known to be out of range, so the sign is enough: 1e400 gives 1 + 400,
    // above; 1e-400 gives 1 - 400, below.
    return position + (negative ? -exponent : exponent) > 0;
}

// The value of a string that isDecimalNumber accepted; false beyond the
// range of a double. Below the range the value is zero, as for any reader.
bool decimalValue(QStringView text, double &value)
{
    // The text must not be empty, because its first character is read below. Narrowing to char
    // loses nothing, as an accepted number holds only ASCII.
    QVarLengthArray<char, 64> ascii(text.size());
    for (qsizetype i = 0; i < text.size(); ++i)
        ascii[i] = char(text[i].unicode());
    const char *begin = ascii.constData();
    const char *end = begin + ascii.size();
    const bool negative = *begin == '-';
    // from_chars takes no plus sign.
    if (*begin == '+')
        ++begin;
    const auto [ptr, error] = std::from_chars(begin, end, value);
    if (error == std::errc::result_out_of_range) {
        if (exceedsRange(std::string_view(begin, end)))
            return false;
        // from_chars leaves the value untouched on this error, so the zero is set here, with its
        // sign: "-1e-400" gives -0.0.
        value = negative ? -0.0 : 0.0;
        return true;
    }
    return error == std::errc() && ptr == end;
}

// An optional minus sign followed by digits, within 32 bits.
bool integerValue(QStringView text, std::int32_t &value)
{
    qsizetype i = 0;
    const bool negative = !text.isEmpty() && text[0] == u'-';
    if (negative)
        ++i;
    // Refuses both an empty text and a lone "-".
    if (i == text.size())
        return false;
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        // A point, an exponent or a plus sign ends here too, so "16.0", "1e3" and "+5" are no
        // integers.
        if (!isAsciiDigit(text[i]))
            return false;
        magnitude = magnitude * 10 + (text[i].unicode() - u'0');
        // The limit is 2147483648, one above the largest value, so that "-2147483648" can pass.
        // Testing after each digit also keeps the magnitude far from overflowing 64 bits, however
        // long the text.
        if (magnitude > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1)
            return false;
    }
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    // Without a minus sign 2147483648 got past the loop but does not fit.
    if (signedValue > std::numeric_limits<std::int32_t>::max())
        return false;
    value = std::int32_t(signedValue);
    return true;
}

// Zero when every digit before the exponent is a zero, whatever the exponent.
bool isZeroNumber(QStringView text)
{
    // Goes by the digits and not by the converted value: "0.00e5" is zero, but "1e-400" is not,
    // although decimalValue would give zero for it.
    for (const QChar c : text) {
        if (c == u'e' || c == u'E')
            break;
        if (isAsciiDigit(c) && c != u'0')
            return false;
    }
    return true;
}

bool toBoolean(JsonValue value)
{
    switch (value.kind()) {
    case Kind::True:
        return true;
    case Kind::False:
        return false;
    case Kind::Number:
        return !isZeroNumber(value.text());
    case Kind::String:
        // Strings count only as these two words in any letter case; "1" and an empty string fail.
        if (value.text().compare(u"true", Qt::CaseInsensitive) == 0)
            return true;
        if (value.text().compare(u"false", Qt::CaseInsensitive) == 0)
            return false;
        throw Failure(QStringLiteral("'%1' は正しい論理型ではありません").arg(value.text()));
    default:
        failNotConvertible(value.kind(), QStringLiteral("Boolean"));
    }
}

QString toText(JsonValue value)
{
    switch (value.kind()) {
    case Kind::True:
        return QStringLiteral("true");
    case Kind::False:
        return QStringLiteral("false");
    case Kind::Number:
    case Kind::String:
        // The copy is needed because the view points into the JsonDocument, which is gone once
        // parseDocument returns.
        return value.text().toString();
    case Kind::Null:
        // Null is accepted as text, so a null "class_name" gives an empty name instead of a
        // failure.
        return QString();
    default:
        failNotConvertible(value.kind(), QStringLiteral("String"));
    }
}

double toDouble(JsonValue value)
{
    switch (value.kind()) {
    case Kind::True:
        return 1.0;
    case Kind::False:
        return 0.0;
    case Kind::Number:
    case Kind::String: {
        // A string is checked for its form first, because decimalValue needs a non-empty text and
        // from_chars alone would also take "inf" and "nan". A number beyond a double's range fails
        // with the same message.
        double result = 0.0;
        // A JSON number already has the form.
        if ((value.kind() == Kind::String && !isDecimalNumber(value.text())) || !decimalValue(value.text(), result))
            throw Failure(QStringLiteral("'%1' は浮動小数点数ではありません").arg(value.text()));
        return result;
    }
    default:
        failNotConvertible(value.kind(), QStringLiteral("Double"));
    }
}

std::int32_t toInt32(JsonValue value)
{
    switch (value.kind()) {
    case Kind::True:
        return 1;
    case Kind::False:
        return 0;
    case Kind::Number:
    case Kind::String: {
        // Nothing is rounded or cut off: 3.0 fails just as 3.5 does.
        std::int32_t result = 0;
        if (!integerValue(value.text(), result))
            throw Failure(QStringLiteral("'%1' は整数ではありません").arg(value.text()));
        return result;
    }
    default:
        failNotConvertible(value.kind(), QStringLiteral("Integer"));
    }
}

// The number's own text, else the value it was read as.
QString printedNumber(JsonValue value, double read)
{
    // Keeps the spelling, so 0.50 stays "0.50". A string "0.50" instead gives the shortest text of
    // the value read, "0.5", and true gives "1".
    if (value.kind() == Kind::Number)
        return value.text().toString();
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, read).ptr;
    return QString::fromLatin1(digits, end - digits);
}

QString printedInteger(JsonValue value, std::int32_t read)
{
    return value.kind() == Kind::Number ? value.text().toString() : QString::number(read);
}

struct TaskName
{
    DetectionTask task;
    QStringView name;
};

// Read in both directions, by readTask from name to task and by taskName from task to name. A task
// without an entry here is refused when read and has an empty name.
constexpr TaskName taskNames[]{
    {DetectionTask::Detect, u"detect"}, {DetectionTask::Segment, u"segment"},   {DetectionTask::Pose, u"pose"},
    {DetectionTask::Obb, u"obb"},       {DetectionTask::Classify, u"classify"},
};

// A document without "task" comes from a detection model, whose document
// never names it.
DetectionTask readTask(JsonValue root)
{
    const JsonValue task = root.member(u"task");
    if (!task.isValid())
        return DetectionTask::Detect;
    // No conversion is tried, so a null or numeric "task" fails, unlike an absent one.
    if (task.kind() != Kind::String)
        throw Failure(invalidCast());
    for (const TaskName &known : taskNames) {
        // The comparison is exact: "Detect" does not match "detect".
        if (task.text() == known.name)
            return known.task;
    }
    throw Failure(QStringLiteral("タスク \"%1\" には対応していません").arg(task.text()));
}

// The member `name`, an array of points, each of `minimum` to `maximum` JSON
// numbers (no other kind of value: these are the package's own floats),
// handed to `add` with how many there are.
template <typename Add>
void readPoints(JsonValue points, QStringView name, qsizetype minimum, qsizetype maximum, Add add)
{
    if (points.kind() != Kind::Array)
        throw Failure(invalidCast());
    // Counts from one, for the message.
    qsizetype position = 0;
    // Shared by the points and not cleared between them, so after a point of two numbers the third
    // slot may hold an older value; the size passed to `add` tells how many are current. `maximum`
    // must not exceed the three slots.
    std::array<double, 3> numbers{};
    for (const JsonValue point : points.elements()) {
        ++position;
        // The size is tested before any number is read, which keeps j below inside the array.
        bool good = point.kind() == Kind::Array && point.size() >= minimum && point.size() <= maximum;
        if (good) {
            qsizetype j = 0;
            for (const JsonValue number : point.elements()) {
                good = number.kind() == Kind::Number && decimalValue(number.text(), numbers[j++]);
                if (!good)
                    break;
            }
        }
        if (!good) {
            const QString count =
                minimum == maximum ? QString::number(minimum) : QStringLiteral("%1 個か %2").arg(minimum).arg(maximum);
            throw Failure(QStringLiteral("\"%1\" の %2 番目の点が有限の数値 %3 個の配列ではありません")
                              .arg(name)
                              .arg(position)
                              .arg(count));
        }
        add(numbers, point.size());
    }
}

QList<QPointF> readPlanePoints(JsonValue points, QStringView name)
{
    QList<QPointF> result;
    // size() is 0 for a value that is neither array nor object, so this does no harm before
    // readPoints checks the kind.
    result.reserve(points.size());
    readPoints(points, name, 2, 2,
               [&result](const std::array<double, 3> &xy, qsizetype) { result.append(QPointF(xy[0], xy[1])); });
    return result;
}

// The members of `task` beside the box.
void readTaskMembers(JsonValue element, DetectionTask task, TDetectionResult &record)
{
    switch (task) {
    case DetectionTask::Segment:
        // Absent where the mask is too small to have an outline.
        if (const JsonValue polygon = element.member(u"polygon"); polygon.isValid()) {
            // An empty array counts as present, so it reaches the check for three points and
            // fails, unlike a missing member.
            record.Polygon = readPlanePoints(polygon, u"polygon");
            if (record.Polygon.size() < 3)
                throw Failure(QStringLiteral("\"polygon\" の点が %1 個しかありません (3 個以上必要です)")
                                  .arg(record.Polygon.size()));
        }
        break;
    case DetectionTask::Pose: {
        const JsonValue keypoints = requiredMember(element, u"keypoints");
        record.Keypoints.reserve(keypoints.size());
        // The third number is optional for each point separately; without it the optional stays
        // empty instead of becoming zero.
        readPoints(keypoints, u"keypoints", 2, 3, [&record](const std::array<double, 3> &xyc, qsizetype count) {
            record.Keypoints.append(
                {xyc[0], xyc[1], count == 3 ? std::optional<double>(xyc[2]) : std::optional<double>()});
        });
        break;
    }
    case DetectionTask::Obb:
        record.Corners = readPlanePoints(requiredMember(element, u"corners"), u"corners");
        if (record.Corners.size() != 4)
            throw Failure(QStringLiteral("\"corners\" の点が 4 個ではありません (%1 個)").arg(record.Corners.size()));
        break;
    // Nothing beside the box is read for these. A classifier's classes belong to the root and are
    // read by readClasses.
    case DetectionTask::Detect:
    case DetectionTask::Classify:
        break;
    }
}

// A classifier's most likely classes, read as a detection's class members are.
void readClasses(JsonValue root, DetectionDocument &document, bool keepPrinted)
{
    const JsonValue classes = requiredMember(root, u"classes");
    if (classes.kind() != Kind::Array)
        throw Failure(invalidCast());
    if (classes.size() < 1 || classes.size() > 5)
        throw Failure(
            QStringLiteral("\"classes\" のクラスが 1 個から 5 個までではありません (%1 個)").arg(classes.size()));
    for (const JsonValue element : classes.elements()) {
        if (element.kind() != Kind::Object)
            throw Failure(invalidCast());
        ClassResult result;
        const JsonValue classId = requiredMember(element, u"class_id");
        result.ClassID = toInt32(classId);
        result.ClassName = toText(requiredMember(element, u"class_name"));
        const JsonValue confidence = requiredMember(element, u"confidence");
        result.Confidence = toDouble(confidence);
        // Must come before the move below, since it reads `result`. Both lists grow together, so
        // an index means the same class in each.
        if (keepPrinted)
            document.printedClasses.append(
                {printedInteger(classId, result.ClassID), printedNumber(confidence, result.Confidence), {}, {}});
        document.classes.append(std::move(result));
    }
}

// "names": {"0": "person", ...}, as json writes the model's dictionary of
// class names; the first of an id counts.
QMap<int, QString> classNamesOf(JsonValue names)
{
    QMap<int, QString> classNames;
    // An absent "names" is fine and gives an empty map, but a null one fails the next check.
    if (!names.isValid())
        return classNames;
    if (names.kind() != Kind::Object)
        throw Failure(invalidCast());
    for (const auto &[key, value] : names.members()) {
        std::int32_t id = 0;
        // JSON keys are strings, so the id is parsed from text and must lie between 0 and
        // largestClassId.
        if (!integerValue(key, id) || id < 0 || id > largestClassId)
            throw Failure(invalidCast());
        // Tested by id and not by spelling: after "1", a key "01" is skipped, and the value of a
        // skipped key is not converted, so it cannot fail.
        if (!classNames.contains(id))
            classNames.insert(id, toText(value));
    }
    return classNames;
}

DetectionDocument parseDocument(const QString &text, bool keepPrinted)
{
    // The tree is released with the document on every way out.
    const JsonDocument json(text);
    if (!json.isValid())
        throw Failure(QStringLiteral("JSON の解析に失敗しました"));

    const JsonValue root = json.root();
    if (root.kind() != Kind::Object)
        throw Failure(invalidCast());
    // Comes before the other members are required, so that a failed run reports its own "error"
    // text even when it has no "detections".
    if (!toBoolean(requiredMember(root, u"success")))
        throw Failure(QStringLiteral("検出処理でエラーが発生: ") + toText(requiredMember(root, u"error")));

    // "count" is not read: the array alone decides how many records there are.
    const JsonValue detections = requiredMember(root, u"detections");
    if (detections.kind() != Kind::Array)
        throw Failure(invalidCast());

    DetectionDocument document;
    // Read before the loop, because readTaskMembers needs the task for each element.
    document.task = readTask(root);
    QList<TDetectionResult> &results = document.records;
    results.reserve(detections.size());
    if (keepPrinted)
        document.printed.reserve(detections.size());
    // Both buffers are reused for every detection; the coordinate loop fills all four slots before
    // anything reads them.
    QList<double> box(4);
    std::array<JsonValue, 4> boxValues;
    for (const JsonValue element : detections.elements()) {
        if (element.kind() != Kind::Object)
            throw Failure(invalidCast());
        const JsonValue bbox = requiredMember(element, u"bbox");
        if (bbox.kind() != Kind::Array)
            throw Failure(invalidCast());
        // Element by element, so that a bad element fails before a missing
        // later one is noticed; elements after the fourth are ignored.
        auto coordinate = bbox.elements().begin();
        // The size test precedes each dereference: a box of two values converts both and then
        // fails at index 2, and an empty one fails at index 0.
        for (qsizetype j = 0; j < 4; ++j, ++coordinate) {
            if (j >= bbox.size())
                throw Failure(QStringLiteral("リストのインデックスが範囲を超えています (%1)").arg(j));
            // The handle is kept beside the converted number so that the text as written can still
            // be taken from it below.
            boxValues[j] = *coordinate;
            box[j] = toDouble(*coordinate);
        }
        TDetectionResult record = TDetectionResult::Create(box);
        const JsonValue confidence = requiredMember(element, u"confidence");
        record.Confidence = toDouble(confidence);
        const JsonValue classId = requiredMember(element, u"class_id");
        record.ClassID = toInt32(classId);
        record.ClassName = toText(requiredMember(element, u"class_name"));
        readTaskMembers(element, document.task, record);
        if (keepPrinted) {
            PrintedNumbers numbers{printedInteger(classId, record.ClassID),
                                   printedNumber(confidence, record.Confidence),
                                   {},
                                   {box[0], box[1], box[2], box[3]}};
            for (qsizetype j = 0; j < 4; ++j)
                numbers.box[j] = printedNumber(boxValues[j], box[j]);
            document.printed.append(std::move(numbers));
        }
        // One entry in `printed` was added just before when texts are kept, so printed[i] belongs
        // to records[i].
        results.append(std::move(record));
    }
    // Classes come in addition to the records: a classifier's document still needs its
    // "detections" array, which may be empty.
    if (document.task == DetectionTask::Classify)
        readClasses(root, document, keepPrinted);
    document.classNames = classNamesOf(root.member(u"names"));
    return document;
}

} // namespace

namespace {

DetectionDocument parseWithPrefix(const QString &text, bool keepPrinted)
{
    const QString prefix = QStringLiteral("YOLO検出エラー: ");
    // The caller gets a complete document or an exception, never a partly filled one. Whatever
    // std::exception ends the parse leaves as a Failure with the prefix in front of its message.
    try {
        return parseDocument(text, keepPrinted);
    } catch (const std::exception &error) {
        throw Failure(prefix + messageOf(error));
    }
}

} // namespace

QList<TDetectionResult> ParseDetectionResults(const QString &text)
{
    // Drops the task, classes and names after parsing, yet they are still checked, so a bad
    // "names" fails here as well. Passing false spares building the number texts.
    return parseWithPrefix(text, false).records;
}

DetectionDocument ParseDetectionDocument(const QString &text)
{
    // Passing true fills `printed` and, for a classifier, `printedClasses`.
    return parseWithPrefix(text, true);
}

QString taskName(DetectionTask task)
{
    // The opposite direction of readTask, over the same table; a value not listed there gives a
    // null string.
    for (const TaskName &known : taskNames) {
        if (known.task == task)
            return known.name.toString();
    }
    return {};
}
