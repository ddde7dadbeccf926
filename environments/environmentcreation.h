#pragma once

#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// Makes a venv for detection and installs the detection package into it with
// pip, each step a child process of its own process group, never inside the
// embedded interpreter: the window goes on answering while it works, and a
// cancel ends every process of the step and removes the half-made venv. pip
// reads its own configuration (PIP_INDEX_URL, PIP_FIND_LINKS, pip.conf) from
// the children's environment, so that a mirror or a folder of wheels serves.
class EnvironmentCreation : public QObject
{
    Q_OBJECT

public:
    // PyTorch's own index of CPU-only wheels, much smaller than the default
    // index's CUDA builds; offered to pip besides the default index.
    static constexpr char cpuIndex[] = "https://download.pytorch.org/whl/cpu";

    enum class Torch { CpuOnly, Cuda };

    struct Request
    {
        QString python;                  // the Python that makes the venv: an installation's own
        QString standardLibrary;         // its standard library, where venv and ensurepip must lie
        QString folder;                  // the venv to make: it must not exist yet
        Torch torch = Torch::CpuOnly;    // which PyTorch pip chooses
        QProcessEnvironment environment; // the children's
    };

    struct Outcome
    {
        bool succeeded = false;
        bool cancelled = false;
        QString folder;      // the venv; gone again unless it succeeded
        QString ultralytics; // the version installed, once it succeeded
        QString failure;     // the message the user reads, once it failed
    };

    explicit EnvironmentCreation(QObject *parent = nullptr);
    // A creation still at work is ended there and its folder removed before
    // this returns.
    ~EnvironmentCreation() override;
    EnvironmentCreation(const EnvironmentCreation &) = delete;
    EnvironmentCreation &operator=(const EnvironmentCreation &) = delete;

    // Begins to make `request`'s venv; finished() tells the end. Where it
    // cannot begin, the message the user reads, and nothing is done.
    std::optional<QString> start(const Request &request);
    // Ends the step at work and removes what was made; finished() follows
    // once the folder is gone.
    void cancel();
    bool running() const { return m_step != Step::Idle; }

signals:
    // One log line a phase: making the venv, downloading, installing.
    void phaseStarted(const QString &line);
    // The status line: the phase, and pip's last line while it runs.
    void statusChanged(const QString &status);
    void finished(const EnvironmentCreation::Outcome &outcome);

private:
    enum class Step { Idle, MakingVenv, Installing, Removing };

    void runStep(const QString &program, const QStringList &arguments);
    void retireProcess();
    void readOutput();
    void stepEnded(int exitCode, QProcess::ExitStatus status);
    void fail(const QString &message);
    void removeThenFinish(const Outcome &outcome);
    void endProcessGroup(int signal);
    void setPhase(const QString &phase);

    Request m_request;
    Step m_step = Step::Idle;
    bool m_cancelling = false;
    std::unique_ptr<QProcess> m_process;
    qint64 m_group = 0;
    QStringList m_output; // the step's lines so far
    QByteArray m_pending; // the step's last line, not yet ended
    QString m_phase;
};

// The message of a step that failed with `exitCode` after printing
// `output`: what the user can do where it is known (the venv module missing,
// the disk full), else pip's last error line, else its last line.
QString creationFailure(const QStringList &output, int exitCode);

// The message where the Python that makes the venv has no venv module:
// Debian ships it apart, as python3-venv.
QString venvModuleMissing();
