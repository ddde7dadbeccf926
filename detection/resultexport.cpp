/*
 * Turns the results of one run into text (JSON, CSV, YOLO labels or a tab-separated table) and
 * writes the first three to disk. saveResults picks the format by the path's extension, builds the
 * whole text in memory and hands it over as UTF-8, so a failure while building leaves the results
 * file alone. CSV and table share the same row builders and differ in separator and in how a class
 * name is made fit. The folder functions reuse the CSV rows and the JSON document of a single
 * picture. Throughout, printed must run parallel to records and printedClasses to classes, as
 * entries are matched by index alone.
 */
#include "detection/resultexport.h"

#include "common/atomicfile.h"
#include "common/failure.h"
#include "detection/drawdetections.h"
#include "detection/numberformat.h"
#include "picture/picture.h"

#include <QDir>
#include <QFileInfo>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {

// A JSON string as json.dumps(..., ensure_ascii=False) writes it, except that
// a lone surrogate, which UTF-8 cannot carry, keeps its escape.
void appendJsonString(QString &out, const QString &text)
{
    out += u'"';
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        switch (c) {
        case u'"':
            out += QLatin1StringView("\\\"");
            continue;
        case u'\\':
            out += QLatin1StringView("\\\\");
            continue;
        case u'\b':
            out += QLatin1StringView("\\b");
            continue;
        case u'\f':
            out += QLatin1StringView("\\f");
            continue;
        case u'\n':
            out += QLatin1StringView("\\n");
            continue;
        case u'\r':
            out += QLatin1StringView("\\r");
            continue;
        case u'\t':
            out += QLatin1StringView("\\t");
            continue;
        default:
            break;
        }
        // A high surrogate counts as half of a pair only when a low one follows; both halves are
        // then copied and the second is skipped by the extra increment. A half left alone falls
        // through to the escape below.
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        if (pair) {
            out += text.at(i);
            out += text.at(++i);
        } else if (c < 0x20 || QChar::isSurrogate(c)) {
            out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        } else {
            out += QChar(c);
        }
    }
    out += u'"';
}

// "2025-01-02T09:05:03+09:00": the offset always written out, also at UTC.
QString isoTime(const QDateTime &time)
{
    // Seconds to whole minutes. The sign is kept apart from the magnitude because the hours alone
    // would lose it: an offset of -1800 seconds is -30 minutes, whose hour part is 0, yet it must
    // read "-00:30".
    const int offset = time.offsetFromUtc() / 60;
    const int magnitude = std::abs(offset);
    return time.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"))
           + QStringLiteral("%1%2:%3")
                 .arg(QLatin1Char(offset < 0 ? '-' : '+'))
                 .arg(magnitude / 60, 2, 10, QLatin1Char('0'))
                 .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
}

