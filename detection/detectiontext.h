#pragma once

#include "detection/detectionresult.h"

#include <QList>
#include <QLocale>
#include <QString>

// "person: 91.2%": the label drawn above a box, or a classifier's line at
// the picture's top-left.
QString detectionLabel(const TDetectionResult &result, const QLocale &locale);
QString detectionLabel(const ClassResult &result, const QLocale &locale);

// "[1] person (信頼度: 91.23%) - 座標: (10, 20, 30, 40)": the log line of the
// record at 1-based `position`, the class name on that one line (oneLine).
// A segmentation's ends with " - 輪郭: M 点" (its outline's points), a pose's
// with " - 関節: K 点" (its keypoints); an oriented box's gives its corners
// instead of the box:
// "[1] ship (信頼度: 91.23%) - 回転枠: (x1, y1, x2, y2, x3, y3, x4, y4)".
QString detectionLogLine(int position, const TDetectionResult &result, const QLocale &locale);
QString detectionLogLine(int position, const TDetectionResult &result, DetectionTask task, const QLocale &locale);

// One line of the log after the count line.
struct ResultLogLine
{
    QString text;
    // The line of a record or of a classifier's class, which points at what
    // is drawn for it; such lines are counted in order, records first.
    bool pointsAtMark = true;

    friend bool operator==(const ResultLogLine &, const ResultLogLine &) = default;
};

// The lines that follow the count line: one a record, then for a classifier
// "分類結果: 上位 N クラス" and one "[k] NAME (信頼度: P%)" a class.
QList<ResultLogLine> resultLogLines(DetectionTask task, const QList<TDetectionResult> &records,
                                    const QList<ClassResult> &classes, const QLocale &locale);
