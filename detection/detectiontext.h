#pragma once

#include "detection/detectionresult.h"

#include <QLocale>
#include <QString>

// "person: 91.2%": the label drawn above a box.
QString detectionLabel(const TDetectionResult &result, const QLocale &locale);

// "[1] person (信頼度: 91.23%) - 座標: (10, 20, 30, 40)": the log line of the
// record at 1-based `position`, the class name on that one line (oneLine).
QString detectionLogLine(int position, const TDetectionResult &result, const QLocale &locale);
