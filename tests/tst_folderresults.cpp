// A folder run's results files as they grow: after every picture each file
// holds what writing it whole would, a full disk leaves both as they were,
// and each picture's results read back from results.json as they were
// written.

#include "common/failure.h"
#include "detection/folderresults.h"
#include "detection/parsedetectionresults.h"
#include "filesizelimit.h"
#include "fixturefolder.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QTimeZone>

namespace {

// One picture's results as the script printed them in `document`.
DetectionResults resultsOfDocument(const QString &picture, const QString &document)
{
    DetectionDocument parsed = ParseDetectionDocument(document);
    DetectionResults results;
    results.picture = picture;
    results.size = QSize(40, 30);
    results.model = QStringLiteral("/m/yolo11n.pt");
    results.threshold = 0.25;
    results.time = QDateTime(QDate(2025, 1, 2), QTime(9, 5, 3), QTimeZone(9 * 3600));
    results.records = std::move(parsed.records);
    results.printed = std::move(parsed.printed);
    results.task = parsed.task;
    results.classes = std::move(parsed.classes);
    results.printedClasses = std::move(parsed.printedClasses);
    results.classNames = std::move(parsed.classNames);
    return results;
}

// A detection model's results, `printedDetections` the list's elements.
DetectionResults resultsOf(const QString &picture, const QString &printedDetections)
{
    return resultsOfDocument(picture, u"{\"success\": true, \"detections\": ["_qs + printedDetections + u"]}"_qs);
}

// A name with a comma, quotes and a tab (escaped in the JSON, quoted in the
// CSV); numbers as the script's writer and others write them.
const QString personAndCat =
    u"{\"bbox\": [1.0, 2.0, 3.0, 4.0], \"confidence\": 0.9122999906539917, \"class_id\": 0, \"class_name\": "
    u"\"person\"}, "
    "{\"bbox\": [1e1, \"20.5\", 30, 40], \"confidence\": 1, \"class_id\": 17, \"class_name\": \"猫, \\\"ねこ\\\"\\t\"}"_qs;

const QByteArray csvAfterTwo = "file,class_id,class_name,confidence,left,top,right,bottom,points\r\n"
                               "a.jpg,0,person,0.9123,1.0,2.0,3.0,4.0,\r\n"
                               "a.jpg,17,\"猫, \"\"ねこ\"\"\t\",1,10.0,20.5,30,40,\r\n";

const QString jsonAfterTwo = u"[\n"
                             "  {\n"
                             "    \"picture\": \"/p/a.jpg\",\n"
                             "    \"width\": 40,\n"
                             "    \"height\": 30,\n"
                             "    \"model\": \"/m/yolo11n.pt\",\n"
                             "    \"threshold\": 0.25,\n"
                             "    \"time\": \"2025-01-02T09:05:03+09:00\",\n"
                             "    \"detections\": [\n"
                             "      {\"class_id\": 0, \"class_name\": \"person\", \"confidence\": 0.9123, "
                             "\"box\": [1.0, 2.0, 3.0, 4.0]},\n"
                             "      {\"class_id\": 17, \"class_name\": \"猫, \\\"ねこ\\\"\\t\", \"confidence\": 1, "
                             "\"box\": [10.0, 20.5, 30, 40]}\n"
                             "    ]\n"
                             "  },\n"
                             "  {\n"
                             "    \"picture\": \"/p/b.png\",\n"
                             "    \"width\": 40,\n"
                             "    \"height\": 30,\n"
                             "    \"model\": \"/m/yolo11n.pt\",\n"
                             "    \"threshold\": 0.25,\n"
                             "    \"time\": \"2025-01-02T09:05:03+09:00\",\n"
                             "    \"detections\": []\n"
                             "  }\n"
                             "]\n"_qs;

} // namespace

