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

[[noreturn]] void failNotConvertible(Kind kind, const QString &typeName)
{
    throw Failure(QStringLiteral("%1 から %2 への変換はサポートされていません").arg(kindName(kind), typeName));
}

JsonValue requiredMember(JsonValue object, QStringView name)
{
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
        if (i == n || !isAsciiDigit(text[i]))
            return false;
        while (i < n && isAsciiDigit(text[i]))
            ++i;
    }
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
    if (!significant)
        return false;
    std::int64_t exponent = 0;
    bool negative = false;
    if (i < number.size()) {
        ++i;
        if (i < number.size() && (number[i] == '+' || number[i] == '-'))
            negative = number[i++] == '-';
        for (; i < number.size(); ++i)
            exponent = std::min<std::int64_t>(exponent * 10 + (number[i] - '0'), 1'000'000'000);
    }
    return position + (negative ? -exponent : exponent) > 0;
}

// The value of a string that isDecimalNumber accepted; false beyond the
// range of a double. Below the range the value is zero, as for any reader.
bool decimalValue(QStringView text, double &value)
{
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
    if (i == text.size())
        return false;
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        if (!isAsciiDigit(text[i]))
            return false;
        magnitude = magnitude * 10 + (text[i].unicode() - u'0');
        if (magnitude > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1)
            return false;
    }
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue > std::numeric_limits<std::int32_t>::max())
        return false;
    value = std::int32_t(signedValue);
    return true;
}

// Zero when every digit before the exponent is a zero, whatever the exponent.
bool isZeroNumber(QStringView text)
{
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
        return value.text().toString();
    case Kind::Null:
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

// "names": {"0": "person", ...}, as json writes the model's dictionary of
// class names; the first of an id counts.
QMap<int, QString> classNamesOf(JsonValue names)
{
    QMap<int, QString> classNames;
    if (!names.isValid())
        return classNames;
    if (names.kind() != Kind::Object)
        throw Failure(invalidCast());
    for (const auto &[key, value] : names.members()) {
        std::int32_t id = 0;
        if (!integerValue(key, id) || id < 0 || id > largestClassId)
            throw Failure(invalidCast());
        if (!classNames.contains(id))
            classNames.insert(id, toText(value));
    }
    return classNames;
}

QList<TDetectionResult> parseDocument(const QString &text, QList<PrintedNumbers> *printed,
                                      QMap<int, QString> *classNames)
{
    // The tree is released with the document on every way out.
    const JsonDocument document(text);
    if (!document.isValid())
        throw Failure(QStringLiteral("JSON の解析に失敗しました"));

    const JsonValue root = document.root();
    if (root.kind() != Kind::Object)
        throw Failure(invalidCast());
    if (!toBoolean(requiredMember(root, u"success")))
        throw Failure(QStringLiteral("検出処理でエラーが発生: ") + toText(requiredMember(root, u"error")));

    // "count" is not read: the array alone decides how many records there are.
    const JsonValue detections = requiredMember(root, u"detections");
    if (detections.kind() != Kind::Array)
        throw Failure(invalidCast());

    QList<TDetectionResult> results;
    results.reserve(detections.size());
    if (printed)
        printed->reserve(detections.size());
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
        for (qsizetype j = 0; j < 4; ++j, ++coordinate) {
            if (j >= bbox.size())
                throw Failure(QStringLiteral("リストのインデックスが範囲を超えています (%1)").arg(j));
            boxValues[j] = *coordinate;
            box[j] = toDouble(*coordinate);
        }
        TDetectionResult record = TDetectionResult::Create(box);
        const JsonValue confidence = requiredMember(element, u"confidence");
        record.Confidence = toDouble(confidence);
        const JsonValue classId = requiredMember(element, u"class_id");
        record.ClassID = toInt32(classId);
        record.ClassName = toText(requiredMember(element, u"class_name"));
        if (printed) {
            PrintedNumbers numbers{printedInteger(classId, record.ClassID),
                                   printedNumber(confidence, record.Confidence),
                                   {},
                                   {box[0], box[1], box[2], box[3]}};
            for (qsizetype j = 0; j < 4; ++j)
                numbers.box[j] = printedNumber(boxValues[j], box[j]);
            printed->append(std::move(numbers));
        }
        results.append(std::move(record));
    }
    QMap<int, QString> names = classNamesOf(root.member(u"names"));
    if (classNames)
        *classNames = std::move(names);
    return results;
}

} // namespace

namespace {

QList<TDetectionResult> parseWithPrefix(const QString &text, QList<PrintedNumbers> *printed,
                                        QMap<int, QString> *classNames)
{
    const QString prefix = QStringLiteral("YOLO検出エラー: ");
    try {
        return parseDocument(text, printed, classNames);
    } catch (const std::exception &error) {
        if (printed)
            printed->clear();
        if (classNames)
            classNames->clear();
        throw Failure(prefix + messageOf(error));
    }
}

} // namespace

QList<TDetectionResult> ParseDetectionResults(const QString &text)
{
    return parseWithPrefix(text, nullptr, nullptr);
}

QList<TDetectionResult> ParseDetectionResults(const QString &text, QList<PrintedNumbers> &printed,
                                              QMap<int, QString> *classNames)
{
    printed.clear();
    if (classNames)
        classNames->clear();
    return parseWithPrefix(text, &printed, classNames);
}
