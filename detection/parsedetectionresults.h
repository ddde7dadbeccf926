#pragma once

#include "detection/detectionresult.h"

#include <QList>
#include <QMap>
#include <QString>

#include <array>

// The records of the detection JSON that the script printed, in its order.
// `text` is the output capture's remaining lines, each followed by CR LF.
// Throws Failure with "YOLO検出エラー: " before the reason; nothing else changes.
QList<TDetectionResult> ParseDetectionResults(const QString &text);

// The numbers of one record as the script printed them: a JSON number's text
// as written; a value of another kind that the parser accepted (a string,
// true, false) as the shortest number text that reads back as its value.
struct PrintedNumbers
{
    QString classId;
    QString confidence;
    std::array<QString, 4> box;     // x1, y1, x2, y2
    std::array<double, 4> boxValue; // the same, unrounded

    friend bool operator==(const PrintedNumbers &, const PrintedNumbers &) = default;
};

// The same, with each record's numbers as printed in `printed`, one entry a
// record, and where `classNames` is given, the model's class names by id
// from the member "names" (an object of ids 0 to largestClassId, written as
// integers, and texts), nothing where it is absent. Both are left empty when
// the parse fails.
QList<TDetectionResult> ParseDetectionResults(const QString &text, QList<PrintedNumbers> &printed,
                                              QMap<int, QString> *classNames = nullptr);

// The largest class id the member "names" may hold: beyond what any model
// has, small enough for a list of them.
inline constexpr int largestClassId = 99999;
