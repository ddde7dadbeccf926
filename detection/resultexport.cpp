#include "detection/resultexport.h"

#include "common/atomicfile.h"
#include "common/failure.h"
#include "detection/numberformat.h"
#include "picture/picture.h"

#include <QDir>
#include <QFileInfo>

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
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// The columns of the CSV for record `k`, its class name as `name`.
QString row(const DetectionResults &results, qsizetype k, const QString &name, QChar separator)
{
    const PrintedNumbers &numbers = results.printed.at(k);
    QString line = numbers.classId;
    for (const QString &field :
         {name, numbers.confidence, numbers.box[0], numbers.box[1], numbers.box[2], numbers.box[3]}) {
        line += separator;
        line += field;
    }
    return line;
}

// A share of the picture with six decimals; never "-0.000000".
QString share(double value, int whole)
{
    QString text = QString::number(value / whole, 'f', 6);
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

constexpr Extension extensions[]{
    {QLatin1StringView("json"), Format::Json},
    {QLatin1StringView("csv"), Format::Csv},
    {QLatin1StringView("txt"), Format::YoloLabels},
};

} // namespace

QString resultsJson(const DetectionResults &results)
{
    QString out;
    out.reserve(400 + results.records.size() * 160);
    out += QLatin1StringView("{\n  \"picture\": ");
    appendJsonString(out, results.picture);
    out += QStringLiteral(",\n  \"width\": %1,\n  \"height\": %2,\n  \"model\": ")
               .arg(results.size.width())
               .arg(results.size.height());
    appendJsonString(out, results.model);
    out += QLatin1StringView(",\n  \"threshold\": ");
    out += formatGeneral(results.threshold, QLocale::c());
    out += QLatin1StringView(",\n  \"time\": ");
    if (results.time.isValid())
        appendJsonString(out, isoTime(results.time));
    else
        out += QLatin1StringView("null");
    out += QLatin1StringView(",\n  \"detections\": [");
    for (qsizetype k = 0; k < results.records.size(); ++k) {
        const PrintedNumbers &numbers = results.printed.at(k);
        out += k == 0 ? QLatin1StringView("\n    {\"class_id\": ") : QLatin1StringView(",\n    {\"class_id\": ");
        out += numbers.classId;
        out += QLatin1StringView(", \"class_name\": ");
        appendJsonString(out, results.records.at(k).ClassName);
        out += QLatin1StringView(", \"confidence\": ");
        out += numbers.confidence;
        out += QLatin1StringView(", \"box\": [");
        out += numbers.box[0] + QLatin1StringView(", ") + numbers.box[1] + QLatin1StringView(", ") + numbers.box[2]
               + QLatin1StringView(", ") + numbers.box[3];
        out += QLatin1StringView("]}");
    }
    out += results.records.isEmpty() ? QLatin1StringView("]\n}\n") : QLatin1StringView("\n  ]\n}\n");
    return out;
}

QString resultsCsv(const DetectionResults &results)
{
    QString out = QStringLiteral("class_id,class_name,confidence,left,top,right,bottom\r\n");
    for (qsizetype k = 0; k < results.records.size(); ++k)
        out += row(results, k, csvField(results.records.at(k).ClassName), u',') + QLatin1StringView("\r\n");
    return out;
}

QString resultsYoloLabels(const DetectionResults &results)
{
    QString out;
    const int width = results.size.width(), height = results.size.height();
    for (qsizetype k = 0; k < results.records.size(); ++k) {
        const PrintedNumbers &numbers = results.printed.at(k);
        const auto &box = numbers.boxValue;
        out += numbers.classId + u' ' + share((box[0] + box[2]) / 2, width) + u' '
               + share((box[1] + box[3]) / 2, height) + u' ' + share(std::abs(box[2] - box[0]), width) + u' '
               + share(std::abs(box[3] - box[1]), height) + u' ' + numbers.confidence + u'\n';
    }
    return out;
}

QString resultsTable(const DetectionResults &results)
{
    QString out;
    for (qsizetype k = 0; k < results.records.size(); ++k) {
        QString name = results.records.at(k).ClassName;
        for (QChar &c : name) {
            if (c == u'\t' || c == u'\n' || c == u'\r')
                c = u' ';
        }
        out += row(results, k, name, u'\t') + u'\n';
    }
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
        text = resultsYoloLabels(results);
        break;
    }
    saveResultsText(text.toUtf8(), path);
}

QString folderCsvHeader()
{
    return QStringLiteral("file,class_id,class_name,confidence,left,top,right,bottom\r\n");
}

QString folderCsvRows(const DetectionResults &results)
{
    const QString file = csvField(QFileInfo(results.picture).fileName()) + u',';
    QString out;
    for (qsizetype k = 0; k < results.records.size(); ++k)
        out += file + row(results, k, csvField(results.records.at(k).ClassName), u',') + QLatin1StringView("\r\n");
    return out;
}

QString folderJsonEntry(const DetectionResults &results)
{
    QString document = resultsJson(results);
    document.chop(1); // its line break
    document.replace(u'\n', QLatin1StringView("\n  "));
    return QLatin1StringView("  ") + document;
}

void saveResultsText(const QByteArray &bytes, const QString &path)
{
    writeFileAtomically(path, bytes, QStringLiteral("結果"));
}