QString csvField(const QString &text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer ones are added, so that the outer ones stay
    // single: a"b becomes "a""b".
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// A coordinate as the script printed it: Python writes a float as the
// shortest text that reads back as it, in positional form with at least one
// decimal from 1e-4 up to 1e16, else as d.ddde±XX.
QString printedFloat(double value)
{
    // The longest shortest-form double needs 24 characters (sign, 17 digits, point, e, exponent
    // sign, three exponent digits), so the conversion cannot run out of room.
    char buffer[40];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    Q_ASSERT(error == std::errc());
    const std::string_view text(buffer, std::size_t(end - buffer));
    const std::size_t e = text.find('e');
    int exponent = 0;
    // from_chars takes a minus sign but rejects a plus, so a '+' after the 'e' is stepped over
    // while a '-' is left in.
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
    if (exponent < -4 || exponent >= 16)
        return QString::fromLatin1(buffer, end - buffer);
    const bool negative = text.front() == '-';
    std::string digits;
    // Gathers the significant digits without sign and point; exponent then tells where the point
    // belongs. 12.5 arrives as 1.25e+01 and gives "125" with exponent 1.
    for (char c : text.substr(negative ? 1 : 0, e - (negative ? 1 : 0)))
        if (c != '.')
            digits += c;
    std::string fixed;
    if (exponent < 0) {
        // The zeros between the point and the first significant digit number one less than the
        // exponent's size: 1.25e-03 gives "0." + "00" + "125", which is 0.00125.
        fixed = "0." + std::string(std::size_t(-exponent - 1), '0') + digits;
    } else {
        // The count of digits before the point. With exponent 1 it is 2, so "125" becomes 12.5;
        // with 5e+02 it is 3, so "5" is filled up to "500" and gets the ".0" that marks a float.
        const std::size_t whole = std::size_t(exponent) + 1;
        if (digits.size() <= whole)
            fixed = digits + std::string(whole - digits.size(), '0') + ".0";
        else
            fixed = digits.substr(0, whole) + '.' + digits.substr(whole);
    }
    return QString::fromLatin1((negative ? "-" : "") + fixed);
}

// A point's number as the other numbers are saved: the shortest text of the
// 32-bit value the model computed; one beyond that range as it was read.
QString pointNumber(double value)
{
    return std::isfinite(static_cast<float>(value)) ? formatSingle(value) : printedFloat(value);
}

// The points of a record's outline, keypoints or corners, each number
// separated from the next by `separator` and each point from the next by
// `between`: "x y x y" in the CSV, "[x, y], [x, y]" in the JSON.
QString pointsText(const TDetectionResult &record, QLatin1StringView separator, QLatin1StringView open,
                   QLatin1StringView close, QLatin1StringView between)
{
    QString out;
    bool first = true;
    const auto add = [&](std::initializer_list<double> numbers) {
        // The flag is shared by the three loops below, so `between` stands between any two points
        // but neither before the first nor after the last.
        if (!first)
            out += between;
        first = false;
        out += open;
        bool firstNumber = true;
        for (const double number : numbers) {
            if (!firstNumber)
                out += separator;
            firstNumber = false;
            out += pointNumber(number);
        }
        out += close;
    };
    for (const QPointF &point : record.Polygon)
        add({point.x(), point.y()});
    for (const Keypoint &keypoint : record.Keypoints) {
        // A keypoint read with two numbers has no confidence and is written with two; a consumer
        // has to tell the forms apart by their length.
        if (keypoint.Confidence)
            add({keypoint.X, keypoint.Y, *keypoint.Confidence});
        else
            add({keypoint.X, keypoint.Y});
    }
    for (const QPointF &corner : record.Corners)
        add({corner.x(), corner.y()});
    return out;
}

// The CSV's column "points": the numbers of a record's points separated by spaces.
QString csvPoints(const TDetectionResult &record)
{
    // With the same space inside and between points and no brackets, the result is one flat list.
    // It holds no comma, tab or quote, so row() can insert it without quoting.
    return pointsText(record, QLatin1StringView(" "), {}, {}, QLatin1StringView(" "));
}

// The columns of the CSV for record `k`, its class name as `name`.
QString row(const DetectionResults &results, qsizetype k, const QString &name, QChar separator)
{
    const PrintedNumbers &numbers = results.printed.at(k);
    // The order of the fields must stay that of resultColumns(), which writes the header. `name`
    // has to be fit for the separator already, since nothing is quoted or replaced here.
    QString line = savedNumber(numbers.classId);
    for (const QString &field :
         {name, savedNumber(numbers.confidence), savedNumber(numbers.box[0]), savedNumber(numbers.box[1]),
          savedNumber(numbers.box[2]), savedNumber(numbers.box[3]), csvPoints(results.records.at(k))}) {
        line += separator;
        line += field;
    }
    return line;
}

// The columns of the CSV for a classifier's class `k`: no box, no points.
QString classRow(const DetectionResults &results, qsizetype k, const QString &name, QChar separator)
{
    const PrintedNumbers &numbers = results.printedClasses.at(k);
    // Five separators after the confidence leave the four box columns and "points" empty, so the
    // line has the same eight columns as a record's.
    return savedNumber(numbers.classId) + separator + name + separator + savedNumber(numbers.confidence)
           + QString(5, separator);
}

// Every row of the CSV, each after `before`: the records, then the classes.
QString csvRows(const DetectionResults &results, const QString &before)
{
    // `before` goes in front of each row as it is, so the caller quotes it and ends it with its
    // comma.
    QString out;
    for (qsizetype k = 0; k < results.records.size(); ++k)
        out += before + row(results, k, csvField(results.records.at(k).ClassName), u',') + QLatin1StringView("\r\n");
    for (qsizetype k = 0; k < results.classes.size(); ++k)
        out +=
            before + classRow(results, k, csvField(results.classes.at(k).ClassName), u',') + QLatin1StringView("\r\n");
    return out;
}

// A share of the picture with six decimals; never "-0.000000".
QString share(double value, int whole)
{
    QString text = QString::number(value / whole, 'f', 6);
    // A tiny negative share rounds to zero but keeps its sign: -0.0001 of 640 pixels prints as
    // "-0.000000", and dropping the first character leaves "0.000000".
    if (text == u"-0.000000")
        text.remove(0, 1);
    return text;
}

enum class Format { Json, Csv, YoloLabels };

struct Extension
{
    QLatin1StringView name; // without the dot, small letters
    Format format;
};

// The extensions saveResults accepts. A new format needs an entry here, a case in the switch there
// and, to be offered in the dialog, a line in savedResultsFilters().
constexpr Extension extensions[]{
    {QLatin1StringView("json"), Format::Json},
    {QLatin1StringView("csv"), Format::Csv},
    {QLatin1StringView("txt"), Format::YoloLabels},
};

} // namespace

