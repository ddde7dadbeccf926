// The window while a script runs on the interpreter's thread: the largest
// gap between two moments the window's thread handled its events, while the
// script makes one 3-second native call, works 3 seconds in Python, sleeps
// in short steps, has a thread of its own working beside it, and imports
// numpy for the first time where the interpreter has it; and what handing a
// job over and hearing of its end costs, empty and with an empty script.
// One process per interpreter: pyenv's 3.8 to 3.13 and the system's python3.
// Prints figures; asserts nothing.

#include "benchhost.h"
#include "benchsupport.h"
#include "common/failure.h"
#include "scripthost/outputcapture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

QStringList lines(const QString &script)
{
    return script.split(u'\n');
}

int measure(const QString &library)
{
    OutputCapture capture;
    SilentPrompts prompts;
    std::unique_ptr<InterpreterThread> python;
    try {
        python = std::make_unique<InterpreterThread>(QStringList{library}, QStringList(), capture, prompts);
    } catch (const Failure &failure) {
        std::printf("%s: %s\n", qPrintable(library), failure.what());
        return 1;
    }
    // A window to keep alive, with a log that grows as a run's would.
    QPlainTextEdit window;
    window.resize(1000, 800);
    window.show();
    QCoreApplication::processEvents();

    const auto execute = [&](const QString &script) {
        onInterpreter(*python, [&](ScriptHost &host) { host.executeScript(lines(script), QStringLiteral("<bench>")); });
    };

    // The hand-over alone, and with a script that does nothing.
    const double handOver = medianMilliseconds(1001, [&] { onInterpreter(*python, [](ScriptHost &) {}); });
    const double emptyScript = medianMilliseconds(201, [&] { execute(QStringLiteral("pass")); });

    // Every pass of the window's event loop fires a zero timer once.
    std::vector<qint64> moments;
    QElapsedTimer clock;
    QTimer pulse;
    pulse.setInterval(0);
    QObject::connect(&pulse, &QTimer::timeout, [&] {
        moments.push_back(clock.nsecsElapsed());
        if (moments.size() % 64 == 0)
            window.appendPlainText(QStringLiteral("event pass %1").arg(moments.size()));
    });
    const auto largestGap = [&](const QString &script, double *took = nullptr) {
        moments.clear();
        clock.start();
        pulse.start();
        moments.push_back(0);
        execute(script);
        moments.push_back(clock.nsecsElapsed());
        pulse.stop();
        if (took)
            *took = moments.back() / 1e6;
        qint64 gap = 0;
        for (size_t i = 1; i < moments.size(); ++i)
            gap = std::max(gap, moments[i] - moments[i - 1]);
        return gap / 1e6;
    };
    const double native = largestGap(QStringLiteral("import time\ntime.sleep(3)"));
    const double python3s = largestGap(QStringLiteral("import time\n"
                                                      "end = time.monotonic() + 3\n"
                                                      "while time.monotonic() < end:\n"
                                                      "    sum(range(100))"));
    const double sleeps = largestGap(QStringLiteral("import time\nfor i in range(100):\n    time.sleep(0.01)"));
    const double thread = largestGap(QStringLiteral("import threading, time\n"
                                                    "def work():\n"
                                                    "    end = time.monotonic() + 1\n"
                                                    "    while time.monotonic() < end:\n"
                                                    "        sum(range(100))\n"
                                                    "worker = threading.Thread(target=work)\n"
                                                    "worker.start()\n"
                                                    "while worker.is_alive():\n"
                                                    "    worker.join(0.01)"));
    std::printf("%s: largest gap between two passes of the window's event loop during a run: a 3-s native call "
                "%.1f ms, 3 s of Python %.1f ms, short sleeps %.1f ms, a busy thread beside %.1f ms (goal <= 50 ms); "
                "a job handed over and back %.3f ms, with an empty script %.3f ms (goal <= 1 ms)\n",
                qPrintable(python->version().section(u' ', 0, 0)), native, python3s, sleeps, thread, handOver,
                emptyScript);
    try {
        double took = 0;
        const double numpy = largestGap(QStringLiteral("import numpy"), &took);
        std::printf("    first import of numpy: %.0f ms, largest gap %.1f ms\n", took, numpy);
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
