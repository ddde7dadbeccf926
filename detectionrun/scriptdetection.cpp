#include "detectionrun/scriptdetection.h"

#include "common/failure.h"
#include "detection/detectiontext.h"
#include "detection/drawdetections.h"
#include "detection/parsedetectionresults.h"
#include "scripthost/outputcapture.h"
#include "scripthost/scripthost.h"

#include <QDateTime>
#include <QFileInfo>

#include <utility>

namespace {

const QString scriptFileName = QStringLiteral("<string>");

} // namespace

ScriptDetection::ScriptDetection(ScriptHost &host, OutputCapture &capture, Reload reload)
    : m_host(host), m_capture(capture), m_reload(std::move(reload))
{
}

std::optional<QString> ScriptDetection::modelTask(const QString &modelPath)
{
    const OutputCapture::Saved kept = m_capture.save();
    m_host.setVariable(ScriptHost::Variable::Model, modelPath);
    std::optional<QString> task;
    try {
        m_capture.clear();
        // Through the script's own loading, which keeps the model it loaded;
        // the task is the last line, after anything the package prints while
        // loading.
        m_host.executeScript({QStringLiteral("print(load_model(model.value).task)")}, scriptFileName);
        if (const QStringList lines = m_capture.lines(); !lines.isEmpty())
            task = lines.constLast().trimmed();
    } catch (const std::exception &) {
        // The package cannot load it either: the run's own failure says why.
    }
    m_capture.restore(kept);
    return task;
}

void ScriptDetection::warmUp(const DetectionRequest &request)
{
    const OutputCapture::Saved kept = m_capture.save();
    try {
        m_host.setVariable(ScriptHost::Variable::Path, request.modulePath);
        m_host.clearVariable(ScriptHost::Variable::Image);
        m_host.setVariable(ScriptHost::Variable::Model, request.modelPath);
        m_host.setVariable(ScriptHost::Variable::Threshold, request.threshold);
        m_host.executeScript(request.script, scriptFileName);
    } catch (const std::exception &) {
        // The run fails the same way and says why.
    }
    m_capture.restore(kept);
}

DetectionOutcome ScriptDetection::detect(const DetectionRequest &request, const DetectionProgress &progress)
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
        m_host.setVariable(ScriptHost::Variable::Threshold, request.threshold);
        m_capture.clear();
        if (progress.scriptStarting)
            progress.scriptStarting();
        m_host.executeScript(request.script, scriptFileName);
        m_capture.deleteFirstLines(detectionDocumentStart(m_capture.lines()));
        QList<PrintedNumbers> printed;
        QList<TDetectionResult> results = ParseDetectionResults(m_capture.text(), printed);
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
        outcome.picture = m_reload(request.picturePath);
        outcome.picture = DrawDetections(*outcome.picture, results, request.locale);
        outcome.results = DetectionResults{QFileInfo(request.picturePath).absoluteFilePath(),
                                           outcome.picture->image.size(),
                                           QFileInfo(request.modelPath).absoluteFilePath(),
                                           request.threshold,
                                           started,
                                           std::move(results),
                                           std::move(printed)};
    } catch (const ScriptCancelled &) {
        outcome.cancelled = true;
        progress.log(QStringLiteral("検出を中止しました"));
    } catch (const std::exception &failure) {
        outcome.failure = messageOf(failure);
        outcome.hint = missingPackageHint(*outcome.failure, m_host.pythonName());
    }
    if (foundNothing && !outcome.hint && !outcome.cancelled && request.modelChosen) {
        if (const std::optional<QString> task = modelTask(request.modelPath))
            outcome.hint = boxlessModelHint(request.modelPath, *task);
    }
    if (outcome.failure)
        progress.log(QStringLiteral("エラー: ") + *outcome.failure);
    if (outcome.hint)
        progress.log(*outcome.hint);
    return outcome;
}