QString resultsJson(const DetectionResults &results)
{
    // The document is put together as text, which fixes the order of the members and lets the
    // numbers go in as savedNumber() wrote them.
    QString out;
    // An estimate that saves reallocations; the string still grows when long names or outlines
    // exceed it.
    out.reserve(400 + results.records.size() * 160);
    out += QLatin1StringView("{\n  \"picture\": ");
    appendJsonString(out, results.picture);
    out += QStringLiteral(",\n  \"width\": %1,\n  \"height\": %2,\n  \"model\": ")
               .arg(results.size.width())
               .arg(results.size.height());
    appendJsonString(out, results.model);
    out += QLatin1StringView(",\n  \"threshold\": ");
    // The C locale has a point as its decimal separator, which JSON requires whatever the user's
    // settings are.
    out += formatGeneral(results.threshold, QLocale::c());
    out += QLatin1StringView(",\n  \"time\": ");
    if (results.time.isValid())
        appendJsonString(out, isoTime(results.time));
    else
        out += QLatin1StringView("null");
    // A detection model's results name no task, as its script's document does not.
    if (results.task != DetectionTask::Detect) {
        out += QLatin1StringView(",\n  \"task\": ");
        appendJsonString(out, taskName(results.task));
    }
    out += QLatin1StringView(",\n  \"detections\": [");
    for (qsizetype k = 0; k < results.records.size(); ++k) {
        const PrintedNumbers &numbers = results.printed.at(k);
        const TDetectionResult &record = results.records.at(k);
        // The comma belongs to the start of each entry but the first, so none trails after the
        // last one.
        out += k == 0 ? QLatin1StringView("\n    {\"class_id\": ") : QLatin1StringView(",\n    {\"class_id\": ");
        out += savedNumber(numbers.classId);
        out += QLatin1StringView(", \"class_name\": ");
        appendJsonString(out, record.ClassName);
        out += QLatin1StringView(", \"confidence\": ");
        out += savedNumber(numbers.confidence);
        out += QLatin1StringView(", \"box\": [");
        out += savedNumber(numbers.box[0]) + QLatin1StringView(", ") + savedNumber(numbers.box[1])
               + QLatin1StringView(", ") + savedNumber(numbers.box[2]) + QLatin1StringView(", ")
               + savedNumber(numbers.box[3]);
        out += u']';
        // A list without points gets no member at all, so a segmentation record whose mask has no
        // outline simply lacks "polygon".
        for (const auto &[name, present] : {std::pair(QLatin1StringView("polygon"), !record.Polygon.isEmpty()),
                                            std::pair(QLatin1StringView("keypoints"), !record.Keypoints.isEmpty()),
                                            std::pair(QLatin1StringView("corners"), !record.Corners.isEmpty())}) {
            if (!present)
                continue;
            out += QLatin1StringView(", \"") + name + QLatin1StringView("\": [");
            out += pointsText(record, QLatin1StringView(", "), QLatin1StringView("["), QLatin1StringView("]"),
                              QLatin1StringView(", "));
            out += u']';
        }
        out += u'}';
    }
    // An empty list closes on the line it was opened on, as "[]"; otherwise the bracket gets a
    // line of its own.
    out += results.records.isEmpty() ? QLatin1StringView("]") : QLatin1StringView("\n  ]");
    // Decided by the task and not by the list, so a classifier's document has "classes" even when
    // it is empty.
    if (results.task == DetectionTask::Classify) {
        out += QLatin1StringView(",\n  \"classes\": [");
        for (qsizetype k = 0; k < results.classes.size(); ++k) {
            const PrintedNumbers &numbers = results.printedClasses.at(k);
            out += k == 0 ? QLatin1StringView("\n    {\"class_id\": ") : QLatin1StringView(",\n    {\"class_id\": ");
            out += savedNumber(numbers.classId);
            out += QLatin1StringView(", \"class_name\": ");
            appendJsonString(out, results.classes.at(k).ClassName);
            out += QLatin1StringView(", \"confidence\": ");
            out += savedNumber(numbers.confidence);
            out += u'}';
        }
        out += results.classes.isEmpty() ? QLatin1StringView("]") : QLatin1StringView("\n  ]");
    }
    out += QLatin1StringView("\n}\n");
    return out;
}

