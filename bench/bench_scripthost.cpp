// Figures of the script host: capture throughput against printing to a null
// stream, interpreter start and finish per version, resident-set growth over
// 1,000 runs. Prints figures; asserts nothing.

#include "benchsupport.h"
#include "common/failure.h"
#include "common/prompts.h"
#include "scripthost/cpython/pythonlibrary.h"
#include "scripthost/outputcapture.h"
#include "scripthost/scripthost.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <cstdio>

namespace {

// Scripts are decoded as UTF-8 because one of them holds a non-ASCII class name. A newline at the
// end of a script would add an empty last line.
QStringList lines(const char *script)
{
    return QString::fromUtf8(script).split(u'\n');
}

// Child process: one start and finish of `library`, in milliseconds.
int measureStart(const QString &library)
{
    OutputCapture capture;
    SilentPrompts prompts;
    QElapsedTimer timer;
    timer.start();
    // Held by pointer so that reset() can run the destructor between two clock readings. The
    // capture and prompts are declared earlier and so outlive the host that uses them.
    auto host = std::make_unique<ScriptHost>(QStringList{library}, QStringList{}, capture, prompts);
    const double start = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    host.reset();
    const double finish = double(timer.nsecsElapsed()) / 1e6;
    // The parent process splits this line at the space and expects exactly two numbers, so nothing
    // else may go to standard output in this mode.
    std::printf("%.1f %.1f\n", start, finish);
    return 0;
}

// The first script leaves bench_print, bench_line and bench_null behind as globals, and the timed
// script in the loop relies on them still being there.
void captureThroughput(ScriptHost &host, OutputCapture &capture)
{
    // 20 MB in 80-character lines, printed the same way to both sinks.
    host.executeScript(lines("import os, sys, time\n"
                             "bench_line = 'x' * 79\n"
                             "def bench_print(stream):\n"
                             "    started = time.perf_counter()\n"
                             "    for _ in range(20_000_000 // 80):\n"
                             "        print(bench_line, file=stream)\n"
                             "    return time.perf_counter() - started\n"
                             "bench_null = open(os.devnull, 'w')"),
                       QStringLiteral("<bench>"));
    // Starting values far above any real time, in seconds, so that the first round replaces them.
    double best[2] = {1e9, 1e9};
    for (int round = 0; round < 3; ++round) {
        capture.clear();
        // Both sinks are timed inside one script, the null stream first. The doubled backslash
        // passes an escape on to Python; a real newline here would be split by lines() in the
        // middle of the string literal.
        host.executeScript(lines("bench_times = (bench_print(bench_null), bench_print(sys.stdout))\n"
                                 "sys.stdout.write('%.6f %.6f\\n' % bench_times)"),
                           QStringLiteral("<bench>"));
        // The two times are written after the 250,000 printed lines, so they are the last captured
        // line.
        const QStringList figures = capture.lines().constLast().split(u' ');
        best[0] = std::min(best[0], figures.value(0).toDouble());
        best[1] = std::min(best[1], figures.value(1).toDouble());
    }
    // The best times may come from different rounds. With 0.045 s to the null stream and 0.060 s
    // through the capture, the ratio is 1.33.
    std::printf("capture: 20 MB in 80-character lines: %.0f ms through the capture, %.0f ms to a null "
                "stream: ratio %.2f (goal <= 1.50)\n",
                best[1] * 1000, best[0] * 1000, best[1] / best[0]);
}

void memoryGrowth(ScriptHost &host, OutputCapture &capture)
{
    const char *script = "import json\n"
                         "bench_doc = {'success': True, 'detections': [{'bbox': [1.5, 2.5, 3.5, 4.5], "
                         "'confidence': 0.9, 'class_id': 0, 'class_name': '人'}] * 20, 'count': 20}\n"
                         "print(json.dumps(bench_doc, ensure_ascii=False, indent=2))";
    const auto runs = [&](int count) {
        for (int i = 0; i < count; ++i) {
            // The path changes with i, so the host is handed a new string on each run; the script
            // itself does not read it.
            host.setVariable(ScriptHost::Variable::Image, QStringLiteral("/tmp/picture %1.jpg").arg(i));
            // Without this the captured text would pile up and count as growth of the host.
            capture.clear();
            host.executeScript(lines(script), QStringLiteral("<string>"));
        }
    };
    // The first clear here also drops the 20 MB that captureThroughput left in the capture, before
    // the starting size is read.
    runs(50); // warm: modules imported, allocator pools settled
    const double before = residentMegabytes();
    runs(1000);
    const double after = residentMegabytes();
    std::printf("memory: 1,000 runs grew the resident set by %.2f MB (%.1f to %.1f MB; goal < 2 MB)\n", after - before,
                before, after);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    // The program starts itself again with this argument, so each timing gets a process in which
    // no interpreter has run yet.
    if (arguments.size() == 3 && arguments[1] == u"--start")
        return measureStart(arguments[2]);

    for (const auto &[name, library] : interpreters()) {
        double start = 1e9, finish = 1e9;
        for (int round = 0; round < 5; ++round) {
            QProcess child;
            child.start(app.applicationFilePath(), {QStringLiteral("--start"), library});
            child.waitForFinished();
            const QStringList figures = QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(u' ');
            // A child that printed no figures yields a single empty string here, which ends the
            // rounds for this interpreter.
            if (figures.size() != 2)
                break;
            // Start and finish keep their minimum separately, so the two may stem from different
            // rounds.
            start = std::min(start, figures[0].toDouble());
            finish = std::min(finish, figures[1].toDouble());
        }
        std::printf("interpreter %-28s start %6.1f ms, finish %5.1f ms (best of 5)\n", qPrintable(name), start, finish);
    }

    OutputCapture capture;
    SilentPrompts prompts;
    try {
        ScriptHost host(cpython::PythonLibrary::defaultCandidates(), {}, capture, prompts);
        // Keeps the text up to the first space, so "3.12.3 (main)" would print as 3.12.3.
        std::printf("in-process figures with %s\n", qPrintable(host.version().section(u' ', 0, 0)));
        captureThroughput(host, capture);
        memoryGrowth(host, capture);
    } catch (const Failure &failure) {
        std::printf("failed: %s\n", failure.what());
        return 1;
    }
    return 0;
}
