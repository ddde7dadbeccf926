/*
 * Builds a Python environment for detection in two child processes run one after the other:
 * `python -m venv`, then the new environment's own pip installing ultralytics. Each step's end,
 * handled in `stepEnded`, starts the next one or finishes the run, while the output read on the
 * way feeds the status texts and later the failure message. A failure or a cancel goes through
 * `removeThenFinish`, which deletes the folder on a separate thread before `finished` is emitted.
 * `m_step`, `m_cancelling` and `m_group` tie these together: what is going on, whether it is to
 * stop, and which process group to signal.
 */
#include "environments/environmentcreation.h"

#include "environments/environmentsearch.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <unistd.h>

namespace {

// How long the step's processes get to end on SIGTERM (pip removes its
// temporary files then) before SIGKILL ends them.
constexpr int termGraceMs = 2000;

QString cannotCreate(const QString &reason)
{
    return QStringLiteral("検出用の Python 環境を作成できませんでした: %1").arg(reason);
}

// The ultralytics of the venv at `folder`, read from its files.
QString ultralyticsIn(const QString &folder)
{
    QStringList sitePackages;
    const QDir lib(QDir(folder).filePath(QStringLiteral("lib")));
    // The interpreter's version is part of the path, so it is matched instead of assumed: a folder
    // python3.11 gives lib/python3.11/site-packages.
    for (const QString &python : lib.entryList({QStringLiteral("python3.*")}, QDir::Dirs))
        sitePackages << lib.filePath(python + QStringLiteral("/site-packages"));
    return installedVersion(sitePackages, QStringLiteral("ultralytics"));
}

} // namespace

QString venvModuleMissing()
{
    return cannotCreate(QStringLiteral("Python の venv モジュールがありません。Debian では python3-venv "
                                       "パッケージが必要です: sudo apt install python3-venv"));
}

// Picks the most telling reason, from specific to general: venv missing, disk full, the last
// "ERROR:" line, the last line that is not blank, and the exit code when there was no output. For
// the lines "ERROR: a", "" and "note: b" the reason is "ERROR: a", not the later note. The disk is
// looked for first, so an "ERROR:" line that mentions it gets the clearer message.
QString creationFailure(const QStringList &output, int exitCode)
{
    const QString all = output.join(u'\n');
    // Debian's venv says so when ensurepip, of python3-venv, is missing.
    if (all.contains(QStringLiteral("ensurepip is not")) || all.contains(QStringLiteral("No module named venv"))
        || all.contains(QStringLiteral("No module named ensurepip")))
        return venvModuleMissing();
    for (qsizetype i = output.size() - 1; i >= 0; --i) {
        if (output.at(i).contains(QStringLiteral("No space left on device")))
            return cannotCreate(QStringLiteral("ディスクの空きが足りません (%1)").arg(output.at(i).trimmed()));
    }
    for (qsizetype i = output.size() - 1; i >= 0; --i) {
        if (output.at(i).startsWith(QStringLiteral("ERROR:")))
            return cannotCreate(output.at(i).trimmed());
    }
    for (qsizetype i = output.size() - 1; i >= 0; --i) {
        if (!output.at(i).trimmed().isEmpty())
            return cannotCreate(output.at(i).trimmed());
    }
    return cannotCreate(QStringLiteral("終了コード %1").arg(exitCode));
}

EnvironmentCreation::EnvironmentCreation(QObject *parent) : QObject(parent) {}

EnvironmentCreation::~EnvironmentCreation()
{
    // The processes are ended before the folder is removed, so that they do not go on writing into
    // it. Disconnecting first keeps `stepEnded` from running on an object that is being destroyed.
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->disconnect(this);
        endProcessGroup(SIGKILL);
        m_process->waitForFinished(5000);
        endProcessGroup(SIGKILL); // what the step left behind
    }
    if (m_step == Step::MakingVenv || m_step == Step::Installing)
        QDir(m_request.folder).removeRecursively();
    // Removals still going on are children of this object; a QThread must not be destroyed while
    // it runs, so each is waited for.
    for (QThread *removal : findChildren<QThread *>()) {
        removal->wait();
        delete removal;
    }
}

