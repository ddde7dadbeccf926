#pragma once

#include "common/prompts.h"
#include "detection/detectionresult.h"
#include "detection/parsedetectionresults.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSize>
#include <QString>

// What a run found, as it is saved and copied.
struct DetectionResults
{
    QString picture;      // the picture's absolute path
    QSize size;           // its size in pixels, as the boxes were drawn on it
    QString model;        // the weights file's absolute path
    double threshold = 0; // the confidence threshold the script was given
    QDateTime time;       // when the run started, local time
    QList<TDetectionResult> records;
    QList<PrintedNumbers> printed; // one for each record
    DetectionTask task = DetectionTask::Detect;
    QList<ClassResult> classes;           // a classifier's, most likely first
    QList<PrintedNumbers> printedClasses; // one for each class
    QMap<int, QString> classNames = {};   // the model's, by id; empty where the script did not tell them
};

// The numbers of what is saved and copied are the script's, each written
// as savedNumber() writes it (numberformat.h): the shortest text of the
// 32-bit value the model computed.

// {"picture": ..., "width": W, "height": H, "model": ..., "threshold": T,
// "time": "2025-01-02T09:05:03+09:00", "detections": [{"class_id": N,
// "class_name": S, "confidence": C, "box": [LEFT, TOP, RIGHT, BOTTOM]}]},
// the records in their order; two spaces an indent, one detection a line,
// text beyond ASCII as it is. A model of another task adds "task" after
// "time", each record its "polygon", "keypoints" or "corners" after "box"
// ([[x, y], ...], keypoints with their confidence), and a classifier
// "classes" after "detections" ([{"class_id": N, "class_name": S,
// "confidence": C}], one a line).
QString resultsJson(const DetectionResults &results);

// The names of the columns in the CSV and the copied table: class_id,
// class_name, confidence, left, top, right, bottom, points.
const QStringList &resultColumns();

// The header of resultColumns() and one row a record, then one a
// classifier's class with the box and points empty, lines ended by CR LF;
// "points" holds the numbers of a record's outline, keypoints (x, y and
// confidence) or corners separated by spaces, and is empty for a box. A
// field holding a comma, a quote or a line break is quoted, its quotes
// doubled.
QString resultsCsv(const DetectionResults &results);

// YOLO's label formats, one line a record ending in its confidence, the
// coordinates as shares of the picture's width and height and the
// confidence, each with six decimals: "class_id cx cy w h" for a box;
// "class_id x1 y1 x2 y2 ..." for a segmentation's outline (its box's corners where it has none) and an
// oriented box's four corners; "class_id cx cy w h x y v ..." for a pose,
// each keypoint visible (2) from keypointShownFrom on and unlabelled (0, at
// the origin) below it. Throws Failure for a classifier, whose results
// have no label format.
QString resultsYoloLabels(const DetectionResults &results);

// The CSV's columns separated by tabs, their names in the first line and
// one line a record (and a classifier's class), for pasting into a spreadsheet as named columns; a tab
// or line break inside a class name becomes a space.
QString resultsTable(const DetectionResults &results);

// The save dialog's entries, in order, the first preselected.
const QList<Prompts::NameFilter> &savedResultsFilters();

// "<base name>_detected.json" in the folder of `picturePath`.
QString detectedResultsName(const QString &picturePath);

// Writes `results` to `path` in the format its extension names (json, csv or
// txt, in any case), in UTF-8, through a temporary file beside it that
// replaces `path` only once it is whole. YOLO labels (txt) are written with
// the model's class names beside them, as saveClassNames writes them, first.
// Throws Failure naming the file; `path` is then as it was.
void saveResults(const DetectionResults &results, const QString &path);

// classes.txt of YOLO's tools: the model's class names, one a line in id
// order, so that line k names class k; an id the model leaves out is named
// by its number, a line break inside a name becomes a space.
QString classesText(const QMap<int, QString> &classNames);

// Writes classes.txt with `classNames` into `folder`, unless one that lists
// the same names is there already (line ends and a missing last line break
// aside); nothing for no names. Throws Failure, and writes nothing, when a
// classes.txt of other names is there or cannot be read.
void saveClassNames(const QMap<int, QString> &classNames, const QString &folder);

// A folder's results, a picture at a time: the CSV's header with the column
// "file" first, and the rows of one picture (its records and classes), each
// starting with the picture's file name (without its folder).
QString folderCsvHeader();
QString folderCsvRows(const DetectionResults &results);

// One picture's JSON document as an entry of the folder's list: indented
// two spaces more, without its last line break. The list is "[\n", the
// entries joined by ",\n", then "\n]\n".
QString folderJsonEntry(const DetectionResults &results);

// Writes `bytes` to `path` through a temporary file beside it that replaces
// `path` only once it is whole. Throws Failure naming the file; `path` is
// then as it was.
void saveResultsText(const QByteArray &bytes, const QString &path);
