// The results as they are saved and copied: each format written from records
// parsed as the script printed them, read back and compared; a failure names
// the file and leaves nothing behind.

#include "common/failure.h"
#include "detection/jsonreader.h"
#include "detection/parsedetectionresults.h"
#include "detection/resultexport.h"
#include "fixturefolder.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimeZone>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

// What the script printed: a box along the picture's right and bottom edges,
// a class name with a comma and quotes, one in Japanese, numbers in the forms
// Python's json module and other writers use: the package's 32-bit values as
// json writes them in 64 bits ("0.9122999906539917"), an exponent, integers.
const QString printedDocument = uR"({
  "success": true,
  "detections": [
    {"bbox": [135.00001525878906, 400.0, 1100.0, 2600.0], "confidence": 0.9122999906539917, "class_id": 0, "class_name": "person"},
    {"bbox": [3601.0, 2700.0, 4000.0, 3000.0], "confidence": 0.5, "class_id": 2, "class_name": "car, \"fast\""},
    {"bbox": [1e1, 20.5, 30, 40], "confidence": 1, "class_id": 17, "class_name": "猫 ねこ"}
  ],
  "count": 3
}
)"_qs;

// `results` with what the script printed in `text`.
void parsedInto(DetectionResults &results, const QString &text)
{
    // Replaces what comes from the script and keeps the picture, size, model, threshold and time
    // that `results` already had. The class names of the parsed document are not taken over;
    // classNamesBesideTheLabels moves them itself.
    DetectionDocument document = ParseDetectionDocument(text);
    results.records = std::move(document.records);
    results.printed = std::move(document.printed);
    results.task = document.task;
    results.classes = std::move(document.classes);
    results.printedClasses = std::move(document.printedClasses);
}

// The records most tests start from. Each call parses the document afresh, so a test may change
// its copy without touching another's.
DetectionResults results()
{
    // The members are given by position; the empty ones are filled by parsedInto below. The fixed
    // offset of nine hours makes the written time the same in whatever time zone the test runs.
    DetectionResults results{u"/home/ユーザー/写真/cat 1.jpg"_qs,
                             QSize(4000, 3000),
                             QStringLiteral("/opt/orvisk/yolo11n.pt"),
                             0.25,
                             QDateTime(QDate(2025, 1, 2), QTime(9, 5, 3), QTimeZone(9 * 3600)),
                             {},
                             {},
                             DetectionTask::Detect,
                             {},
                             {}};
    parsedInto(results, printedDocument);
    return results;
}

// The 64-bit forms shrink to the shortest text of the 32-bit value: 0.9122999906539917 becomes
// 0.9123 and 135.00001525878906 becomes 135.00002. The exponent 1e1 is written 10.0, while the
// integers 30 and 1 stay integers. There is no "task" line for plain detection; eachTask shows it
// for the others.
const QString expectedJson = uR"({
  "picture": "/home/ユーザー/写真/cat 1.jpg",
  "width": 4000,
  "height": 3000,
  "model": "/opt/orvisk/yolo11n.pt",
  "threshold": 0.25,
  "time": "2025-01-02T09:05:03+09:00",
  "detections": [
    {"class_id": 0, "class_name": "person", "confidence": 0.9123, "box": [135.00002, 400.0, 1100.0, 2600.0]},
    {"class_id": 2, "class_name": "car, \"fast\"", "confidence": 0.5, "box": [3601.0, 2700.0, 4000.0, 3000.0]},
    {"class_id": 17, "class_name": "猫 ねこ", "confidence": 1, "box": [10.0, 20.5, 30, 40]}
  ]
}
)"_qs;

// Lines end in CR LF, and only the name with a comma and quotes is quoted, its own quotes doubled.
// The comma at the end of each row leaves the points column empty, since plain boxes have none.
const QString expectedCsv = u"class_id,class_name,confidence,left,top,right,bottom,points\r\n"
                            "0,person,0.9123,135.00002,400.0,1100.0,2600.0,\r\n"
                            "2,\"car, \"\"fast\"\"\",0.5,3601.0,2700.0,4000.0,3000.0,\r\n"
                            "17,猫 ねこ,1,10.0,20.5,30,40,\r\n"_qs;

const QString expectedLabels = u"0 0.154375 0.500000 0.241250 0.733333 0.912300\n"
                               "2 0.950125 0.950000 0.099750 0.100000 0.500000\n"
                               "17 0.005000 0.010083 0.005000 0.006500 1.000000\n"_qs;

