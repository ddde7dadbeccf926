// A running script that keeps a shown window's events handled: what that
// costs a 2-second Python-bound script (the same work timed without and with
// event handling, which a shared machine's noise blurs by a few per cent, and
// the time spent handling events measured inside the run), and the largest gap between two
// moments the events were handled while the script ran Python (arithmetic,
// calls, short sleeps, a thread of its own working beside it, and the first
// import of numpy where the interpreter has it). One process per interpreter:
// pyenv's 3.8 to 3.13 and the system's python3. Prints figures; asserts
// nothing.

#include "benchsupport.h"
#include "common/failure.h"
#include "scripthost/cpython/pythonlibrary.h"
#include "scripthost/cpython/scriptrun.h"
#include "scripthost/outputcapture.h"
#include "scripthost/scripthost.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

QStringList lines(const QString &script)
{
    return script.split(u'\n');
}

int measure(const QString &library)
{
    OutputCapture capture;
    SilentPrompts prompts;
    std::unique_ptr<ScriptHost> host;
    try {
        host = std::make_unique<ScriptHost>(QStringList{library}, QStringList(), capture, prompts);
    } catch (const Failure &failure) {
        std::printf("%s: %s\n", qPrintable(library), failure.what());
        return 1;
    }
    // A window to keep alive, with a log that grows as a run's would.
    QPlainTextEdit window;
    window.resize(1000, 800);
    window.show();
    QCoreApplication::processEvents();

    host->executeScript(lines(QStringLiteral("def work(n):\n"
                                             "    total = 0\n"
                                             "    for i in range(n):\n"
                                             "        total += len(str(i))\n"
                                             "    return total")),
                        QStringLiteral("<bench>"));
    // As much work as takes two seconds without events handled.
    cpython::setEventInterval(std::chrono::hours(1));
    int n = 100000;
    // Wall time, and the processor time of this thread, which the other
    // processes of a shared machine disturb far less.
    struct Times
    {
        double wall = 1e300, processor = 1e300;
    };
    const auto threadMilliseconds = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
    };
    const auto timedWork = [&](int count, Times &best) {
        const double processor = threadMilliseconds();
        QElapsedTimer wall;
        wall.start();
        host->executeScript({QStringLiteral("work(%1)").arg(count)}, QStringLiteral("<bench>"));
        best.wall = std::min(best.wall, wall.nsecsElapsed() / 1e6);
        best.processor = std::min(best.processor, threadMilliseconds() - processor);
        return wall.nsecsElapsed() / 1e6;
    };
    for (int step = 0; step < 4; ++step) {
        Times ignored;
        n = int(n * 2000.0 / timedWork(n, ignored));
    }
    Times without, with;
    cpython::EventPasses passes;
    double handled = 0;
    for (int round = 0; round < 5; ++round) {
        cpython::setEventInterval(std::chrono::hours(1));
        timedWork(n, without);
        cpython::setEventInterval(cpython::eventInterval);
        const cpython::EventPasses before = cpython::eventPasses();
        handled = timedWork(n, with);
        passes = {cpython::eventPasses().count - before.count, cpython::eventPasses().spent - before.spent};
    }

    // What a run adds around its script, whatever its length: the helper
    // thread started and joined, sys.modules remembered.
    const double emptyRun =
        medianMilliseconds(201, [&] { host->executeScript({QStringLiteral("pass")}, QStringLiteral("<bench>")); });

    // Every pass of the event handling fires a zero timer once.
    std::vector<qint64> moments;
    QElapsedTimer clock;
    QTimer pulse;
    pulse.setInterval(0);
    QObject::connect(&pulse, &QTimer::timeout, [&] {
        moments.push_back(clock.nsecsElapsed());
        window.appendPlainText(QStringLiteral("event pass %1").arg(moments.size()));
    });
    const auto largestGap = [&](const QString &script, double *took = nullptr) {
        moments.clear();
        clock.start();
        pulse.start();
        moments.push_back(0);
        host->executeScript(lines(script), QStringLiteral("<bench>"));
        moments.push_back(clock.nsecsElapsed());
        pulse.stop();
        if (took)
            *took = moments.back() / 1e6;
        qint64 gap = 0;
        for (size_t i = 1; i < moments.size(); ++i)
            gap = std::max(gap, moments[i] - moments[i - 1]);
        return gap / 1e6;
    };
    const double arithmetic = largestGap(QStringLiteral("n = 0\nwhile n < 15000000:\n    n += 1"));
    const double calls = largestGap(QStringLiteral("work(%1)").arg(n / 2));
    const double sleeps = largestGap(QStringLiteral("import time\nfor i in range(100):\n    time.sleep(0.01)"));
    const double thread = largestGap(QStringLiteral("import threading\n"
                                                    "worker = threading.Thread(target=work, args=(%1,))\n"
                                                    "worker.start()\n"
                                                    "while worker.is_alive():\n"
                                                    "    worker.join(0.01)")
                                         .arg(n / 2));
    std::printf("%s: a Python-bound script, best of 5: %.0f ms without events handled, %.0f ms with, overhead %+.2f%% "
                "of its processor time (goal <= 3%%), %+.2f%% of its wall time; largest gap between two event passes: "
                "arithmetic %.1f ms, calls %.1f ms, short "
                "sleeps %.1f ms, a busy thread beside %.1f ms (goal <= 100 ms)\n",
                qPrintable(host->version().section(u' ', 0, 0)), without.wall, with.wall,
                (with.processor - without.processor) / without.processor * 100,
                (with.wall - without.wall) / without.wall * 100, arithmetic, calls, sleeps, thread);
    std::printf(
        "    in the last run of %.0f ms the events were handled %lld times, %.2f ms in all, %.3f%% of the run; an "
        "empty script's run: %.3f ms\n",
        handled, passes.count, passes.spent.count() / 1e6, passes.spent.count() / 1e4 / handled, emptyRun);
    try {
        double took = 0;
        const double numpy = largestGap(QStringLiteral("import numpy"), &took);
        std::printf("    first import of numpy: %.0f ms, largest gap between two event passes %.1f ms\n", took, numpy);
    } catch (const Failure &failure) {
        std::printf("    numpy: %s\n", failure.what());
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    offscreenUnlessChosen();
    QApplication application(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--library") == 0)
        return measure(QString::fromLocal8Bit(argv[2]));
    for (const auto &interpreter : interpreters()) {
        const QString &library = interpreter.second;
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--library"), library});
        child.waitForFinished(-1);
    }
    return 0;
}
