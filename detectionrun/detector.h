#pragma once

#include "detectionrun/detectionrun.h"
#include "detectionrun/folderrun.h"
#include "picture/picture.h"
#include "picture/picturesource.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class InterpreterThread;
class OutputCapture;

// What the window asks of the detection. The work is handed to the
// interpreter's thread; what it reports (log lines, the status line, the
// outcome) comes back through this thread's event loop, in the order made,
// so the window never waits for a script. Keeps the last picture decoded for
// the next run. The interpreter exists once a process; many detectors may
// share it (tests build a window, and so a detector, per test), their work
// done one job at a time.
//
// Precondition for every call: the thread that made the detector.
class Detector
{
public:
    Detector(InterpreterThread &python, OutputCapture &capture, PictureSource::Decoder decode = loadPicture);
    // Cancels what it handed over and is not done; never waits for it. What
    // it would still report is dropped.
    ~Detector();
    Detector(const Detector &) = delete;
    Detector &operator=(const Detector &) = delete;

    // The picture of `path` decoded afresh and kept for the next run. Throws
    // Failure.
    Picture load(const QString &path);

    // The Detect command's work after the picture was found to exist (what
    // the interpreter's thread does is ScriptDetection::detect). The calls of
    // `progress` and then `finished` come on this thread. Its status line is
    // this thread's own: from statusDelay into the run, every
    // statusInterval, how long it has gone on and what the package printed
    // last, whatever the package does meanwhile; an empty text at its end.
    void detect(const DetectionRequest &request, const DetectionProgress &progress,
                std::function<void(DetectionOutcome)> finished);

    // The run over a folder (runFolder on the interpreter's thread); its
    // calls come on this thread as detect()'s do.
    void runFolder(const FolderRequest &request, const FolderProgress &progress,
                   std::function<void(FolderOutcome)> finished);

    // While nothing of this detector runs or waits: imports the detection
    // package and loads the model of `request` on the interpreter's thread,
    // so that the next run costs only its prediction. A run asked for
    // meanwhile waits for it. Shows nothing, whatever happens.
    void warmUp(const DetectionRequest &request);

    // A run or a folder run was handed over and has not come back.
    bool running() const { return m_run.has_value(); }
    // Cancels the run (and the warm-up it waits for): its script is
    // interrupted at its next Python instruction. Nothing when none goes on.
    void cancel();
    // The run has not come back within the cancel's grace: it is stuck in
    // native code or does not let itself be interrupted.
    bool cancelOverdue() const;
    void setCancelGrace(std::chrono::milliseconds grace) { m_cancelGrace = grace; }

    // What the script printed, as the capture keeps it.
    QStringList outputLines() const;
    // The interpreter's name and version, as the version box shows them.
    QString pythonName() const;
    // The interpreter's per-user site-packages folder: the module path's default.
    QString userSitePackages() const;

    // The jobs handed over so far, warm-ups included: for tests and benchmarks.
    quint64 jobsHandedOver() const { return m_jobsHandedOver; }

private:
    struct Shared;
    // The run handed over and not yet back, with what its status line shows.
    // (No member initialisers: clang cannot default-construct a nested class
    // that has them before the enclosing class is complete.)
    struct Run
    {
        quint64 job;
        QElapsedTimer started;
        std::optional<QElapsedTimer> cancelled;
        bool folder;
        QString folderStatus; // a folder run's line of the picture it is at
        std::function<void(const QString &)> report;
        QString shown;
    };
    static DetectionProgress queued(const std::shared_ptr<Shared> &shared, const DetectionProgress &progress);
    void begin(quint64 job, bool folder, std::function<void(const QString &)> report);
    void end();
    void showStatus();

    InterpreterThread &m_python;
    std::shared_ptr<Shared> m_shared;
    QTimer m_statusTimer;
    std::optional<Run> m_run;
    quint64 m_lastJob = 0;
    bool m_warmingUp = false;
    quint64 m_jobsHandedOver = 0;
    std::chrono::milliseconds m_cancelGrace{5000};
};
