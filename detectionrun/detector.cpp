/*
 * Hands detection work to the interpreter's thread and brings its reports back to the thread that
 * made the detector. A posted job holds the shared state and sends each report through its queue;
 * the closures queued there are the only place where a job touches the detector's members, which
 * therefore need no lock. A run is recorded when it is handed over and cleared by its last queued
 * closure, just before the caller's callback. Between the two, a timer and the cancel path refresh
 * the status line.
 */
#include "detectionrun/detector.h"

#include "common/failure.h"
#include "detectionrun/scriptdetection.h"
#include "scripthost/interpreterthread.h"
#include "scripthost/outputcapture.h"

#include <mutex>
#include <utility>

// What the detector's jobs share with it: they may outlive it on the
// interpreter's thread, so they hold this, not the detector. `receiver`, of
// the detector's thread, is where their reports go; once it is gone (under
// the lock) they go nowhere.
struct Detector::Shared
{
    // The capture is held by reference, so it must outlive the jobs that share this struct, not
    // just the detector.
    Shared(OutputCapture &capture, PictureSource::Decoder decode) : capture(capture), pictures(std::move(decode)) {}

    // Calls `call` on the detector's thread, after what was queued before it.
    void queue(std::function<void()> call)
    {
        // The lock covers both the check and the posting; otherwise the destructor could delete
        // the receiver between them.
        const std::lock_guard lock(mutex);
        if (receiver)
            QMetaObject::invokeMethod(receiver, std::move(call), Qt::QueuedConnection);
    }

    Picture reload(const QString &path)
    {
        // Held for the whole reload, so a load from the window waits until the run has its
        // picture, and the other way round.
        const std::lock_guard lock(pictureMutex);
        return pictures.reload(path);
    }

    std::mutex mutex;
    QObject *receiver = nullptr;
    OutputCapture &capture;
    std::mutex pictureMutex; // the window loads what it shows, a run reloads it
    PictureSource pictures;
};

// The calls of `progress`, each made on the detector's thread.
DetectionProgress Detector::queued(const std::shared_ptr<Shared> &shared, const DetectionProgress &progress)
{
    // A callback that is not set stays empty here, so code that tests for `record` still falls
    // back to `log`. `status` is left out on purpose: the detector's timer makes those calls.
    DetectionProgress across;
    // The message is captured by value, since the caller's reference may be gone when the queued
    // call runs.
    if (progress.log)
        across.log = [shared, log = progress.log](const QString &message) { shared->queue([=] { log(message); }); };
    if (progress.scriptStarting)
        across.scriptStarting = [shared, starting = progress.scriptStarting] { shared->queue(starting); };
    if (progress.record)
        across.record = [shared, record = progress.record](qsizetype index, const QString &line) {
            shared->queue([=] { record(index, line); });
        };
    return across;
}

Detector::Detector(InterpreterThread &python, OutputCapture &capture, PictureSource::Decoder decode)
    : m_python(python), m_shared(std::make_shared<Shared>(capture, std::move(decode)))
{
    // A QObject belongs to the thread that creates it, which is what directs queued calls to the
    // detector's thread. It has no parent; the destructor deletes it.
    m_shared->receiver = new QObject;
    m_statusTimer.setInterval(statusInterval);
    QObject::connect(&m_statusTimer, &QTimer::timeout, [this] { showStatus(); });
}

Detector::~Detector()
{
    if (m_run || m_warmingUp)
        m_python.cancel(m_lastJob);
    QObject *receiver = nullptr;
    {
        // Once the pointer is cleared under the lock, no job can reach the receiver, so it can be
        // deleted after the lock is released.
        const std::lock_guard lock(m_shared->mutex);
        receiver = std::exchange(m_shared->receiver, nullptr);
    }
    delete receiver; // with what was queued to it
}

Picture Detector::load(const QString &path)
{
    const std::lock_guard lock(m_shared->pictureMutex);
    return m_shared->pictures.load(path);
}

void Detector::detect(const DetectionRequest &request, const DetectionProgress &progress,
                      std::function<void(DetectionOutcome)> finished)
{
    const std::shared_ptr<Shared> shared = m_shared;
    const quint64 job =
        m_python.post([shared, request, across = queued(shared, progress), finished = std::move(finished),
                       this](ScriptHost &host, const InterpreterThread::Job &) {
            ScriptDetection detection(host, shared->capture,
                                      [shared](const QString &path) { return shared->reload(path); });
            DetectionOutcome outcome;
            // An exception becomes part of the outcome, so `finished` is still called and the run
            // is still cleared.
            try {
                outcome = detection.detect(request, across);
            } catch (const std::exception &failure) {
                outcome.escaped = messageOf(failure);
            }
            // `this` is reached only while the receiver lives, which it outlives.
            shared->queue([this, finished, outcome = std::move(outcome)]() mutable {
                // Cleared first, so that `finished` finds running() false and the status line
                // blank, and may start another run.
                end();
                finished(std::move(outcome));
            });
        });
    // The job may already be done by now, but its closing closure waits for this thread's event
    // loop, so end() cannot come before begin().
    begin(job, false, progress.status);
}

