// The Python row's work: finding 30 environments in a home folder laid out
// as the tools lay it out (no process is started), and the largest gap in
// the event loop's handling while the detection environment is made from a
// folder of wheels and while one is cancelled. Prints figures; asserts
// nothing.

#include "benchsupport.h"
#include "environments/environmentcreation.h"
#include "environments/environmentsearch.h"
#include "pythonlayout.h"
#include "standinwheels.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

namespace {

constexpr double searchBudgetMs = 5;

// The time this thread has had a processor, in ms: on a machine shared with
// other work, the part of the wall time that is the search's own.
double threadCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Seconds and nanoseconds both become milliseconds: 2 s and 500,000,000 ns give 2500.
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}
constexpr double gapBudgetMs = 100;

// `count` dist-info folders in `packages`, as an environment of that many
// distributions has them, the detection package's among them.
void fillPackages(const Layout &t, const QString &packages, int count)
{
    // The part before the first hyphen names the import folder: "torch-2.5.1+cpu" gives "torch"
    // beside "torch-2.5.1+cpu.dist-info".
    for (const char *package : {"ultralytics-8.3.28", "torch-2.5.1+cpu", "numpy-1.26.4"}) {
        const QString name = QString::fromLatin1(package);
        t.folder(packages + u'/' + name.section(u'-', 0, 0));
        t.folder(packages + u'/' + name + QStringLiteral(".dist-info"));
    }
    // The numbered packages come on top of the three named ones, so a count of 60 leaves 63
    // dist-info folders for the search to go through.
    for (int i = 0; i < count; ++i) {
        t.folder(packages + QStringLiteral("/package%1").arg(i));
        // arg replaces both places marked %1, giving "package7-1.0.7.dist-info" for 7.
        t.folder(packages + QStringLiteral("/package%1-1.0.%1.dist-info").arg(i));
    }
}

// A home with 30 environments of every kind, each with its packages.
EnvironmentSearch thirtyEnvironments(const QString &root)
{
    const Layout t(root);
    // The base installation lies outside the home folder and is made first, as the virtual
    // environments below name it as their base.
    t.installation(QStringLiteral("opt/py312"), 12);
    // The five groups add up to the thirty: 12 plain venvs, 8 pyenv versions, 5 conda
    // environments, 3 under .virtualenvs and 2 of Poetry's.
    for (int i = 0; i < 12; ++i) {
        const QString venv = QStringLiteral("home/env%1").arg(i);
        t.venv(venv, QStringLiteral("opt/py312"), 12, QStringLiteral("version = 3.12.1"));
        fillPackages(t, venv + QStringLiteral("/lib/python3.12/site-packages"), 60);
    }
    for (int i = 0; i < 8; ++i) {
        const QString version = QStringLiteral("home/.pyenv/versions/3.12.%1").arg(i);
        t.installation(version, 12);
        fillPackages(t, version + QStringLiteral("/lib/python3.12/site-packages"), 10);
    }
    // These are Python 3.11, so the minor version passed to installation and the python3.11 in the
    // packages path must change together.
    for (int i = 0; i < 5; ++i) {
        const QString prefix = QStringLiteral("home/miniconda3/envs/e%1").arg(i);
        t.installation(prefix, 11);
        fillPackages(t, prefix + QStringLiteral("/lib/python3.11/site-packages"), 60);
    }
    for (int i = 0; i < 3; ++i)
        t.venv(QStringLiteral("home/.virtualenvs/w%1").arg(i), QStringLiteral("opt/py312"), 12,
               QStringLiteral("version = 3.12.1"));
    for (int i = 0; i < 2; ++i)
        t.venv(QStringLiteral("home/.cache/pypoetry/virtualenvs/p%1-py3.12").arg(i), QStringLiteral("opt/py312"), 12,
               QStringLiteral("version = 3.12.1"));
    EnvironmentSearch search;
    // HOME and the current folder both point into the made tree, so that its environments are the
    // ones looked for.
    search.environment.insert(QStringLiteral("HOME"), t.path(QStringLiteral("home")));
    search.currentFolder = t.path(QStringLiteral("home"));
    return search;
}

// The largest gap between two turns of the event loop, and the seconds taken,
// while `creation` makes `request`, cancelled where `cancelAt` names a phase.
struct Gaps
{
    double largestMs = 0;
    double seconds = 0;
    bool succeeded = false;
};

