// Cost of taking a run's 300 detections away: each format's text, and the
// JSON written to a file through its temporary file. Medians over 201 calls.
// Prints figures; asserts nothing.
#include "benchsupport.h"
#include "detection/parsedetectionresults.h"
#include "detection/resultexport.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// The middle figure is the share of the goal used up: 2.5 ms against a goal of 10 prints 0.25, and
// anything above 1.00 has missed it. The goal must not be zero.
void report(const char *figure, double milliseconds, double goal)
{
    std::printf("%s: %.3f ms, %.2f of the %.0f ms goal\n", figure, milliseconds, milliseconds / goal, goal);
}

// What the script prints for 300 detections: Python's shortest floats.
QString printedDocument()
{
    // Both class_id and class_name are picked by i % 5, so they agree within a record and each of
    // the five kinds appears 60 times.
    const QStringList kinds{QStringLiteral("person"), QStringLiteral("car"), QStringLiteral("traffic light"),
                            QStringLiteral("猫"), QStringLiteral("handbag")};
    QString text = QStringLiteral("{\n  \"success\": true,\n  \"detections\": [\n");
    for (int i = 0; i < 300; ++i) {
        const double left = 13.0 * i + 0.123456789, top = 9.0 * i + 0.987654321;
        // Seventeen significant digits let a double survive being written and parsed again. The
        // confidence climbs from 0.25 to about 0.9975 at i = 299, so it stays below 1. The last
        // record gets no comma, as JSON allows none before the closing bracket.
        text += QStringLiteral("    {\"bbox\": [%1, %2, %3, %4], \"confidence\": %5, \"class_id\": %6, "
                               "\"class_name\": \"%7\"}%8\n")
                    .arg(left, 0, 'g', 17)
                    .arg(top, 0, 'g', 17)
                    .arg(left + 150.5, 0, 'g', 17)
                    .arg(top + 140.25, 0, 'g', 17)
                    .arg(0.25 + i * 0.0024999999, 0, 'g', 17)
                    .arg(i % 5)
                    .arg(kinds.at(i % 5))
                    .arg(i < 299 ? QStringLiteral(",") : QString());
    }
    // The count is written out by hand and has to change together with the loop's bound.
    return text + QStringLiteral("  ],\n  \"count\": 300\n}\n");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    DetectionResults results{QStringLiteral("/home/user/写真/street.jpg"),
                             QSize(4000, 3000),
                             QStringLiteral("/home/user/.local/share/orvisk/yolo11n.pt"),
                             0.25,
                             QDateTime::currentDateTime(),
                             {},
                             {},
                             DetectionTask::Detect,
                             {},
                             {}};
    // Parsing happens once, ahead of the timed calls, so its cost is in none of the figures.
    DetectionDocument document = ParseDetectionDocument(printedDocument());
    results.records = std::move(document.records);
    results.printed = std::move(document.printed);
    QTemporaryDir folder;
    // Summing the text sizes and printing the total uses the results, so the optimiser cannot drop
    // the work being timed.
    qsizetype sink = 0;
    std::printf("300 detections\n");
    report("JSON text", medianMilliseconds(201, [&] { sink += resultsJson(results).size(); }), 10);
    report("CSV text", medianMilliseconds(201, [&] { sink += resultsCsv(results).size(); }), 10);
    report("YOLO labels text", medianMilliseconds(201, [&] { sink += resultsYoloLabels(results).size(); }), 10);
    report("table for the clipboard", medianMilliseconds(201, [&] { sink += resultsTable(results).size(); }), 10);
    const QString json = folder.filePath(QStringLiteral("street_detected.json"));
    // The path stays the same for all calls, so after the first one the figure covers replacing an
    // existing file.
    report("saved as JSON (text, UTF-8, temporary file, rename)",
           medianMilliseconds(201, [&] { saveResults(results, json); }), 10);
    const QString csv = folder.filePath(QStringLiteral("street_detected.csv"));
    report("saved as CSV", medianMilliseconds(201, [&] { saveResults(results, csv); }), 10);
    std::printf("(%lld characters written in all)\n", static_cast<long long>(sink));
    return 0;
}