void Detector::runFolder(const FolderRequest &request, const FolderProgress &progress,
                         std::function<void(FolderOutcome)> finished)
{
    const std::shared_ptr<Shared> shared = m_shared;
    FolderProgress across;
    across.log = [shared, log = progress.log](const QString &message) { shared->queue([=] { log(message); }); };
    // The picture's line is stored, not reported directly, so that showStatus can put the cancel
    // messages above it. It is shown at once, without waiting for the next tick.
    across.status = [shared, this](const QString &status) {
        shared->queue([this, status] {
            if (m_run) {
                m_run->folderStatus = status;
                showStatus();
            }
        });
    };
    if (progress.pictureDone)
        across.pictureDone = [shared, done = progress.pictureDone](qsizetype count) {
            shared->queue([=] { done(count); });
        };
    const quint64 job = m_python.post([shared, request, across, finished = std::move(finished),
                                       this](ScriptHost &host, const InterpreterThread::Job &job) mutable {
        ScriptDetection detection(host, shared->capture,
                                  [shared](const QString &path) { return shared->reload(path); });
        // Refers to the job by reference, which is valid because the folder run ends before this
        // function returns.
        across.cancelled = [&job] { return job.cancelled(); };
        // The leading :: is needed, as the plain name would find this member function.
        FolderOutcome outcome = ::runFolder(request, detection, across);
        shared->queue([this, finished, outcome = std::move(outcome)]() mutable {
            end();
            finished(std::move(outcome));
        });
    });
    begin(job, true, progress.status);
}

void Detector::warmUp(const DetectionRequest &request)
{
    if (m_run || m_warmingUp)
        return;
    const std::shared_ptr<Shared> shared = m_shared;
    // Set in place of m_run, so running() stays false and no status appears during a warm-up. It
    // is reset through the queue, on this thread.
    m_warmingUp = true;
    m_lastJob = m_python.post([shared, request, this](ScriptHost &host, const InterpreterThread::Job &) {
        ScriptDetection(host, shared->capture, {}).warmUp(request);
        shared->queue([this] { m_warmingUp = false; });
    });
    ++m_jobsHandedOver;
}

void Detector::begin(quint64 job, bool folder, std::function<void(const QString &)> report)
{
    m_lastJob = job;
    ++m_jobsHandedOver;
    // Filled by position: job, started, cancelled, folder, folderStatus, report, shown.
    m_run = Run{job, {}, {}, folder, {}, std::move(report), {}};
    m_run->started.start();
    if (m_run->report)
        m_statusTimer.start();
}

void Detector::end()
{
    m_statusTimer.stop();
    const std::optional<Run> run = std::exchange(m_run, std::nullopt);
    // A run that never showed a status, such as one of 300 ms, gets no blank call either.
    if (run && run->report && !run->shown.isEmpty())
        run->report(QString());
}

void Detector::showStatus()
{
    if (!m_run || !m_run->report)
        return;
    const std::chrono::milliseconds elapsed(m_run->started.elapsed());
    QString status;
    // A cancel takes precedence over everything and shows even within the first 500 ms. Folder
    // runs skip that delay too; a single run at 400 ms leaves the text empty.
    if (m_run->cancelled)
        status = runStatus(elapsed, QString(), cancelOverdue() ? RunState::Stuck : RunState::Cancelling);
    else if (m_run->folder)
        status = m_run->folderStatus;
    else if (elapsed >= statusDelay)
        status = runStatus(elapsed, m_shared->capture.lastLine(), RunState::Working);
    // Reported only on a change, so most ticks of 100 ms stay silent while the seconds and the
    // package's last line are the same.
    if (status != m_run->shown)
        m_run->report(m_run->shown = status);
}

void Detector::cancel()
{
    if (!m_run)
        return;
    // A repeated cancel keeps the first clock: with the default grace of 5000 ms, cancels at 2 s
    // and 6 s make the run overdue at 7 s. The request itself is sent again each time.
    if (!m_run->cancelled)
        m_run->cancelled.emplace().start();
    m_python.cancel(m_run->job);
    showStatus();
}

bool Detector::cancelOverdue() const
{
    return m_run && m_run->cancelled && std::chrono::milliseconds(m_run->cancelled->elapsed()) >= m_cancelGrace;
}

QStringList Detector::outputLines() const
{
    return m_shared->capture.lines();
}

QString Detector::pythonName() const
{
    return m_python.pythonName();
}

QString Detector::userSitePackages() const
{
    return m_python.userSitePackages();
}
