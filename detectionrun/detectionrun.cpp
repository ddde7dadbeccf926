#include "detectionrun/detectionrun.h"

#include "common/failure.h"
#include "detection/detectiontext.h"
#include "detection/drawdetections.h"
#include "detection/parsedetectionresults.h"
#include "picture/picturesource.h"
#include "scripthost/outputcapture.h"
#include "scripthost/scripthost.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

QStringList detectionScript()
{
    QFile file(QStringLiteral(":/detectionrun/detect.py"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast(); // the line break that ends the file's last line
    return lines;
}

qsizetype detectionDocumentStart(const QStringList &lines)
{
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (lines.at(i) == u"{")
            return i;
    }
    return std::min<qsizetype>(3, lines.size());
}

bool pictureMissing(const QString &picturePath)
{
    return !QFileInfo(picturePath).isFile();
}

std::optional<QString> missingPackageHint(const QString &failure, const QString &pythonName)
{
    static const QRegularExpression missing(
        QStringLiteral("^ModuleNotFoundError: No module named '(ultralytics|numpy)'$"));
    const QRegularExpressionMatch match = missing.match(failure);
    if (!match.hasMatch())
        return std::nullopt;
    return QStringLiteral("%1 で %2 を探しましたが、見つかりませんでした。%2 の入った site-packages フォルダーを "
                          "Module Path に入力すると、そこから読み込みます")
        .arg(pythonName, match.captured(1));
}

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

namespace {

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

DetectionOutcome runDetection(const DetectionRequest &request, ScriptHost &host, OutputCapture &capture,
                              PictureSource &pictures, const DetectionProgress &progress)
{
    host.setVariable(ScriptHost::Variable::Path, request.modulePath);
    DetectionOutcome outcome;
    try {
        progress.log(QStringLiteral("YOLO検出を開始..."));
        host.setVariable(ScriptHost::Variable::Image, request.picturePath);
        host.setVariable(ScriptHost::Variable::Model, request.modelPath);
        capture.clear();
        if (progress.scriptStarting)
            progress.scriptStarting();
        {
            StatusReporter reporter(host, capture, progress.status);
            host.executeScript(request.script, QStringLiteral("<string>"));
        }
        capture.deleteFirstLines(detectionDocumentStart(capture.lines()));
        const QList<TDetectionResult> results = ParseDetectionResults(capture.text());
        progress.log(QStringLiteral("%1個のオブジェクトを検出しました").arg(results.size()));
        for (qsizetype k = 0; k < results.size(); ++k)
            progress.log(detectionLogLine(int(k + 1), results[k], request.locale));
        // From the file's pixels again, so that an earlier run's boxes are gone.
        outcome.picture = pictures.reload(request.picturePath);
        outcome.picture = DrawDetections(*outcome.picture, results, request.locale);
    } catch (const ScriptCancelled &) {
        outcome.cancelled = true;
        progress.log(QStringLiteral("検出を中止しました"));
    } catch (const std::exception &failure) {
        outcome.failure = messageOf(failure);
        outcome.hint = missingPackageHint(*outcome.failure, host.pythonName());
    }
    return outcome;
}
