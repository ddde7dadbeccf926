#include "detection/detectiontext.h"

#include "common/oneline.h"
#include "detection/numberformat.h"

QString detectionLabel(const TDetectionResult &result, const QLocale &locale)
{
    return result.ClassName + QStringLiteral(": ") + formatPercentage(result.Confidence, 1, locale) + QLatin1Char('%');
}

QString detectionLogLine(int position, const TDetectionResult &result, const QLocale &locale)
{
    // QString::number, not the locale: integers are never grouped nor given native digits.
    return QStringLiteral("[%1] %2 (信頼度: %3%) - 座標: (%4, %5, %6, %7)")
        .arg(QString::number(position), oneLine(result.ClassName), formatPercentage(result.Confidence, 2, locale),
             QString::number(result.Rect.Left), QString::number(result.Rect.Top), QString::number(result.Rect.Right),
             QString::number(result.Rect.Bottom));
}