// Hidden and system entries count too, so a temporary file left behind under a dotted name would
// show. The list comes sorted by name, which eachTask relies on.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Saves and gives the message of the failure, or an empty string where saving went well, so
// comparing with QString() checks for success. Exceptions of other types pass through and fail the
// test.
QString failureOf(const DetectionResults &results, const QString &path)
{
    try {
        saveResults(results, path);
    } catch (const Failure &failure) {
        return failure.message();
    }
    return QString();
}

QChar next(const QString &text, qsizetype i)
{
    // Past the end this is a null character, which equals neither a quote nor a line feed, so
    // csvRows can look ahead at the last character.
    return i + 1 < text.size() ? text.at(i + 1) : QChar();
}

// RFC 4180's fields: quoted ones may hold commas, doubled quotes and line breaks.
QList<QStringList> csvRows(const QString &text)
{
    QList<QStringList> rows;
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // A doubled quote stands for one and the second is skipped; a single one closes the
            // field. In "car, ""fast""" the last three quotes are read as one quote of the name
            // and then the end of the field.
            if (c == u'"' && next(text, i) == u'"')
                field += text.at(++i);
            else if (c == u'"')
                quoted = false;
            else
                field += c;
        } else if (c == u'"') {
            // The opening quote is not part of the field. From here commas and line breaks are
            // plain text until the closing quote.
            quoted = true;
        } else if (c == u',') {
            // Takes the finished field and leaves an empty one to collect the next.
            fields << std::exchange(field, QString());
        } else if (c == u'\r' && next(text, i) == u'\n') {
            // Steps over the line feed, then ends the field and the row together; the last field
            // of a row has no comma after it.
            ++i;
            fields << std::exchange(field, QString());
            rows << std::exchange(fields, QStringList());
        } else {
            field += c;
        }
    }
    // A row is added only at its CR LF. A last line without one would be missing here, so the row
    // counts in the tests also check how the text ends.
    return rows;
}

} // namespace