// A timer due every millisecond notes how long ago it last fired. Whatever holds up the event loop
// delays the next tick: work blocking it for 40 ms shows as a gap of at least 40. A refused
// request returns at once, with the creation marked as not succeeded.
Gaps watchCreation(const EnvironmentCreation::Request &request, const QString &cancelAt = {})
{
    EnvironmentCreation creation;
    std::optional<EnvironmentCreation::Outcome> outcome;
    // Both signals are connected before start, so that one emitted during start is not missed.
    QObject::connect(&creation, &EnvironmentCreation::finished,
                     [&](const EnvironmentCreation::Outcome &ended) { outcome = ended; });
    QObject::connect(&creation, &EnvironmentCreation::phaseStarted, [&](const QString &phase) {
        // Every string starts with the empty string, so without the first test a run meant to
        // finish would be cancelled at its first phase.
        if (!cancelAt.isEmpty() && phase.startsWith(cancelAt))
            creation.cancel();
    });
    QElapsedTimer clock;
    clock.start();
    // Taken before start is called, so time spent blocking inside start counts towards the first
    // gap.
    qint64 last = clock.nsecsElapsed();
    Gaps gaps;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        gaps.largestMs = std::max(gaps.largestMs, double(now - last) / 1e6);
        last = now;
    });
    ticker.start(1);
    if (const std::optional<QString> refusal = creation.start(request)) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(*refusal));
        return gaps;
    }
    // Sleeps until an event arrives instead of spinning; the ticker wakes it about every
    // millisecond, and the outcome is then checked again.
    while (!outcome)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    gaps.seconds = double(clock.nsecsElapsed()) / 1e9;
    gaps.succeeded = outcome->succeeded;
    return gaps;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    // The canonical path has symbolic links resolved, so paths built from it agree with paths the
    // searched code may resolve.
    const QString root = QFileInfo(folder.path()).canonicalFilePath();

    const EnvironmentSearch search = thirtyEnvironments(root);
    qsizetype found = 0;
    std::vector<double> cpu;
    const double searchMs = medianMilliseconds(51, [&] {
        const double started = threadCpuMilliseconds();
        found = findPythonEnvironments(search).size();
        // Gathers processor time for each call beside the wall time that medianMilliseconds takes;
        // the middle value is picked after sorting below.
        cpu.push_back(threadCpuMilliseconds() - started);
    });
    std::sort(cpu.begin(), cpu.end());
    const double cpuMs = cpu[cpu.size() / 2];
    std::printf("finding %lld environments (60 distributions in most), from files: %.2f ms median (%.2f ms of the "
                "processor's time), %.2f of the %.0f ms budget\n",
                static_cast<long long>(found), searchMs, cpuMs, searchMs / searchBudgetMs, searchBudgetMs);
    // The same search on the real system. What it finds depends on the machine, so it is printed
    // without a budget.
    const EnvironmentSearch machine =
        EnvironmentSearch::ofSystem(QProcessEnvironment::systemEnvironment(), QDir::currentPath(),
                                    QDir::home().filePath(".local/share/orvisk/venv"));
    const double machineMs = medianMilliseconds(21, [&] { found = findPythonEnvironments(machine).size(); });
    std::printf("finding this machine's %lld environments: %.2f ms median\n", static_cast<long long>(found), machineMs);

    // Following the link gives the versioned name, python3.12 for instance, and from it
    // /usr/lib/python3.12. Without a python3 the name is empty, and the check below skips the
    // rest.
    const QFileInfo python(QFileInfo(QStringLiteral("/usr/bin/python3")).canonicalFilePath());
    const QString library = QStringLiteral("/usr/lib/") + python.fileName();
    // venv needs ensurepip to put pip into a new environment, and some distributions package it
    // separately.
    if (!QFileInfo::exists(library + QStringLiteral("/ensurepip/__main__.py"))) {
        std::printf("making the detection environment: skipped, no /usr/bin/python3 with its venv module\n");
        return 0;
    }
    const QString wheels = root + QStringLiteral("/wheels");
    QDir().mkpath(wheels);
    writeStandInWheels(wheels, QStringLiteral(ORVISK_TEST_PYTHON_DIR "/ultralytics"));
    QProcessEnvironment children = QProcessEnvironment::systemEnvironment();
    // pip reads no configuration file, asks no index and takes packages from the wheels folder
    // alone, so the timing depends neither on the network nor on the user's settings.
    children.insert(QStringLiteral("PIP_CONFIG_FILE"), QStringLiteral("/dev/null"));
    children.insert(QStringLiteral("PIP_NO_INDEX"), QStringLiteral("1"));
    children.insert(QStringLiteral("PIP_FIND_LINKS"), wheels);
    EnvironmentCreation::Request request{python.filePath(), library, root + QStringLiteral("/made/venv"),
                                         EnvironmentCreation::Torch::CpuOnly, children};

    const Gaps made = watchCreation(request);
    std::printf("making the detection environment (%s, %.1f s): largest gap in event handling %.1f ms, %.2f of the "
                "%.0f ms budget\n",
                made.succeeded ? "made" : "failed", made.seconds, made.largestMs, made.largestMs / gapBudgetMs,
                gapBudgetMs);
    // A folder of its own, so that the second creation does not meet the environment the first one
    // made.
    request.folder = root + QStringLiteral("/cancelled/venv");
    // Matched against the start of the phase text that phaseStarted delivers. If that wording
    // changes, no phase matches and the creation runs to its end uncancelled.
    const Gaps cancelled = watchCreation(request, QStringLiteral("インストール中"));
    std::printf("cancelling it as pip installs, the half-made venv removed (%.1f s): largest gap %.1f ms, %.2f of "
                "the budget\n",
                cancelled.seconds, cancelled.largestMs, cancelled.largestMs / gapBudgetMs);
    return 0;
}