std::optional<QString> EnvironmentCreation::start(const Request &request)
{
    if (running())
        return std::nullopt;
    // An existing folder must be refused: a later failure or cancel removes the whole folder,
    // which may therefore only be one that this run made.
    if (QFileInfo::exists(request.folder))
        return QStringLiteral("検出用の Python 環境はすでにあります: %1").arg(request.folder);
    // Looked up in the files first, so that a Python without these modules is refused before
    // anything is created.
    const QDir library(request.standardLibrary);
    if (!library.exists(QStringLiteral("venv/__init__.py")) || !library.exists(QStringLiteral("ensurepip/__main__.py")))
        return venvModuleMissing();
    if (!QDir().mkpath(QFileInfo(request.folder).absolutePath()))
        return cannotCreate(QStringLiteral("%1 を作れません").arg(QFileInfo(request.folder).absolutePath()));

    m_request = request;
    m_cancelling = false;
    m_step = Step::MakingVenv;
    emit phaseStarted(QStringLiteral("検出用の Python 環境を作成中: %1").arg(request.folder));
    setPhase(QStringLiteral("環境を作成中"));
    // A program that cannot be launched is not reported by the return value: `runStep` goes to
    // `fail`, and the reason arrives with `finished`.
    runStep(request.python, {QStringLiteral("-m"), QStringLiteral("venv"), request.folder});
    return std::nullopt;
}

// The step's process, once it has ended: possibly from inside its own
// signal, so that it is deleted later.
void EnvironmentCreation::retireProcess()
{
    if (!m_process)
        return;
    m_process->disconnect(this);
    m_process.release()->deleteLater();
}

void EnvironmentCreation::runStep(const QString &program, const QStringList &arguments)
{
    // A cancel that came while no step was at work.
    if (m_cancelling) {
        retireProcess();
        removeThenFinish({false, true, m_request.folder, QString(), QString()});
        return;
    }
    m_output.clear();
    m_pending.clear();
    retireProcess();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(m_request.environment);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // With an empty input, a step that tries to ask something gets end of file instead of waiting
    // for an answer nobody can give.
    m_process->setStandardInputFile(QProcess::nullDevice());
    // A group of its own: a cancel reaches the processes pip starts too.
    m_process->setChildProcessModifier([] { ::setpgid(0, 0); });
    connect(m_process.get(), &QProcess::readyRead, this, &EnvironmentCreation::readOutput);
    connect(m_process.get(), &QProcess::finished, this, &EnvironmentCreation::stepEnded);
    m_process->start(program, arguments);
    if (!m_process->waitForStarted(5000)) {
        const QString error = m_process->errorString();
        m_process->disconnect(this);
        m_group = 0;
        fail(cannotCreate(QStringLiteral("%1 を起動できません (%2)").arg(program, error)));
        return;
    }
    // The child made itself the leader of its group, so its process id is also the group's id.
    m_group = m_process->processId();
}

void EnvironmentCreation::readOutput()
{
    // Output comes in arbitrary pieces, so only whole lines are taken and the rest waits: "Coll"
    // and then "ecting a\nDown" give the line "Collecting a" and leave "Down". Splitting the bytes
    // before decoding also keeps a UTF-8 character from being cut in two.
    m_pending += m_process->readAll();
    QString last;
    for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
        const QString line = QString::fromUtf8(m_pending.first(end)).remove(u'\r');
        m_pending.remove(0, end + 1);
        m_output << line;
        if (!line.trimmed().isEmpty())
            last = line.trimmed();
        // The comparison with `m_phase` lets the phase be announced once. `m_phase` is set
        // directly, since the status emitted below already carries the new phase with this line.
        if (m_step == Step::Installing && !m_cancelling
            && line.startsWith(QStringLiteral("Installing collected packages")) && m_phase != u"インストール中") {
            emit phaseStarted(QStringLiteral("インストール中"));
            m_phase = QStringLiteral("インストール中");
        }
    }
    // One status for each batch read, showing its last line that is not blank, however many lines
    // came at once.
    if (!last.isEmpty() && !m_cancelling)
        emit statusChanged(m_phase + QStringLiteral(": ") + last);
}