// Most tests take results(), change what they need and compare the text of a format with the one
// expected; those that save do so into a folder of their own. Slots ending in _data give the rows
// for the slot of the same name. Expected texts are written out in full, so a change of a format
// has to be made here too.
class TestResultExport : public QObject
{
    Q_OBJECT

private slots:
    // The file's bytes are the format's text in UTF-8, whatever the case of
    // the extension.
    void savedByExtension_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("content");
        QTest::newRow("json") << u"猫 1_detected.json"_qs << expectedJson;
        // The extension is compared without regard to case, while the file keeps the name as
        // given.
        QTest::newRow("JSON") << u"result.JSON"_qs << expectedJson;
        QTest::newRow("csv") << u"result.csv"_qs << expectedCsv;
        QTest::newRow("YOLO labels") << u"result.txt"_qs << expectedLabels;
    }

    void savedByExtension()
    {
        QFETCH(QString, name);
        QFETCH(QString, content);
        FixtureFolder folder;
        const QString path = folder.filePath(name);
        saveResults(results(), path);
        // Compared as text first, where a difference is easy to read, then as bytes, since
        // decoding would hide a byte order mark at the start.
        QCOMPARE(QString::fromUtf8(fileContent(path)), content);
        QCOMPARE(fileContent(path), content.toUtf8());
        // The result is the folder's one entry: no temporary file stays beside it.
        QCOMPARE(entries(folder.path()), QStringList{name});
    }

    // Any JSON reader takes the file; ours finds each number as the shortest
    // text of its 32-bit value, an integer as the script printed it.
    void jsonReadBack()
    {
        const QString text = resultsJson(results());
        QJsonParseError error{};
        const QJsonObject root = QJsonDocument::fromJson(text.toUtf8(), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(root.value(u"picture").toString(), u"/home/ユーザー/写真/cat 1.jpg"_qs);
        QCOMPARE(root.value(u"width").toInt(), 4000);
        QCOMPARE(root.value(u"threshold").toDouble(), 0.25);
        // Two times are equal when they are the same instant: 09:05:03 at +09:00 is 00:05:03 in
        // UTC. This checks that the offset was written and is understood.
        QCOMPARE(QDateTime::fromString(root.value(u"time").toString(), Qt::ISODate),
                 QDateTime(QDate(2025, 1, 2), QTime(0, 5, 3), QTimeZone::utc()));
        const QJsonArray detections = root.value(u"detections").toArray();
        QCOMPARE(detections.size(), 3);
        QCOMPARE(detections.at(1).toObject().value(u"class_name").toString(), u"car, \"fast\""_qs);
        QCOMPARE(detections.at(2).toObject().value(u"class_name").toString(), u"猫 ねこ"_qs);
        // Qt compares the values, so 3601.0 equals 3601 and the spelling goes unseen. The second
        // half of the test therefore reads the numbers as text.
        QCOMPARE(detections.at(1).toObject().value(u"box").toArray(), (QJsonArray{3601, 2700, 4000, 3000}));

        const JsonDocument ours(text);
        QVERIFY(ours.isValid());
        QStringList numbers;
        // Collects five texts for each detection, the confidence and then the four coordinates, in
        // the order of the expected list below.
        for (const JsonValue detection : ours.root().member(u"detections").elements()) {
            numbers << detection.member(u"confidence").text().toString();
            for (const JsonValue coordinate : detection.member(u"box").elements())
                numbers << coordinate.text().toString();
        }
        QCOMPARE(numbers, (QStringList{"0.9123", "135.00002", "400.0", "1100.0", "2600.0", "0.5", "3601.0", "2700.0",
                                       "4000.0", "3000.0", "1", "10.0", "20.5", "30", "40"}));
    }

    void csvReadBack()
    {
        const QList<QStringList> rows = csvRows(resultsCsv(results()));
        // The header and three records; the comma and quotes in the car's name must not split its
        // row.
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows.at(0),
                 (QStringList{"class_id", "class_name", "confidence", "left", "top", "right", "bottom", "points"}));
        // The empty text at the end is the points column, there even when a record has no points.
        QCOMPARE(rows.at(2), (QStringList{"2", "car, \"fast\"", "0.5", "3601.0", "2700.0", "4000.0", "3000.0", ""}));
        QCOMPARE(rows.at(3).at(1), u"猫 ねこ"_qs);
    }

    // The table pasted into a spreadsheet: the CSV's columns, named in the
    // first line.
    void copiedAsTable()
    {
        // Tabs part the columns and a bare line feed ends each line. Unlike in the CSV, the name
        // with a comma and quotes is not quoted.
        QCOMPARE(resultsTable(results()), u"class_id\tclass_name\tconfidence\tleft\ttop\tright\tbottom\tpoints\n"
                                          "0\tperson\t0.9123\t135.00002\t400.0\t1100.0\t2600.0\t\n"
                                          "2\tcar, \"fast\"\t0.5\t3601.0\t2700.0\t4000.0\t3000.0\t\n"
                                          "17\t猫 ねこ\t1\t10.0\t20.5\t30\t40\t\n"_qs);
    }

    // What no script of ours prints but the parser accepts: a line break, a
    // tab and a lone surrogate in a name, a box given right to left, numbers
    // as strings and truth values.
    void unusualRecordsStayReadable()
    {
        DetectionResults unusual = results();
        // An offset west of Greenwich that is not a whole number of hours: -(3 * 3600 + 30 * 60)
        // is -12600 seconds, to be written -03:30 with sign and minutes right.
        unusual.time = QDateTime(QDate(2025, 7, 1), QTime(23, 0, 0), QTimeZone(-(3 * 3600 + 30 * 60)));
        parsedInto(unusual, uR"({"success": true, "detections": [{"bbox": ["40", 30.5, 0, true], "confidence": "0.25",
                "class_id": "7", "class_name": "a\tb\nc\ud800"}]})"_qs);
        const QString json = resultsJson(unusual);
        QVERIFY2(json.contains(uR"("time": "2025-07-01T23:00:00-03:30")"_qs), qPrintable(json));
        // Strings and truth values come out as plain numbers: "40" as 40, true as 1. The box keeps
        // the order it was given in. The lone surrogate is written as an escape, because UTF-8 has
        // no form for it.
        QVERIFY2(
            json.contains(
                uR"({"class_id": 7, "class_name": "a\tb\nc\ud800", "confidence": 0.25, "box": [40, 30.5, 0, 1]})"_qs),
            qPrintable(json));
        QCOMPARE(QJsonDocument::fromJson(json.toUtf8()).object().value(u"detections").toArray().size(), 1);
        const QChar lone(0xd800);
        // The CSV keeps the tab and the line break, as its quoting allows. The comparison is made
        // on the QString, which can hold a lone surrogate where encoded bytes could not.
        QCOMPARE(csvRows(resultsCsv(unusual)).at(1).at(1), u"a\tb\nc"_qs + lone);
        // In the table a tab or a line break would start a new cell or row, so each becomes a
        // blank. The section from 1 on skips the header line.
        QCOMPARE(resultsTable(unusual).section(u'\n', 1), u"7\ta b c"_qs + lone + u"\t0.25\t40\t30.5\t0\t1\t\n"_qs);
        // The label takes the box's edges in either order, so sizes stay positive: from 40 to 0
        // the centre is 20 / 4000 = 0.005 and the width 40 / 4000 = 0.01; from 30.5 to 1 the
        // height is 29.5 / 3000 = 0.009833.
        QCOMPARE(resultsYoloLabels(unusual), u"7 0.005000 0.005250 0.010000 0.009833 0.250000\n"_qs);
    }

    void nothingDetected()
    {
        DetectionResults none = results();
        // The records and their printed counterparts come from one parse and are emptied together,
        // so that neither describes detections the other lacks.
        none.records.clear();
        none.printed.clear();
        QVERIFY(resultsJson(none).endsWith(u"\"detections\": []\n}\n"));
        QCOMPARE(QJsonDocument::fromJson(resultsJson(none).toUtf8()).object().value(u"detections").toArray(),
                 QJsonArray());
        // Both the CSV and the table keep their header when there are no rows; the labels, which
        // have none, are empty.
        QCOMPARE(resultsCsv(none), u"class_id,class_name,confidence,left,top,right,bottom,points\r\n"_qs);
        QCOMPARE(resultsYoloLabels(none), QString());
        QCOMPARE(resultsTable(none), u"class_id\tclass_name\tconfidence\tleft\ttop\tright\tbottom\tpoints\n"_qs);
    }

    // YOLO labels come with the model's class names in classes.txt beside
    // them, line k naming class k; one that lists the same names is left as
    // it is; one of other names is never overwritten: a message, and neither
    // file written.
    void classNamesBesideTheLabels_data()
    {
        QTest::addColumn<QString>("names");      // the script's member "names"; empty: none told
        QTest::addColumn<QByteArray>("there");   // classes.txt before; null: none
        QTest::addColumn<QByteArray>("classes"); // classes.txt after; null: none
        QTest::addColumn<bool>("refused");
        const QString script = uR"({"0": "person", "2": "car", "17": "猫 ねこ"})"_qs;
        // The script names only 0, 2 and 17. Since a line's place is its class, the gaps must be
        // filled, and each gap holds its own number: 1, then 3 to 16.
        QByteArray ids;
        for (int id = 3; id < 17; ++id)
            ids += QByteArray::number(id) + '\n';
        const QByteArray written = "person\n1\ncar\n" + ids + "猫 ねこ\n";
        QTest::newRow("none there") << script << QByteArray() << written << false;
        QTest::newRow("the same there") << script << written << written << false;
        // Chopping two bytes removes the last CR LF. The names still count as the same, and the
        // file must keep these very bytes instead of being written anew.
        const QByteArray windows = QByteArray(written).replace("\n", "\r\n").chopped(2);
        QTest::newRow("the same, in CR LF and without the last line break") << script << windows << windows << false;
        QTest::newRow("another model's") << script << QByteArray("cat\ndog\n") << QByteArray("cat\ndog\n") << true;
        // A list that begins with all the right names but goes on is another list, and is refused.
        QTest::newRow("one name more") << script << written + "truck\n" << written + "truck\n" << true;
        // QByteArray("") is empty but not null: the file exists and names nothing. It is refused
        // like any other differing list and not filled in.
        QTest::newRow("an empty one") << script << QByteArray("") << QByteArray("") << true;
        // Written as it is, the name would take two lines and move every class after it; the break
        // becomes a blank.
        QTest::newRow("a name with a line break")
            << uR"({"0": "traffic\nlight"})"_qs << QByteArray() << QByteArray("traffic light\n") << false;
        // Without names there is nothing to write beside the labels, and the labels are saved
        // alone.
        QTest::newRow("no names told") << QString() << QByteArray() << QByteArray() << false;
    }

    void classNamesBesideTheLabels()
    {
        QFETCH(QString, names);
        QFETCH(QByteArray, there);
        QFETCH(QByteArray, classes);
        QFETCH(bool, refused);
        DetectionResults told = results();
        QString document = printedDocument;
        // Puts the member after the count, inside the document's outer braces, so the names take
        // the same way through the parser as the script's own.
        if (!names.isEmpty())
            document.replace(u"\"count\": 3"_qs, u"\"count\": 3, \"names\": "_qs + names);
        DetectionDocument parsed = ParseDetectionDocument(document);
        told.records = std::move(parsed.records);
        told.printed = std::move(parsed.printed);
        // Moved here because parsedInto leaves the class names out.
        told.classNames = std::move(parsed.classNames);
        FixtureFolder folder;
        const QString classesPath = folder.filePath(QStringLiteral("classes.txt"));
        // Null and empty differ: only a null value means that no file is made first.
        if (!there.isNull())
            folder.write(QStringLiteral("classes.txt"), there);
        const QString labels = folder.filePath(QStringLiteral("cat 1_detected.txt"));

        const QString failure = failureOf(told, labels);
        // The message names classes.txt, the file in the way, and not the labels file that was
        // asked for.
        QCOMPARE(
            failure,
            refused
                ? u"%1 にはこのモデルと異なるクラス名の一覧があります。上書きせず、ラベルも保存しませんでした"_qs.arg(
                    classesPath)
                : QString());
        // A refusal must come before the labels are written, or they would stand beside a list
        // that numbers other classes.
        QCOMPARE(QFileInfo::exists(labels), !refused);
        if (!refused)
            QCOMPARE(fileContent(labels), expectedLabels.toUtf8());
        QCOMPARE(QFileInfo::exists(classesPath), !classes.isNull());
        if (!classes.isNull())
            QCOMPARE(fileContent(classesPath), classes);
    }

    // Each failure is one message naming the file; the folder is left as it
    // was, an older file untouched.
    void failureNamesTheFileAndLeavesNothing_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("reason");
        // /sys takes no new file from anyone, root included.
        QTest::newRow("folder nobody may write") << "/sys" << QString::fromLocal8Bit(std::strerror(EACCES));
        // The reasons come from strerror, so the expected message follows the system's own wording
        // instead of fixed English.
        QTest::newRow("read-only folder") << "read-only" << QString::fromLocal8Bit(std::strerror(EACCES));
        // The path goes on below a plain file, notes.txt/result.json, which the system answers
        // with ENOTDIR.
        QTest::newRow("folder that is a file") << "notes.txt" << QString::fromLocal8Bit(std::strerror(ENOTDIR));
    }

    void failureNamesTheFileAndLeavesNothing()
    {
        QFETCH(QString, place);
        QFETCH(QString, reason);
        FixtureFolder folder;
        QString path;
        if (place == u"/sys") {
            if (!QFileInfo(place).isDir())
                QSKIP("no /sys here");
            path = QStringLiteral("/sys/orvisk-result.json");
        } else if (place == u"read-only") {
            // Permission bits do not hold root back, so the save would succeed and the row would
            // prove nothing.
            if (geteuid() == 0)
                QSKIP("root writes into a read-only folder; the row of /sys stands for it");
            QVERIFY(QDir(folder.path()).mkdir(place));
            // The older file has to be written before the folder loses its write permission. Its
            // own permissions are not changed, so what refuses the save is the folder.
            const QString older = folder.write(place + QStringLiteral("/result.json"), "older");
            QVERIFY(QFile::setPermissions(folder.filePath(place), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            path = older;
        } else {
            folder.write(place, "notes");
            path = folder.filePath(place + QStringLiteral("/result.json"));
        }
        // Taken before the attempt, since /sys has entries of its own. For notes.txt, which is no
        // folder, both lists are empty.
        const QStringList before = entries(QFileInfo(path).path());
        QCOMPARE(failureOf(results(), path), u"結果ファイル %1 を保存できません (%2)"_qs.arg(path, reason));
        QCOMPARE(entries(QFileInfo(path).path()), before);
        if (place == u"read-only")
            QCOMPARE(fileContent(path), QByteArray("older"));
    }

    void unknownExtensionRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("xml") << "result.xml" << u"結果のファイル拡張子 (.xml) が不明です"_qs;
        // With no extension the brackets hold the dot alone.
        QTest::newRow("no extension") << "result" << u"結果のファイル拡張子 (.) が不明です"_qs;
    }

    void unknownExtensionRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        FixtureFolder folder;
        QCOMPARE(failureOf(results(), folder.filePath(name)), message);
        // The extension is refused before anything is created in the folder.
        QCOMPARE(entries(folder.path()), QStringList());
    }

    // What each task adds, in every format: the outline, keypoints or
    // corners in the JSON and in the CSV's points, YOLO's training label of
    // the task; a classifier's classes as rows without a box, and no labels.
    void eachTask_data()
    {
        QTest::addColumn<QString>("printed");
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("csv");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("labels");

        // The opening lines shared by the tasks, with %1 for the task's name. They match
        // expectedJson up to the time; the "task" line after it is what plain detection lacks.
        const QString head = u"{\n"
                             "  \"picture\": \"/home/ユーザー/写真/cat 1.jpg\",\n"
                             "  \"width\": 4000,\n"
                             "  \"height\": 3000,\n"
                             "  \"model\": \"/opt/orvisk/yolo11n.pt\",\n"
                             "  \"threshold\": 0.25,\n"
                             "  \"time\": \"2025-01-02T09:05:03+09:00\",\n"
                             "  \"task\": \"%1\",\n"_qs;
        const QString header = u"class_id,class_name,confidence,left,top,right,bottom,points\r\n"_qs;
        const QString person =
            u"{\"bbox\": [100.0, 200.0, 300.0, 400.0], \"confidence\": 0.875, \"class_id\": 0, \"class_name\": \"person\", "_qs;
        const QString personJson =
            u"    {\"class_id\": 0, \"class_name\": \"person\", \"confidence\": 0.875, \"box\": [100.0, 200.0, 300.0, 400.0], "_qs;
        // Ends with a comma, so that a row's points can follow directly as the last column.
        const QString personCsv = u"0,person,0.875,100.0,200.0,300.0,400.0,"_qs;
        const QString tableHeader = u"class_id\tclass_name\tconfidence\tleft\ttop\tright\tbottom\tpoints\n"_qs;
        const QString personTable = tableHeader + u"0\tperson\t0.875\t100.0\t200.0\t300.0\t400.0\t"_qs;
        // Giving arg() its texts in one call fills the places in a single pass, so a percent sign
        // in an inserted text would not be taken for a place.
        const auto document = [](const QString &task, const QString &detections, const QString &rest = {}) {
            return u"{\"success\": true, \"detections\": [%1], \"count\": 1, \"task\": \"%2\"%3}"_qs.arg(detections,
                                                                                                         task, rest);
        };

        // The second detection has no polygon: its JSON leaves the member out and its CSV points
        // stay empty. In the first one's label 300.5 / 4000 gives 0.075125 and 400 / 3000 gives
        // 0.133333.
        QTest::newRow("segment") << document(
            u"segment"_qs,
            person
                + u"\"polygon\": [[100.0, 400.0], [200.0, 200.0], [300.5, 400.0]]},\n"
                  "                        {\"bbox\": [0.0, 0.0, 4.0, 3.0], \"confidence\": 0.5, \"class_id\": 1, \"class_name\": \"dot\"}"_qs)
                                 << head.arg(u"segment"_qs) + u"  \"detections\": [\n"_qs + personJson
                                        + u"\"polygon\": [[100.0, 400.0], [200.0, 200.0], [300.5, 400.0]]},\n"
                                          "    {\"class_id\": 1, \"class_name\": \"dot\", \"confidence\": 0.5, "
                                          "\"box\": [0.0, 0.0, 4.0, 3.0]}\n"
                                          "  ]\n"
                                          "}\n"_qs
                                 << header + personCsv
                                        + u"100.0 400.0 200.0 200.0 300.5 400.0\r\n1,dot,0.5,0.0,0.0,4.0,3.0,\r\n"_qs
                                 << personTable
                                        + u"100.0 400.0 200.0 200.0 300.5 400.0\n1\tdot\t0.5\t0.0\t0.0\t4.0\t3.0\t\n"_qs
                                 // An outline by its points; a mask without one by its box's corners.
                                 << u"0 0.025000 0.133333 0.050000 0.066667 0.075125 0.133333 0.875000\n"
                                    "1 0.000000 0.000000 0.001000 0.000000 0.001000 0.001000 0.000000 0.001000 "
                                    "0.500000\n"_qs;
        // The label has the box first, then the keypoints, then the confidence. The point of
        // visibility 0.25 is zeroed there alone; JSON, CSV and table keep its 10.0 20.0 0.25. The
        // point without visibility gets no flag: 30 / 4000 = 0.0075 and 60 / 3000 = 0.02.
        QTest::newRow("pose")
            << document(u"pose"_qs,
                        person + u"\"keypoints\": [[150.0, 250.0, 0.9], [10.0, 20.0, 0.25], [30.0, 60.0]]}"_qs)
            << head.arg(u"pose"_qs) + u"  \"detections\": [\n"_qs + personJson
                   + u"\"keypoints\": [[150.0, 250.0, 0.9], [10.0, 20.0, 0.25], [30.0, 60.0]]}\n"
                     "  ]\n"
                     "}\n"_qs
            << header + personCsv + u"150.0 250.0 0.9 10.0 20.0 0.25 30.0 60.0\r\n"_qs
            << personTable + u"150.0 250.0 0.9 10.0 20.0 0.25 30.0 60.0\n"_qs
            // Visible, unlabelled at the origin, and one of a model without visibility.
            << u"0 0.050000 0.100000 0.050000 0.066667 0.037500 0.083333 2 0.000000 0.000000 0 0.007500 0.020000 "
               "0.875000\n"_qs;
        // The label holds the four corners in the order given and no box: 200 / 4000 = 0.05 and
        // 100 / 3000 = 0.033333 for the first. The other formats keep both the box and the
        // corners.
        QTest::newRow("obb")
            << document(u"obb"_qs,
                        person + u"\"corners\": [[200.0, 100.0], [300.0, 200.0], [200.0, 300.0], [100.0, 200.0]]}"_qs)
            << head.arg(u"obb"_qs) + u"  \"detections\": [\n"_qs + personJson
                   + u"\"corners\": [[200.0, 100.0], [300.0, 200.0], [200.0, 300.0], [100.0, 200.0]]}\n"
                     "  ]\n"
                     "}\n"_qs
            << header + personCsv + u"200.0 100.0 300.0 200.0 200.0 300.0 100.0 200.0\r\n"_qs
            << personTable + u"200.0 100.0 300.0 200.0 200.0 300.0 100.0 200.0\n"_qs
            << u"0 0.050000 0.033333 0.075000 0.066667 0.050000 0.100000 0.025000 0.066667 0.875000\n"_qs;
        // The numbers of the points as the others: the shortest text of
        // their 32-bit value, laid out as Python writes a float; one beyond
        // a 32-bit float's range as it was read.
        QTest::newRow("segment, numbers of every form")
            << document(
                   u"segment"_qs,
                   person
                       + u"\"polygon\": [[1e-05, 0.0001], [1e+16, -0.0], [1234567890123456.0, 2.5e-3], [1e39, 0.1]]}"_qs)
            << head.arg(u"segment"_qs) + u"  \"detections\": [\n"_qs + personJson
                   + u"\"polygon\": [[1e-05, 0.0001], [1e+16, -0.0], [1234568000000000.0, 0.0025], [1e+39, 0.1]]}\n"
                     "  ]\n"
                     "}\n"_qs
            << header + personCsv + u"1e-05 0.0001 1e+16 -0.0 1234568000000000.0 0.0025 1e+39 0.1\r\n"_qs
            << personTable + u"1e-05 0.0001 1e+16 -0.0 1234568000000000.0 0.0025 1e+39 0.1\n"_qs
            << u"0 0.000000 0.000000 2500000000000.000000 0.000000 308641972530.864014 0.000001 "
               "249999999999999973711671196085387264.000000 0.000033 0.875000\n"_qs;
        // Classes stand in a member of their own with "detections" empty. In the CSV five commas
        // after the confidence leave the four edges and the points empty. The last column is here
        // the message of the refusal, not a label text.
        QTest::newRow("classify")
            << u"{\"success\": true, \"detections\": [], \"count\": 0, \"task\": \"classify\", \"classes\": [\n"
               "                   {\"class_id\": 281, \"class_name\": \"tabby\", \"confidence\": 0.800000011920929},\n"
               "                   {\"class_id\": 282, \"class_name\": \"tiger, cat\", \"confidence\": 0.125}]}"_qs
            << head.arg(u"classify"_qs)
                   + u"  \"detections\": [],\n"
                     "  \"classes\": [\n"
                     "    {\"class_id\": 281, \"class_name\": \"tabby\", \"confidence\": 0.8},\n"
                     "    {\"class_id\": 282, \"class_name\": \"tiger, cat\", \"confidence\": 0.125}\n"
                     "  ]\n"
                     "}\n"_qs
            << header + u"281,tabby,0.8,,,,,\r\n282,\"tiger, cat\",0.125,,,,,\r\n"_qs
            << tableHeader + u"281\ttabby\t0.8\t\t\t\t\t\n282\ttiger, cat\t0.125\t\t\t\t\t\n"_qs
            << u"分類 (classify) のモデルの結果は YOLO ラベルにできません。JSON か CSV で保存してください "
               "(ラベルのファイルは枠や輪郭のためのものです)"_qs;
    }

    void eachTask()
    {
        QFETCH(QString, printed);
        QFETCH(QString, json);
        QFETCH(QString, csv);
        QFETCH(QString, table);
        QFETCH(QString, labels);
        DetectionResults found = results();
        // Replaces the records, task and classes of the usual document; the picture and its size
        // stay, so the labels are again parts of 4000 x 3000.
        parsedInto(found, printed);
        QCOMPARE(resultsJson(found), json);
        QJsonParseError error{};
        // Parses the expected text, which the output has just been found equal to, so a slip in
        // the table cannot make broken JSON pass.
        QJsonDocument::fromJson(json.toUtf8(), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(resultsCsv(found), csv);
        QCOMPARE(resultsTable(found), table);

        // Saved: each file as its text; a classifier's labels refused, nothing written.
        FixtureFolder folder;
        saveResults(found, folder.filePath(u"found.json"_qs));
        saveResults(found, folder.filePath(u"found.csv"_qs));
        QCOMPARE(fileContent(folder.filePath(u"found.json"_qs)), json.toUtf8());
        QCOMPARE(fileContent(folder.filePath(u"found.csv"_qs)), csv.toUtf8());
        if (found.task == DetectionTask::Classify) {
            QCOMPARE(failureOf(found, folder.filePath(u"found.txt"_qs)), labels);
            // The refused save adds no entry; the two files saved before it are all there is.
            QCOMPARE(entries(folder.path()), (QStringList{u"found.csv"_qs, u"found.json"_qs}));
        } else {
            QCOMPARE(resultsYoloLabels(found), labels);
        }

        // A folder's files: the same rows after the picture's name, the same document indented.
        QStringList lines = csv.split(u"\r\n"_qs, Qt::SkipEmptyParts);
        // takeFirst() also removes the header from `lines`, so the loop below sees the records
        // alone. Splitting at CR LF is enough because no name in these rows holds a line break.
        QCOMPARE(folderCsvHeader(), u"file,"_qs + lines.takeFirst() + u"\r\n"_qs);
        QString rows;
        for (const QString &line : std::as_const(lines))
            rows += u"cat 1.jpg,"_qs + line + u"\r\n"_qs;
        QCOMPARE(folderCsvRows(found), rows);
        // The last line feed is cut off before indenting, or the entry would end in a line of two
        // blanks. Each line moves in by two, and the entry ends at its closing brace.
        QCOMPARE(folderJsonEntry(found), u"  "_qs + json.chopped(1).replace(u"\n"_qs, u"\n  "_qs));
    }

    void offeredNameAndDialogEntries()
    {
        // Only the extension is replaced; blanks and Japanese in the folder and name stay. A
        // picture without an extension gets the ending added.
        QCOMPARE(detectedResultsName(u"/home/u/写真 フォルダ/猫 1.jpeg"_qs),
                 u"/home/u/写真 フォルダ/猫 1_detected.json"_qs);
        QCOMPARE(detectedResultsName(u"/tmp/scan"_qs), u"/tmp/scan_detected.json"_qs);
        QStringList patterns;
        for (const Prompts::NameFilter &filter : savedResultsFilters())
            patterns << filter.patterns;
        // The order counts as well: JSON comes first, in line with the extension of the offered
        // name.
        QCOMPARE(patterns, (QStringList{"*.json", "*.csv", "*.txt"}));
    }
};

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestResultExport)
#include "tst_resultexport.moc"