const QStringList &resultColumns()
{
    // Built on the first call and shared by reference afterwards. row() and classRow() rely on
    // this order and number of columns.
    static const QStringList columns{u"class_id"_qs, u"class_name"_qs, u"confidence"_qs, u"left"_qs,
                                     u"top"_qs,      u"right"_qs,      u"bottom"_qs,     u"points"_qs};
    return columns;
}

QString resultsCsv(const DetectionResults &results)
{
    return resultColumns().join(u',') + QLatin1StringView("\r\n") + csvRows(results, {});
}

QString resultsYoloLabels(const DetectionResults &results)
{
    if (results.task == DetectionTask::Classify)
        throw Failure(QStringLiteral(
            "分類 (classify) のモデルの結果は YOLO ラベルにできません。JSON か CSV で保存してください (ラベルの"
            "ファイルは枠や輪郭のためのものです)"));
    QString out;
    const int width = results.size.width(), height = results.size.height();
    // Each number brings its own leading space, so points can be appended straight after the class
    // id and after one another.
    const auto point = [&](double x, double y) { return u' ' + share(x, width) + u' ' + share(y, height); };
    for (qsizetype k = 0; k < results.records.size(); ++k) {
        const PrintedNumbers &numbers = results.printed.at(k);
        const TDetectionResult &record = results.records.at(k);
        // The unrounded box, so that rounding happens once, in share().
        const auto &box = numbers.boxValue;
        out += numbers.classId;
        switch (results.task) {
        case DetectionTask::Segment:
            // A mask too small for an outline is labelled by its box.
            if (record.Polygon.isEmpty()) {
                // The corners in order around the box, from (x1, y1) by way of (x2, y1), so they
                // form an outline that does not cross itself. The loop after it then adds nothing,
                // the polygon being empty.
                out += point(box[0], box[1]) + point(box[2], box[1]) + point(box[2], box[3]) + point(box[0], box[3]);
            }
            for (const QPointF &corner : record.Polygon)
                out += point(corner.x(), corner.y());
            break;
        case DetectionTask::Obb:
            for (const QPointF &corner : record.Corners)
                out += point(corner.x(), corner.y());
            break;
        default:
            // Centre, then size. In a picture of 400 by 200, the box 100, 50, 200, 150 has its
            // centre at 150, 100 and measures 100 by 100, giving 0.375000 0.500000 0.250000
            // 0.500000. The absolute values keep the size from going negative if the edges come in
            // reverse order.
            out += point((box[0] + box[2]) / 2, (box[1] + box[3]) / 2)
                   + point(std::abs(box[2] - box[0]), std::abs(box[3] - box[1]));
            // Visible (2) where the model is sure enough to draw it, else
            // unlabelled (0) at the origin, as the training labels mark them.
            for (const Keypoint &keypoint : record.Keypoints) {
                // Without a confidence there is nothing to judge visibility by, so the point goes
                // out as two numbers with no flag.
                if (!keypoint.Confidence) {
                    out += point(keypoint.X, keypoint.Y);
                } else if (*keypoint.Confidence >= keypointShownFrom) {
                    out += point(keypoint.X, keypoint.Y) + QLatin1StringView(" 2");
                } else {
                    out += QLatin1StringView(" 0.000000 0.000000 0");
                }
            }
            break;
        }
        // Dividing by 1 leaves the confidence as it is and gives it the six decimals of the
        // coordinates.
        out += u' ' + share(record.Confidence, 1) + u'\n';
    }
    return out;
}

QString resultsTable(const DetectionResults &results)
{
    // Takes the name by value, so the record keeps its own. Quotes and commas may stay, since only
    // tabs and line breaks would shift the table's cells.
    const auto tableName = [](QString name) {
        for (QChar &c : name) {
            if (c == u'\t' || c == u'\n' || c == u'\r')
                c = u' ';
        }
        return name;
    };
    QString out = resultColumns().join(u'\t') + u'\n';
    for (qsizetype k = 0; k < results.records.size(); ++k)
        out += row(results, k, tableName(results.records.at(k).ClassName), u'\t') + u'\n';
    for (qsizetype k = 0; k < results.classes.size(); ++k)
        out += classRow(results, k, tableName(results.classes.at(k).ClassName), u'\t') + u'\n';
    return out;
}

