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

// Everything the detection JSON tells: the model's task, the records with
// their numbers as printed (one entry a record), a classifier's classes,
// most likely first, with their id and confidence as printed (the box left
// empty), and the model's class names by id from the member "names" (an
// object of ids 0 to largestClassId, written as integers, and texts), empty
// where it is absent.
struct DetectionDocument
{
    DetectionTask task = DetectionTask::Detect;
    QList<TDetectionResult> records;
    QList<PrintedNumbers> printed;
    QList<ClassResult> classes;
    QList<PrintedNumbers> printedClasses;
    QMap<int, QString> classNames;
};

// The same parse, kept whole. A document that names no "task" is a detection
// model's. The task's own members are read in their shapes only: "polygon"
// (a segmentation's, where the mask has an outline) at least three points of
// two numbers, "keypoints" (every pose detection's) points of two or three
// numbers, "corners" (every oriented box's) four points of two numbers, and
// "classes" (a classifier's) one to five objects with "class_id",
// "class_name" and "confidence". Members of other tasks are not read.
DetectionDocument ParseDetectionDocument(const QString &text);

// The detection package's name of `task`.
QString taskName(DetectionTask task);

// The largest class id the member "names" may hold: beyond what any model
// has, small enough for a list of them.
inline constexpr int largestClassId = 99999;