class TestFolderResults : public QObject
{
    Q_OBJECT

private slots:
    // Whole after every picture: what a rewrite of the whole would hold, a
    // valid document listing exactly the pictures added.
    void wholeAfterEveryPicture()
    {
        const FixtureFolder folder;
        const QString csv = folder.filePath(QStringLiteral("results.csv"));
        const QString json = folder.filePath(QStringLiteral("results.json"));
        folder.write(QStringLiteral("results.json"), "what an earlier run left");
        FolderResultsFiles files(folder.path());
        QCOMPARE(fileContent(csv), QByteArray("file,class_id,class_name,confidence,left,top,right,bottom,points\r\n"));
        QCOMPARE(fileContent(json), QByteArray("[]\n"));

        files.add(resultsOf(QStringLiteral("/p/a.jpg"), personAndCat));
        QJsonParseError error{};
        QCOMPARE(QJsonDocument::fromJson(fileContent(json), &error).array().size(), 1);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QVERIFY(fileContent(json).endsWith("    ]\n  }\n]\n"));

        files.add(resultsOf(QStringLiteral("/p/b.png"), QString()));
        QCOMPARE(fileContent(csv), csvAfterTwo);
        QCOMPARE(QString::fromUtf8(fileContent(json)), jsonAfterTwo);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{u"results.csv"_qs, u"results.json"_qs}));
    }

    // A write that does not fit, in either file: both hold what they held
    // before it, and the failure names the file. The next picture that fits
    // follows the last one written.
    void fullDiskLeavesBothAsTheyWere_data()
    {
        QTest::addColumn<QString>("full");
        QTest::newRow("results.csv") << QStringLiteral("results.csv");
        QTest::newRow("results.json") << QStringLiteral("results.json");
    }

    void fullDiskLeavesBothAsTheyWere()
    {
        QFETCH(QString, full);
        const FixtureFolder folder;
        const QString csv = folder.filePath(QStringLiteral("results.csv"));
        const QString json = folder.filePath(QStringLiteral("results.json"));
        FolderResultsFiles files(folder.path());
        files.add(resultsOf(QStringLiteral("/p/a.jpg"), personAndCat));
        const QByteArray csvBefore = fileContent(csv), jsonBefore = fileContent(json);

        // Many boxes: more than the room left in the file that is full.
        QStringList many;
        for (int i = 0; i < 200; ++i)
            many << uR"({"bbox": [1, 2, 3, 4], "confidence": 0.5, "class_id": 0, "class_name": "person"})"_qs;
        QString message;
        {
            const qint64 room = full == u"results.csv" ? csvBefore.size() + 100 : jsonBefore.size() + 9000;
            const FileSizeLimit limit(static_cast<rlim_t>(room));
            try {
                files.add(resultsOf(QStringLiteral("/p/b.jpg"), many.join(u',')));
            } catch (const Failure &failure) {
                message = failure.message();
            }
        }
        QCOMPARE(message, u"結果ファイル %1 を保存できません (File too large)"_qs.arg(folder.filePath(full)));
        QCOMPARE(fileContent(csv), csvBefore);
        QCOMPARE(fileContent(json), jsonBefore);

        files.add(resultsOf(QStringLiteral("/p/b.png"), QString()));
        QCOMPARE(fileContent(csv), csvAfterTwo);
        QCOMPARE(QString::fromUtf8(fileContent(json)), jsonAfterTwo);
        QCOMPARE(files.index().size(), 2);
        QVERIFY(!files.index().read(QStringLiteral("/p/b.jpg")));
    }

    // What a step to a picture reads back: its results as the run had them,
    // the numbers' text as saved; nothing for a picture not
    // listed, or once the file no longer holds the entry where it was.
    void readBackAsWritten()
    {
        const FixtureFolder folder;
        FolderResultsFiles files(folder.path());
        const DetectionResults a = resultsOf(QStringLiteral("/p/a.jpg"), personAndCat);
        files.add(a);
        files.add(resultsOf(QStringLiteral("/p/b.png"), QString()));
        const FolderResultsIndex index = files.takeIndex();

        const std::optional<DetectionResults> back = index.read(QStringLiteral("/p/a.jpg"));
        QVERIFY(back);
        QCOMPARE(folderJsonEntry(*back), folderJsonEntry(a));
        QCOMPARE(resultsCsv(*back), resultsCsv(a));
        QCOMPARE(back->records.size(), 2);
        QCOMPARE(back->records[1].ClassName, u"猫, \"ねこ\"\t"_qs);
        QCOMPARE(back->records[1].Rect, (TRect{10, 20, 30, 40})); // 20.5 to even
        QCOMPARE(back->records[0].Confidence, 0.9123);            // as saved: the shortest text of its 32-bit value
        QCOMPARE(back->size, QSize(40, 30));
        QCOMPARE(index.read(QStringLiteral("/p/b.png"))->records.size(), 0);
        QVERIFY(!index.read(QStringLiteral("/p/c.png")));

        folder.write(QStringLiteral("results.json"), "[]\n");
        QVERIFY(!index.read(QStringLiteral("/p/a.jpg")));
    }

    // A model of every kind: the entry read back brings the task, the
    // outlines, keypoints, corners or classes, so that the picture shows and
    // saves them as the run did, and the model's class names, which
    // results.json does not hold, for the labels' classes.txt.
    void readBackWithEveryTask_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QByteArray>("csvRows");
        const auto detection = [](const QString &members) {
            return uR"({"bbox": [1, 2, 30, 20], "confidence": 0.5, "class_id": 0, "class_name": "person", )"_qs
                   + members + u'}';
        };
        QTest::newRow("segment") << uR"({"success": true, "task": "segment", "detections": [)"_qs
                                        + detection(uR"("polygon": [[1.5, 2], [30, 2], [15.25, 20]])"_qs)
                                        + uR"(], "names": {"0": "person", "2": "car"}})"_qs
                                 << QByteArray("a.jpg,0,person,0.5,1,2,30,20,1.5 2.0 30.0 2.0 15.25 20.0\r\n");
        QTest::newRow("pose") << uR"({"success": true, "task": "pose", "detections": [)"_qs
                                     + detection(uR"("keypoints": [[3, 4, 0.875], [5, 6]])"_qs)
                                     + uR"(], "names": {"0": "person", "2": "car"}})"_qs
                              << QByteArray("a.jpg,0,person,0.5,1,2,30,20,3.0 4.0 0.875 5.0 6.0\r\n");
        QTest::newRow("obb") << uR"({"success": true, "task": "obb", "detections": [)"_qs
                                    + detection(uR"("corners": [[1, 2], [30, 2], [30, 20], [1, 20]])"_qs)
                                    + uR"(], "names": {"0": "person", "2": "car"}})"_qs
                             << QByteArray("a.jpg,0,person,0.5,1,2,30,20,1.0 2.0 30.0 2.0 30.0 20.0 1.0 20.0\r\n");
        QTest::newRow("classify")
            << uR"({"success": true, "task": "classify", "detections": [], "classes": [)"
               uR"({"class_id": 2, "class_name": "car", "confidence": 0.8}, )"
               uR"({"class_id": 0, "class_name": "person", "confidence": 0.125}], "names": {"0": "person", "2": "car"}})"_qs
            << QByteArray("a.jpg,2,car,0.8,,,,,\r\na.jpg,0,person,0.125,,,,,\r\n");
    }

    void readBackWithEveryTask()
    {
        QFETCH(QString, document);
        QFETCH(QByteArray, csvRows);
        const FixtureFolder folder;
        FolderResultsFiles files(folder.path());
        const DetectionResults a = resultsOfDocument(QStringLiteral("/p/a.jpg"), document);
        files.add(a);
        files.add(resultsOf(QStringLiteral("/p/b.png"), QString()));
        QCOMPARE(fileContent(folder.filePath(QStringLiteral("results.csv"))),
                 "file,class_id,class_name,confidence,left,top,right,bottom,points\r\n" + csvRows);
        const FolderResultsIndex index = files.takeIndex();

        const std::optional<DetectionResults> back = index.read(QStringLiteral("/p/a.jpg"));
        QVERIFY(back);
        QCOMPARE(folderJsonEntry(*back), folderJsonEntry(a));
        QCOMPARE(folderCsvRows(*back).toUtf8(), csvRows);
        QCOMPARE(back->task, a.task);
        QCOMPARE(back->records.size(), a.records.size());
        for (qsizetype k = 0; k < a.records.size(); ++k) {
            QCOMPARE(back->records[k].Polygon, a.records[k].Polygon);
            QCOMPARE(back->records[k].Keypoints.size(), a.records[k].Keypoints.size());
            QCOMPARE(back->records[k].Corners, a.records[k].Corners);
        }
        QCOMPARE(back->classes.size(), a.classes.size());
        QCOMPARE(classesText(back->classNames), u"person\n1\ncar\n"_qs);
    }
};

QTEST_GUILESS_MAIN(TestFolderResults)
#include "tst_folderresults.moc"