const QList<Prompts::NameFilter> &savedResultsFilters()
{
    static const QList<Prompts::NameFilter> filters{
        {u"JSON (*.json)"_qs, u"*.json"_qs},
        {u"CSV (カンマ区切り) (*.csv)"_qs, u"*.csv"_qs},
        {u"YOLO ラベル (*.txt)"_qs, u"*.txt"_qs},
    };
    return filters;
}

QString detectedResultsName(const QString &picturePath)
{
    const QFileInfo picture(picturePath);
    // Only the last suffix is dropped: "a.b.png" becomes "a.b_detected.json".
    return QDir(picture.path()).filePath(picture.completeBaseName() + QStringLiteral("_detected.json"));
}

void saveResults(const DetectionResults &results, const QString &path)
{
    const QString extension = extensionOf(path);
    const Extension *chosen = nullptr;
    for (const Extension &candidate : extensions) {
        if (extension.compare(candidate.name, Qt::CaseInsensitive) == 0)
            chosen = &candidate;
    }
    if (!chosen)
        throw Failure(unknownExtensionMessage(QStringLiteral("結果"), extension));

    QString text;
    switch (chosen->format) {
    case Format::Json:
        text = resultsJson(results);
        break;
    case Format::Csv:
        text = resultsCsv(results);
        break;
    case Format::YoloLabels:
        // A classifier's labels are refused before its classes.txt is written.
        text = resultsYoloLabels(results);
        // Comes before the labels are written because it throws when the folder lists other
        // classes, and labels beside a wrong list would name wrong classes. If writing the labels
        // fails afterwards, the classes.txt written here stays.
        saveClassNames(results.classNames, QFileInfo(path).absolutePath());
        break;
    }
    saveResultsText(text.toUtf8(), path);
}

QString classesText(const QMap<int, QString> &classNames)
{
    QString out;
    // The map is sorted, so its last key is the largest id; -1 makes the loop run not at all for
    // an empty map. The ids 0 and 2 named "a" and "c" give the lines a, 1, c.
    const int last = classNames.isEmpty() ? -1 : classNames.lastKey();
    for (int id = 0; id <= last; ++id) {
        QString name = classNames.value(id, QString::number(id));
        name.replace(u'\r', u' ').replace(u'\n', u' ');
        out += name + u'\n';
    }
    return out;
}

void saveClassNames(const QMap<int, QString> &classNames, const QString &folder)
{
    if (classNames.isEmpty())
        return;
    const QString path = QDir(folder).filePath(QStringLiteral("classes.txt"));
    const QString text = classesText(classNames);
    QFile existing(path);
    // exists() follows a link and is false for one whose target is gone. Such a link is not
    // treated as a free name; it goes on to open(), whose failure becomes a Failure.
    if (!existing.exists() && !QFileInfo(path).isSymLink()) {
        saveResultsText(text.toUtf8(), path);
        return;
    }
    const QString shown = QDir::toNativeSeparators(path);
    if (!existing.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("クラス名の一覧 %1 を読めません (%2)").arg(shown, existing.errorString()));
    QStringList there = QString::fromUtf8(existing.readAll()).split(u'\n');
    for (QString &line : there) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    // Removes the empty piece that split leaves after a final line break, along with blank lines
    // at the end, so these do not count as a difference.
    while (!there.isEmpty() && there.constLast().isEmpty())
        there.removeLast();
    QStringList wanted = text.split(u'\n');
    // Each name in the text ends with a line break, so split leaves one empty piece behind the
    // last name.
    wanted.removeLast();
    if (there != wanted)
        throw Failure(
            QStringLiteral("%1 にはこのモデルと異なるクラス名の一覧があります。上書きせず、ラベルも保存しませんでした")
                .arg(shown));
}

QString folderCsvHeader()
{
    return QStringLiteral("file,") + resultColumns().join(u',') + QLatin1StringView("\r\n");
}

QString folderCsvRows(const DetectionResults &results)
{
    // The file name is quoted like any other field and repeated on each row; a picture without
    // records and classes yields no row.
    return csvRows(results, csvField(QFileInfo(results.picture).fileName()) + u',');
}

QString folderJsonEntry(const DetectionResults &results)
{
    QString document = resultsJson(results);
    document.chop(1); // its line break
    // Each line break here is one of the layout, since appendJsonString writes those inside texts
    // as escapes; indenting therefore cannot alter a name or path. The first line follows no break
    // and gets its two spaces below.
    document.replace(u'\n', QLatin1StringView("\n  "));
    return QLatin1StringView("  ") + document;
}

void saveResultsText(const QByteArray &bytes, const QString &path)
{
    // Results and classes.txt both go through here, with the bytes already encoded by the caller.
    writeFileAtomically(path, bytes, QStringLiteral("結果"));
}
