// Speed of the JSON reader and of ParseDetectionResults on documents as the
// detection script prints them, against Python's json.loads on the same text
// in the embedded interpreter. Prints figures; asserts nothing.
#include "benchsupport.h"
#include "common/failure.h"
#include "common/prompts.h"
#include "detection/jsonreader.h"
#include "detection/parsedetectionresults.h"
#include "detectionrun/detectionrun.h"
#include "scripthost/cpython/pythonlibrary.h"
#include "scripthost/outputcapture.h"
#include "scripthost/scripthost.h"

#include <QStringList>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>

namespace {

// Python's repr of a float for the magnitudes a detection has: the shortest
// text that reads back to the same double, with ".0" when it is integral.
QString pythonFloat(double value)
{
    // Values here stay within a few thousand in size and carry at most 17 significant digits, so
    // 64 characters hold the fixed notation.
    char buffer[64];
    // Given no precision, to_chars picks the fewest digits that read back to the same double; the
    // fixed format keeps an exponent out. It writes no terminating zero, so the text's length
    // comes from result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // Fixed notation writes 1234.0 as "1234", which JSON would read as an integer; Python writes
    // "1234.0".
    if (!text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}

// What print(json.dumps(result, ensure_ascii=False, indent=2)) writes for
// `count` boxes, as the capture hands it over: lines joined with CR LF. The
// numbers are float32 values widened to double, as the model's tensors give them.
QString scriptDocument(int count)
{
    // The two Japanese names stay unescaped, as ensure_ascii=False leaves them. They also make the
    // UTF-8 size differ from the QString's length: 自動車 is 3 UTF-16 units but 9 bytes.
    static const QStringList names = {
        QStringLiteral("person"),        QStringLiteral("bicycle"), QStringLiteral("car"),
        QStringLiteral("motorcycle"),    QStringLiteral("bus"),     QStringLiteral("truck"),
        QStringLiteral("traffic light"), QStringLiteral("dog"),     QStringLiteral("人"),
        QStringLiteral("自動車"),
    };
    // A fixed seed gives the same document on each run with the same standard library, so figures
    // can be compared between runs.
    std::mt19937 random(20240607);
    // Drawing floats matters for the length of the text: 0.1f widened to double prints as
    // 0.10000000149011612, not 0.1, and such long numbers are what the reader has to get through.
    std::uniform_real_distribution<float> coordinate(0.0f, 4000.0f);
    std::uniform_real_distribution<float> confidence(0.25f, 1.0f);
    // Both bounds are included, so the last one is size - 1: with ten names the index runs from 0
    // to 9.
    std::uniform_int_distribution<int> classIndex(0, int(names.size()) - 1);

    QStringList lines = {QStringLiteral("{"), QStringLiteral("  \"success\": true,")};
    if (count == 0) {
        lines << QStringLiteral("  \"detections\": [],");
    } else {
        lines << QStringLiteral("  \"detections\": [");
        // Each box adds 11 lines, and 6 more frame the list, so 100 boxes make 1106 lines. The
        // order of the random draws (class, four coordinates, confidence) settles the text;
        // changing it changes the document though not its shape.
        for (int i = 0; i < count; ++i) {
            const int id = classIndex(random);
            lines << QStringLiteral("    {") << QStringLiteral("      \"bbox\": [");
            for (int j = 0; j < 4; ++j)
                lines << QStringLiteral("        ") + pythonFloat(double(coordinate(random)))
                             + (j < 3 ? QStringLiteral(",") : QString());
            // The + binds tighter than <<, so each concatenation enters the list as one line.
            lines << QStringLiteral("      ],")
                  << QStringLiteral("      \"confidence\": ") + pythonFloat(double(confidence(random))) + u','
                  << QStringLiteral("      \"class_id\": ") + QString::number(id) + u','
                  << QStringLiteral("      \"class_name\": \"") + names[id] + u'"'
                  << (i + 1 < count ? QStringLiteral("    },") : QStringLiteral("    }"));
        }
        lines << QStringLiteral("  ],");
    }
    lines << QStringLiteral("  \"count\": ") + QString::number(count) << QStringLiteral("}");
    // join puts CR LF only between lines; the last one is added here and stands for the newline
    // that print appends.
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// A segmentation model's document as the script prints it: `outlines`
// detections, each with an outline of `points` points, every number a line.
QString segmentationDocument(int outlines, int points)
{
    std::mt19937 random(20250102);
    // With radii up to 250, centres from 300 keep x at 50 or more for the box. The y centres are
    // scaled by 0.75, giving 225 to 2775, the proportions of a 4:3 picture.
    std::uniform_real_distribution<float> centre(300.0f, 3700.0f);
    std::uniform_real_distribution<float> radius(40.0f, 250.0f);
    QString text;
    // A point takes roughly 84 characters with its indents, brackets and two long numbers, so 90 a
    // point avoids growing the string on the way. The cast comes first so that the product is
    // computed in qsizetype, not int.
    text.reserve(qsizetype(outlines) * points * 90 + 1000);
    text += QStringLiteral("{\r\n  \"success\": true,\r\n  \"detections\": [\r\n");
    for (int i = 0; i < outlines; ++i) {
        const float cx = centre(random), cy = centre(random) * 0.75f, r = radius(random);
        text += QStringLiteral("    {\r\n      \"bbox\": [\r\n");
        // The outline's radius swings between 0.8 r and 1.2 r, so this box lies near the outline
        // but is not its exact bounds.
        const float box[4] = {cx - r, cy - r, cx + r, cy + r};
        for (int j = 0; j < 4; ++j)
            text += QStringLiteral("        ") + pythonFloat(double(box[j])) + (j < 3 ? u",\r\n"_qs : u"\r\n"_qs);
        text += QStringLiteral("      ],\r\n      \"confidence\": 0.8765432238578796,\r\n      \"class_id\": 0,\r\n"
                               "      \"class_name\": \"person\",\r\n      \"polygon\": [\r\n");
        // The angle goes once round in `points` equal steps, 1.8 degrees each for 200 points, and
        // stops one step short, so the first point is not repeated at the end. The sine of five
        // times the angle makes five lobes.
        for (int k = 0; k < points; ++k) {
            const double angle = 6.283185307179586 * k / points;
            const float x = cx + r * float(std::cos(angle)) * (1.0f + 0.2f * float(std::sin(5 * angle)));
            const float y = cy + r * float(std::sin(angle)) * (1.0f + 0.2f * float(std::sin(5 * angle)));
            // Each point fills four lines: the opening bracket, x, y and the closing bracket. The
            // points therefore make up nearly the whole document.
            text += QStringLiteral("        [\r\n          ") + pythonFloat(double(x))
                    + QStringLiteral(",\r\n          ") + pythonFloat(double(y))
                    + (k + 1 < points ? u"\r\n        ],\r\n"_qs : u"\r\n        ]\r\n"_qs);
        }
        text += i + 1 < outlines ? QStringLiteral("      ]\r\n    },\r\n") : QStringLiteral("      ]\r\n    }\r\n");
    }
    text += QStringLiteral("  ],\r\n  \"count\": %1,\r\n  \"task\": \"segment\"\r\n}\r\n").arg(outlines);
    return text;
}

// Results of the timed calls are added here. Being volatile, it must really be read and written,
// so the compiler can't drop a call because its result goes unused.
volatile qsizetype sink = 0;

// Seconds per call: the best of five batches of `repetitions` calls.
template <typename Call>
double secondsPerCall(int repetitions, Call call)
{
    double best = 0;
    for (int batch = 0; batch < 5; ++batch) {
        const auto start = std::chrono::steady_clock::now();
        // The clock is read only around the whole batch, so its own cost is spread over the
        // repetitions. Repetitions must be at least 1, since the elapsed time is divided by them.
        for (int i = 0; i < repetitions; ++i)
            call();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        const double seconds = elapsed.count() / repetitions;
        // Other work on the machine can only lengthen a batch, so the shortest comes closest to
        // the code's own cost. Batch 0 is taken unconditionally because `best` starts at 0, which
        // no time would beat.
        if (batch == 0 || seconds < best)
            best = seconds;
    }
    return best;
}

// json.loads on the host variable `image`, timed inside Python the same way.
// Also checks that the document is what json.dumps writes.
QStringList pythonScript(int repetitions)
{
    // The text is fetched into s and compared outside the timed loop, so only json.loads counts.
    // The comparison turns CR LF into LF and adds print's newline to what dumps writes; it also
    // tests pythonFloat, as dumps prints every number anew. The one output line has three fields,
    // such as "json.loads 0.00123 True", which timePython takes apart.
    return {
        QStringLiteral("import json, time"),
        QStringLiteral("s = image.value"),
        QStringLiteral(
            "same = json.dumps(json.loads(s), ensure_ascii=False, indent=2) + '\\n' == s.replace('\\r\\n', '\\n')"),
        QStringLiteral("best = None"),
        QStringLiteral("for batch in range(5):"),
        QStringLiteral("    t0 = time.perf_counter()"),
        QStringLiteral("    for _ in range(%1):").arg(repetitions),
        QStringLiteral("        json.loads(s)"),
        QStringLiteral("    t = (time.perf_counter() - t0) / %1").arg(repetitions),
        QStringLiteral("    best = t if best is None or t < best else best"),
        QStringLiteral("print('json.loads', repr(best), same)"),
    };
}

struct PythonFigure
{
    double seconds = 0;
    bool sameAsDumps = false;
};

// Runs the script and reads its figure back from the capture. It returns nothing when no line has
// the expected form; a Failure passes through to main, which catches it.
std::optional<PythonFigure> timePython(ScriptHost &host, OutputCapture &capture, const QString &text, int repetitions)
{
    // Without this, the line of an earlier document could be taken for this one's figure.
    capture.clear();
    host.setVariable(ScriptHost::Variable::Image, text);
    host.executeScript(pythonScript(repetitions), QStringLiteral("<bench>"));
    for (const QString &line : capture.lines()) {
        const QStringList fields = line.split(u' ');
        if (fields.size() == 3 && fields[0] == u"json.loads") {
            bool ok = false;
            const double seconds = fields[1].toDouble(&ok);
            if (ok)
                return PythonFigure{seconds, fields[2] == u"True"};
        }
    }
    return std::nullopt;
}

void printFigure(int count, const char *what, double megabytesPerSecond, const QString &ratio)
{
    std::printf("%6d detections  %-28s %8.1f MB/s  %s\n", count, what, megabytesPerSecond, qPrintable(ratio));
}

} // namespace

int main()
{
    constexpr double readerGoal = 300.0;
    constexpr double wholeGoal = 2.0;
    // Bytes handled per batch: long enough to time, short enough for Python.
    constexpr double batchBytes = 4e6;

    // The host is declared after the capture and the prompts it is given, so it is destroyed
    // before them. It stays null if it can't be made, and the C++ figures are then printed without
    // Python's.
    OutputCapture capture;
    SilentPrompts prompts;
    std::unique_ptr<ScriptHost> host;
    try {
        host =
            std::make_unique<ScriptHost>(cpython::PythonLibrary::defaultCandidates(), QStringList(), capture, prompts);
        std::printf("Python %s\n", qPrintable(host->version().section(u' ', 0, 0)));
    } catch (const Failure &failure) {
        std::printf("json.loads not measured: %s\n", qPrintable(failure.message()));
    }
    std::printf("MB = 10^6 bytes of the document in UTF-8, as the script prints it; best of 5 batches\n");

    for (const int count : {100, 1000, 10000}) {
        const QString text = scriptDocument(count);
        // Speeds count UTF-8 bytes for both sides, though the C++ reader is handed UTF-16 text;
        // only so do its figures compare with json.loads.
        const double megabytes = double(text.toUtf8().size()) / 1e6;
        // A document of 0.25 MB gets 16 calls a batch. One larger than 4 MB would come to 0, which
        // max raises to 1.
        const int repetitions = std::max(1, int(batchBytes / (megabytes * 1e6)));
        std::printf("%6d detections  document %.3f MB, %d calls per batch\n", count, megabytes, repetitions);

        // The document is built and destroyed inside the call, so freeing it is part of the time.
        const double reader = secondsPerCall(repetitions, [&] {
            const JsonDocument document(text);
            sink = sink + document.isValid();
        });
        const double whole = secondsPerCall(repetitions, [&] { sink = sink + ParseDetectionResults(text).size(); });

        // Stays empty without a host, after a Failure and when the script printed no figure; the
        // rows below treat the three alike.
        std::optional<PythonFigure> python;
        if (host) {
            try {
                python = timePython(*host, capture, text, repetitions);
            } catch (const Failure &failure) {
                std::printf("json.loads failed: %s\n", qPrintable(failure.message()));
            }
        }

        const double readerSpeed = megabytes / reader;
        const double wholeSpeed = megabytes / whole;
        QString readerRatio =
            QStringLiteral("%1x the %2 MB/s goal").arg(readerSpeed / readerGoal, 0, 'f', 2).arg(readerGoal);
        printFigure(count, "reader alone", readerSpeed, readerRatio);
        if (python) {
            // Both speeds divide the same megabytes, so their ratio is that of the times: 120 MB/s
            // against 40 prints 3.00x.
            const double pythonSpeed = megabytes / python->seconds;
            printFigure(
                count, "ParseDetectionResults whole", wholeSpeed,
                QStringLiteral("%1x json.loads (goal %2x)").arg(wholeSpeed / pythonSpeed, 0, 'f', 2).arg(wholeGoal));
            printFigure(count, "json.loads (embedded Python)", pythonSpeed,
                        python->sameAsDumps ? QStringLiteral("reference; document identical to json.dumps")
                                            : QStringLiteral("reference; DOCUMENT DIFFERS from json.dumps"));
        } else {
            printFigure(count, "ParseDetectionResults whole", wholeSpeed, QStringLiteral("no json.loads figure"));
        }
    }

    // A segmentation model's outlines: parsed, and a crowded picture's
    // printed through the capture first, as a run takes it.
    {
        const QString text = segmentationDocument(100, 200);
        // Kept outside the call so that the record count can be printed afterwards; each
        // assignment also releases the previous result within the timed call.
        DetectionDocument parsed;
        const double parse = secondsPerCall(5, [&] { parsed = ParseDetectionDocument(text); });
        std::printf("100 outlines of 200 points (%.1f MB): parsed in %.1f ms (goal <= 20), %lld records\n",
                    double(text.toUtf8().size()) / 1e6, parse * 1e3, static_cast<long long>(parsed.records.size()));
    }
    if (host) {
        // 150,000 points at four lines each, with the framing, make 603,907 lines.
        QString text = segmentationDocument(300, 500);
        const qsizetype lines = text.count(u'\n');
        // Python's print hands the capture what it prints: the lines with LF.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        host->setVariable(ScriptHost::Variable::Image, text);
        text = QString();
        // The first line stands before the document as a detection's own output would, so finding
        // the document's start is part of the work. The text already ends in a newline, hence
        // end=''.
        const QStringList print{QStringLiteral("print('image 1/1 a.jpg: 3000x4000 300 persons, 131.0ms')"),
                                QStringLiteral("print(image.value, end='')")};
        double best = 1e9, bestPrint = 0, bestParse = 0;
        qsizetype memory = 0, records = 0;
        for (int round = 0; round < 3; ++round) {
            capture.clear();
            const auto start = std::chrono::steady_clock::now();
            host->executeScript(print, QStringLiteral("<bench>"));
            const auto printed = std::chrono::steady_clock::now();
            // Removes what precedes the document, here the "image 1/1" line, so that the parser
            // gets the JSON alone.
            capture.deleteFirstLines(detectionDocumentStart(capture.text()));
            records = ParseDetectionDocument(capture.text()).records.size();
            const auto parsed = std::chrono::steady_clock::now();
            const double total = std::chrono::duration<double>(parsed - start).count();
            // The two parts are taken from the same round as the best total, so they add up to it.
            // Memory is instead the largest of all rounds, measured by the capacity held, not by
            // the text's length.
            if (total < best) {
                best = total;
                bestPrint = std::chrono::duration<double>(printed - start).count();
                bestParse = std::chrono::duration<double>(parsed - printed).count();
            }
            memory = std::max(memory, capture.textCapacity() * qsizetype(sizeof(QChar)));
        }
        std::printf("300 outlines of 500 points (%lld lines): captured and parsed in %.0f ms (goal <= 300) = "
                    "printed into the capture %.0f + found and parsed %.0f; %lld records; the capture's text %.1f "
                    "MiB (goal <= 64 MB, bound %.1f MiB)\n",
                    static_cast<long long>(lines), best * 1e3, bestPrint * 1e3, bestParse * 1e3,
                    static_cast<long long>(records), double(memory) / (1 << 20),
                    double(OutputCapture::maxBuffer * qsizetype(sizeof(QChar))) / (1 << 20));
        capture.clear();
    }
    return 0;
}
