// Start-up to the first shown frame: Orvisk against a minimal Qt window, each
// started afresh as a process, alternately, in the same run; and Orvisk
// given a photograph on its command line against Orvisk choosing the same
// photograph with the Picture command once shown. Prints figures; asserts
// nothing.

#include "app/Unit1.h"
#include "app/greeting.h"
#include "app/presentation.h"
#include "app/program.h"
#include "benchsupport.h"
#include "environments/pythonenvironment.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int rounds = 25;

// Reports the first frame of `window`: the paint has been flushed once the
// event loop comes round again.
class FirstFrame : public QObject
{
public:
    explicit FirstFrame(QWidget *window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            QTimer::singleShot(0, [] {
                std::printf("frame\n");
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};

// With `text`, the window shows one line of Japanese in the window's face:
// the part of start-up that any window with such text pays for its fonts.
int minimalWindow(int argc, char *argv[], bool text)
{
    QApplication application(argc, argv);
    QWidget window;
    window.resize(1025, 786);
    if (text) {
        auto *label = new QLabel(QString::fromUtf16(greetingLines[0]), &window);
        label->setFont(designFont());
    }
    FirstFrame frame(&window);
    window.show();
    return application.exec();
}

// The program itself, its steps timed: started as the user starts it, with
// the picture `given` on its command line where there is one; `chosen`, when
// there is one, is then chosen with the Picture command, its dialog answered
// at once, before the first frame.
int orvisk(char *program, const QString &given, const QString &chosen)
{
    QByteArray givenName = QFile::encodeName(given);
    std::vector<char *> arguments{program};
    if (!given.isEmpty())
        arguments.push_back(givenName.data());
    int argc = int(arguments.size());
    arguments.push_back(nullptr);

    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    ProgramObserver observer;
    observer.stepDone = [&](const char *step) {
        const qint64 now = clock.nsecsElapsed();
        std::printf("%s=%.3f\n", step, (now - last) / 1e6);
        last = now;
    };
    SilentPrompts answering;
    answering.picture = chosen;
    if (!chosen.isEmpty())
        observer.prompts = &answering;
    std::unique_ptr<FirstFrame> frame;
    observer.shown = [&frame, &chosen](InterpreterThread &, TForm1 &form) {
        if (!chosen.isEmpty()) {
            QElapsedTimer choosing;
            choosing.start();
            form.Button1Click(nullptr);
            std::printf("chosen=%.3f\n", choosing.nsecsElapsed() / 1e6);
        }
        frame = std::make_unique<FirstFrame>(&form);
        // Shown before the filter was in place: the first paint is still to come.
    };
    return runOrvisk(argc, arguments.data(), observer);
}

struct Run
{
    double total = 0; // from starting the process to its first frame
    QMap<QString, double> parts;
};

Run measure(const QString &mode, const QString &picture = QString())
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    process.start(QCoreApplication::applicationFilePath(),
                  picture.isEmpty() ? QStringList{mode} : QStringList{mode, picture});
    Run run;
    QByteArray output;
    while (!output.contains("frame\n")) {
        if (!process.waitForReadyRead(30000)) {
            std::fprintf(stderr, "%s did not show a frame\n", qPrintable(mode));
            std::exit(1);
        }
        output += process.readAllStandardOutput();
    }
    run.total = clock.nsecsElapsed() / 1e6;
    process.waitForFinished(30000);
    for (const QByteArray &line : output.split('\n')) {
        const QList<QByteArray> pair = line.split('=');
        if (pair.size() == 2)
            run.parts.insert(QString::fromLatin1(pair.at(0)), pair.at(1).toDouble());
    }
    return run;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        offscreenUnlessChosen();
    if (argc > 1 && qstrcmp(argv[1], "--minimal") == 0)
        return minimalWindow(argc, argv, false);
    if (argc > 1 && qstrcmp(argv[1], "--minimal-text") == 0)
        return minimalWindow(argc, argv, true);
    const QString picture = argc > 2 ? QFile::decodeName(argv[2]) : QString();
    if (argc > 1 && qstrcmp(argv[1], "--orvisk") == 0)
        return orvisk(argv[0], QString(), QString());
    if (argc > 1 && qstrcmp(argv[1], "--orvisk-given") == 0)
        return orvisk(argv[0], picture, QString());
    if (argc > 1 && qstrcmp(argv[1], "--orvisk-chosen") == 0)
        return orvisk(argv[0], QString(), picture);

    QCoreApplication application(argc, argv);
    // The search for the user's Python as the program makes it, in this
    // shell's environment: files only, part of the interpreter step.
    QList<PythonCandidate> candidates;
    const double search = millisecondsPerCall(2000, [&candidates] {
        candidates = pythonCandidates(QProcessEnvironment::systemEnvironment(), QDir::currentPath());
    });
    std::printf("Python search: %.3f ms a call (goal: under 1 ms); first candidate %s\n", search,
                qPrintable(candidates.value(0).library));

    // A photograph of 12 MP, as a phone takes it.
    const QTemporaryDir folder;
    const QString photograph = folder.filePath(QStringLiteral("photograph.jpg"));
    if (!photoLike(4000, 3000).save(photograph, "JPEG", 90))
        qFatal("cannot write %s", qPrintable(photograph));

    QList<double> minimal, minimalText, total, given, chosen;
    QMap<QString, QList<double>> parts;
    measure(QStringLiteral("--minimal")); // warm the file cache for both
    measure(QStringLiteral("--minimal-text"));
    measure(QStringLiteral("--orvisk"));
    measure(QStringLiteral("--orvisk-given"), photograph);
    for (int i = 0; i < rounds; ++i) {
        minimal << measure(QStringLiteral("--minimal")).total;
        minimalText << measure(QStringLiteral("--minimal-text")).total;
        const Run run = measure(QStringLiteral("--orvisk"));
        total << run.total;
        for (auto part = run.parts.cbegin(); part != run.parts.cend(); ++part)
            parts[part.key()] << part.value();
        const Run withPicture = measure(QStringLiteral("--orvisk-given"), photograph);
        given << withPicture.total;
        parts[QStringLiteral("picture")] << withPicture.parts.value(QStringLiteral("picture"));
        const Run choosing = measure(QStringLiteral("--orvisk-chosen"), photograph);
        chosen << choosing.total;
        parts[QStringLiteral("chosen")] << choosing.parts.value(QStringLiteral("chosen"));
    }

    // This kind of machine runs in phases of a third more time now and then;
    // the best of the runs shows each program's own cost, the median what a
    // user meets. The goal is checked on both.
    const auto best = [](const QList<double> &values) { return *std::min_element(values.begin(), values.end()); };
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    std::printf("platform %s, %d runs each, alternating\n", platform.isEmpty() ? "default" : platform.constData(),
                rounds);
    std::printf("minimal Qt window: first frame %.1f ms median, %.1f best\n", median(minimal), best(minimal));
    std::printf("the same with one Japanese line: %.1f ms median, %.1f best\n", median(minimalText), best(minimalText));
    const QList<double> &interpreter = parts[QStringLiteral("interpreter")];
    std::printf("Orvisk: %.1f ms median, %.1f best; steps (medians): application %.1f, interpreter start %.1f, "
                "window %.1f\n",
                median(total), best(total), median(parts.value(QStringLiteral("application"))), median(interpreter),
                median(parts.value(QStringLiteral("window"))));
    for (const bool medians : {true, false}) {
        const double orviskMs = medians ? median(total) : best(total);
        const double goal = (medians ? median(minimalText) : best(minimalText))
                            + (medians ? median(interpreter) : best(interpreter)) + 10;
        std::printf("goal (%s): Orvisk <= minimal with text + interpreter + 10 ms = %.1f ms: %s by %.1f ms\n",
                    medians ? "medians" : "best", goal, orviskMs <= goal ? "met" : "missed", std::abs(goal - orviskMs));
    }
    const double opening = median(parts.value(QStringLiteral("picture")));
    const double choosing = median(parts.value(QStringLiteral("chosen")));
    std::printf("Orvisk given a 12 MP JPEG on its command line: first frame %.1f ms median, %.1f best; opening it "
                "%.1f ms median\n",
                median(given), best(given), opening);
    std::printf("Orvisk choosing it with Picture once shown: first frame %.1f ms median, %.1f best; choosing it "
                "%.1f ms median\n",
                median(chosen), best(chosen), choosing);
    std::printf("opening as an argument / choosing: %.2f (goal: 1, within the noise)\n", opening / choosing);
    return 0;
}
