#include "detectionrun/detector.h"

#include "common/failure.h"
#include "detection/detectiontext.h"
#include "detection/drawdetections.h"
#include "detection/parsedetectionresults.h"
#include "scripthost/outputcapture.h"
#include "scripthost/scripthost.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include <utility>

namespace {

// The status line of a run that has gone on for `elapsed`, whose package
// printed `lastLine` last; `stuck` when it has not answered a cancel in time.
QString runStatus(std::chrono::milliseconds elapsed, const QString &lastLine, bool stuck)
{
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    if (stuck)
        return QStringLiteral("検出中 %1 秒: 中止に応答がありません。もう一度閉じると設定を保存してすぐに終了します")
            .arg(seconds);
    const QString line = lastLine.trimmed();
    return line.isEmpty() ? QStringLiteral("検出中 %1 秒").arg(seconds)
                          : QStringLiteral("検出中 %1 秒: %2").arg(seconds).arg(line);
}

// Tells the run's status while the script runs; its timer fires inside the
// script, where the host handles the thread's events.
class StatusReporter
{
public:
    StatusReporter(const ScriptHost &host, const OutputCapture &capture,
                   const std::function<void(const QString &)> &report)
        : m_report(report)
    {
        if (!m_report)
            return;
        m_started.start();
        m_timer.setInterval(statusInterval);
        QObject::connect(&m_timer, &QTimer::timeout, [this, &host, &capture] {
            const std::chrono::milliseconds elapsed(m_started.elapsed());
            if (elapsed < statusDelay)
                return;
            const QString status = runStatus(elapsed, capture.lastLine(), host.cancelOverdue());
            if (status != m_shown)
                m_report(m_shown = status);
        });
        m_timer.start();
    }
    ~StatusReporter()
    {
        if (m_report && !m_shown.isEmpty())
            m_report(QString());
    }
    StatusReporter(const StatusReporter &) = delete;
    StatusReporter &operator=(const StatusReporter &) = delete;

private:
    const std::function<void(const QString &)> &m_report;
    QElapsedTimer m_started;
    QTimer m_timer;
    QString m_shown;
};

} // namespace

Detector::Detector(ScriptHost &host, OutputCapture &capture, PictureSource::Decoder decode)
    : m_host(host), m_capture(capture), m_pictures(std::move(decode))
{
}

Picture Detector::load(const QString &path)
{
    return m_pictures.load(path);
}

void Detector::setThreshold(double threshold)
{
    m_host.setVariable(ScriptHost::Variable::Threshold, threshold);
}

void Detector::cancel()
{
    m_host.cancel();
}

bool Detector::cancelOverdue() const
{
    return m_host.cancelOverdue();
}

QStringList Detector::outputLines() const
{
    return m_capture.lines();
}

QString Detector::pythonName() const
{
    return m_host.pythonName();
}

QString Detector::userSitePackages() const
{
    return m_host.userSitePackages();
}

std::optional<QString> Detector::modelTask(const QString &modelPath)
{
    const QStringList kept = m_capture.lines();
    m_host.setVariable(ScriptHost::Variable::Model, modelPath);
    std::optional<QString> task;
    try {
        m_capture.clear();
        // Named so that nothing of the user's script is overwritten, and
        // removed again; the task is the last line, after anything the
        // package prints while loading.
        m_host.executeScript({QStringLiteral("from ultralytics.models import YOLO as _orvisk_yolo"),
                              QStringLiteral("try:"), QStringLiteral("    print(_orvisk_yolo(model.value).task)"),
                              QStringLiteral("finally:"), QStringLiteral("    del _orvisk_yolo")},
                             QStringLiteral("<string>"));
        if (!m_capture.lines().isEmpty())
            task = m_capture.lines().constLast().trimmed();
    } catch (const std::exception &) {
        // The package cannot load it either: the run's own failure says why.
    }
    m_capture.clear();
    for (const QString &line : kept)
        m_capture.write(line + u'\n');
    return task;
}

DetectionOutcome Detector::detect(const DetectionRequest &request, const DetectionProgress &progress)
{
    // Before the run's guarded block: a module path the interpreter refuses
    // escapes to the caller as the command's failure, not the run's.
    m_host.setVariable(ScriptHost::Variable::Path, request.modulePath);
    DetectionOutcome outcome;
    bool foundNothing = true;
    const QDateTime started = QDateTime::currentDateTime();
    try {
        progress.log(QStringLiteral("YOLO検出を開始..."));
        m_host.setVariable(ScriptHost::Variable::Image, request.picturePath);
        m_host.setVariable(ScriptHost::Variable::Model, request.modelPath);
        m_capture.clear();
        if (progress.scriptStarting)
            progress.scriptStarting();
        {
            StatusReporter reporter(m_host, m_capture, progress.status);
            m_host.executeScript(request.script, QStringLiteral("<string>"));
        }
        m_capture.deleteFirstLines(detectionDocumentStart(m_capture.lines()));
        QList<PrintedNumbers> printed;
        QMap<int, QString> classNames;
        QList<TDetectionResult> results = ParseDetectionResults(m_capture.text(), printed, &classNames);
        foundNothing = results.isEmpty();
        progress.log(QStringLiteral("%1個のオブジェクトを検出しました").arg(results.size()));
        for (qsizetype k = 0; k < results.size(); ++k) {
            const QString line = detectionLogLine(int(k + 1), results[k], request.locale);
            if (progress.record)
                progress.record(k, line);
            else
                progress.log(line);
        }
        // From the file's pixels again, so that an earlier run's boxes are gone.
        outcome.picture = m_pictures.reload(request.picturePath);
        outcome.picture = DrawDetections(*outcome.picture, results, request.locale);
        outcome.results = DetectionResults{QFileInfo(request.picturePath).absoluteFilePath(),
                                           outcome.picture->image.size(),
                                           QFileInfo(request.modelPath).absoluteFilePath(),
                                           request.threshold,
                                           started,
                                           std::move(results),
                                           std::move(printed),
                                           std::move(classNames)};
    } catch (const ScriptCancelled &) {
        outcome.cancelled = true;
        progress.log(QStringLiteral("検出を中止しました"));
    } catch (const std::exception &failure) {
        outcome.failure = messageOf(failure);
        outcome.hint = missingPackageHint(*outcome.failure, m_host.pythonName());
        if (!outcome.hint)
            outcome.hint = missingDefaultModelHint(request.modelPath, request.modelChosen);
    }
    // Only then: asking loads the model a second time.
    if (foundNothing && !outcome.hint && request.modelChosen) {
        if (const std::optional<QString> task = modelTask(request.modelPath))
            outcome.hint = boxlessModelHint(request.modelPath, *task);
    }
    if (outcome.failure)
        progress.log(QStringLiteral("エラー: ") + *outcome.failure);
    if (outcome.hint)
        progress.log(*outcome.hint);
    return outcome;
}