void EnvironmentCreation::stepEnded(int exitCode, QProcess::ExitStatus status)
{
    // Takes what is still unread, and then a last line without a newline, so that
    // `creationFailure` sees the whole output.
    readOutput();
    if (!m_pending.isEmpty())
        m_output << QString::fromUtf8(m_pending);
    // The processes the step started and left behind.
    endProcessGroup(SIGKILL);
    // Forgotten once the group is ended: the system may give the number to other processes later,
    // and a cancel must not signal those.
    m_group = 0;
    // Tested before the exit status, since a step ended by SIGTERM would otherwise be reported as
    // a failure.
    if (m_cancelling) {
        removeThenFinish({false, true, m_request.folder, QString(), QString()});
        return;
    }
    if (status != QProcess::NormalExit || exitCode != 0) {
        fail(creationFailure(m_output, exitCode));
        return;
    }
    if (m_step == Step::MakingVenv) {
        m_step = Step::Installing;
        emit phaseStarted(QStringLiteral("ダウンロード中"));
        setPhase(QStringLiteral("ダウンロード中"));
        QStringList arguments{QStringLiteral("-m"),         QStringLiteral("pip"),
                              QStringLiteral("install"),    QStringLiteral("--disable-pip-version-check"),
                              QStringLiteral("--no-input"), QStringLiteral("--progress-bar"),
                              QStringLiteral("off")};
        // An extra index is searched besides the default one, so that ultralytics and its other
        // dependencies are still found there.
        if (m_request.torch == Torch::CpuOnly)
            arguments << QStringLiteral("--extra-index-url") << QString::fromLatin1(cpuIndex);
        arguments << QStringLiteral("ultralytics");
        runStep(QDir(m_request.folder).filePath(QStringLiteral("bin/python")), arguments);
        return;
    }
    // An exit code of 0 is not enough: the run succeeds only when the installed package is found
    // in the environment's files.
    const QString version = ultralyticsIn(m_request.folder);
    if (version.isEmpty()) {
        fail(cannotCreate(QStringLiteral("pip は終わりましたが、ultralytics が見つかりません")));
        return;
    }
    // Idle is set before `finished` is emitted, so that a slot reacting to it finds no step at
    // work.
    m_step = Step::Idle;
    retireProcess();
    emit statusChanged(QString());
    emit finished({true, false, m_request.folder, version, QString()});
}

void EnvironmentCreation::fail(const QString &message)
{
    Outcome outcome;
    outcome.folder = m_request.folder;
    outcome.failure = message;
    removeThenFinish(outcome);
}

// A venv of a large package holds tens of thousands of files: they are
// removed beside the window's thread.
void EnvironmentCreation::removeThenFinish(const Outcome &outcome)
{
    // This step makes `cancel` do nothing while the folder is being removed.
    m_step = Step::Removing;
    emit statusChanged(QString());
    const QString folder = m_request.folder;
    QThread *removal = QThread::create([folder] { QDir(folder).removeRecursively(); });
    removal->setParent(this);
    // With `this` as context the handler runs on this object's thread, not on the one ending.
    // `finished` is emitted shortly before that thread is really over, hence the wait before it is
    // deleted.
    connect(removal, &QThread::finished, this, [this, removal, outcome] {
        removal->wait();
        delete removal;
        retireProcess();
        m_step = Step::Idle;
        m_cancelling = false;
        emit finished(outcome);
    });
    removal->start();
}

void EnvironmentCreation::cancel()
{
    if ((m_step != Step::MakingVenv && m_step != Step::Installing) || m_cancelling)
        return;
    m_cancelling = true;
    emit statusChanged(QString());
    // Only asks the processes to end; the outcome follows from `stepEnded`. Between two steps the
    // group is 0 and nothing is signalled, and `runStep` then finds `m_cancelling` set and starts
    // nothing more.
    endProcessGroup(SIGTERM);
    QTimer::singleShot(termGraceMs, this, [this] {
        if (m_cancelling && m_process && m_process->state() != QProcess::NotRunning)
            endProcessGroup(SIGKILL);
    });
}

void EnvironmentCreation::endProcessGroup(int signal)
{
    // A negative id addresses the whole group. The test matters because `kill` with 0 would signal
    // this program's own group.
    if (m_group > 0)
        ::kill(pid_t(-m_group), signal);
}

void EnvironmentCreation::setPhase(const QString &phase)
{
    m_phase = phase;
    emit statusChanged(phase);
}
