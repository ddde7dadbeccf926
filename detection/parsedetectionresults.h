#pragma once

#include "detection/detectionresult.h"
#include "detection/jsonreader.h"

#include <QList>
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
// record; `printed` is left empty when the parse fails.
QList<TDetectionResult> ParseDetectionResults(const QString &text, QList<PrintedNumbers> &printed);

// One element of a list of detections: an object with the box's four numbers
// in the array member `boxName` ("bbox" as the script prints it, "box" as
// the results files write it) and "confidence", "class_id" and
// "class_name", converted as ParseDetectionResults converts them; its
// numbers as written in `printed` where given. Throws Failure, without the
// prefix.
TDetectionResult readDetection(JsonValue element, QStringView boxName, PrintedNumbers *printed);
