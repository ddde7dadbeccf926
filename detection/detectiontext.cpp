/*
 * Turns detections and classifier results into text: short labels with one decimal of confidence,
 * and numbered log lines with two. resultLogLines builds a run's list, taking each record through
 * detectionLogLine, where the task decides what follows the name, and then adding the ranked
 * classes for a classifier. The locale shapes the percentages only; coordinates and counts stay
 * plain digits.
 */
#include "detection/detectiontext.h"

#include "common/oneline.h"
#include "detection/numberformat.h"

namespace {

// QString::number, not the locale: integers are never grouped nor given native digits.
QString integer(std::int32_t value)
{
    return QString::number(value);
}

// The three-argument arg fills all places in one pass, so a class name that itself contains "%3"
// is kept as it is. Chained arg calls would substitute into it.
QString nameAndConfidence(int position, const QString &name, double confidence, const QLocale &locale)
{
    return QStringLiteral("[%1] %2 (信頼度: %3%)")
        .arg(QString::number(position), name, formatPercentage(confidence, 2, locale));
}

} // namespace

QString detectionLabel(const TDetectionResult &result, const QLocale &locale)
{
    return result.ClassName + QStringLiteral(": ") + formatPercentage(result.Confidence, 1, locale) + QLatin1Char('%');
}

QString detectionLabel(const ClassResult &result, const QLocale &locale)
{
    return result.ClassName + QStringLiteral(": ") + formatPercentage(result.Confidence, 1, locale) + QLatin1Char('%');
}

QString detectionLogLine(int position, const TDetectionResult &result, const QLocale &locale)
{
    return detectionLogLine(position, result, DetectionTask::Detect, locale);
}

QString detectionLogLine(int position, const TDetectionResult &result, DetectionTask task, const QLocale &locale)
{
    QString line = nameAndConfidence(position, oneLine(result.ClassName), result.Confidence, locale);
    // Without exactly four corners the line falls back to the upright Rect. Corners are still
    // doubles here, so they are rounded as Rect was: 10.5 gives 10, 11.5 gives 12.
    if (task == DetectionTask::Obb && result.Corners.size() == 4) {
        QStringList corners;
        for (const QPointF &corner : result.Corners)
            corners << integer(roundCoordinate(corner.x())) << integer(roundCoordinate(corner.y()));
        return line + QStringLiteral(" - 回転枠: (%1)").arg(corners.join(QStringLiteral(", ")));
    }
    const TRect &rect = result.Rect;
    line += QStringLiteral(" - 座標: (%1, %2, %3, %4)")
                .arg(integer(rect.Left), integer(rect.Top), integer(rect.Right), integer(rect.Bottom));
    if (task == DetectionTask::Segment)
        line += QStringLiteral(" - 輪郭: %1 点").arg(result.Polygon.size());
    else if (task == DetectionTask::Pose)
        line += QStringLiteral(" - 関節: %1 点").arg(result.Keypoints.size());
    return line;
}

QList<ResultLogLine> resultLogLines(DetectionTask task, const QList<TDetectionResult> &records,
                                    const QList<ClassResult> &classes, const QLocale &locale)
{
    QList<ResultLogLine> lines;
    // The extra one is for the classifier's heading: no records and 5 classes make 6 lines.
    lines.reserve(records.size() + classes.size() + 1);
    for (qsizetype k = 0; k < records.size(); ++k)
        lines.append({detectionLogLine(int(k + 1), records.at(k), task, locale)});
    if (task == DetectionTask::Classify) {
        lines.append({QStringLiteral("分類結果: 上位 %1 クラス").arg(classes.size()), false});
        // Numbering starts again at 1, apart from the records' positions.
        for (qsizetype k = 0; k < classes.size(); ++k) {
            const ClassResult &result = classes.at(k);
            lines.append({nameAndConfidence(int(k + 1), oneLine(result.ClassName), result.Confidence, locale)});
        }
    }
    return lines;
}
