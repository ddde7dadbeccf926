/*
 * Runs a detection script in the host interpreter and turns what it prints into results and a
 * drawn picture. Input reaches the script as host variables set before it runs, and its output
 * comes back through the shared capture, where the detection document is found and parsed. A
 * warm-up sends the same script through the host with the capture muted, while a detection clears
 * the capture first and reads it afterwards. Failures inside the guarded part come back in the
 * outcome instead of being thrown.
 */
#include "detectionrun/scriptdetection.h"

#include "common/failure.h"
#include "detection/drawdetections.h"
#include "detection/parsedetectionresults.h"
#include "scripthost/outputcapture.h"
#include "scripthost/scripthost.h"

#include <QDateTime>
#include <QScopeGuard>

#include <utility>

namespace {

const QString scriptFileName = QStringLiteral("<string>");

} // namespace

ScriptDetection::ScriptDetection(ScriptHost &host, OutputCapture &capture, Reload reload)
    : m_host(host), m_capture(capture), m_reload(std::move(reload))
{
}

void ScriptDetection::warmUp(const DetectionRequest &request)
{
    // Muted, not saved and put back: the window may clear the capture
    // meanwhile, and that must stand.
    m_capture.setMuted(true);
    // Unmutes on every way out, including an exception the catch below does not take; otherwise
    // later runs would leave nothing in the capture to parse.
    const auto unmute = qScopeGuard([this] { m_capture.setMuted(false); });
    try {
        m_host.setVariable(ScriptHost::Variable::Path, request.modulePath);
        // Cleared rather than left alone, so that the script does not meet the picture of an
        // earlier detection here.
        m_host.clearVariable(ScriptHost::Variable::Image);
        m_host.setVariable(ScriptHost::Variable::Model, request.modelPath);
        m_host.setVariable(ScriptHost::Variable::Threshold, request.threshold);
        m_host.executeScript(request.script, scriptFileName);
    } catch (const std::exception &) {
        // The run fails the same way and says why.
    }
}

DetectionOutcome ScriptDetection::detect(const DetectionRequest &request, const DetectionProgress &progress)
{
    // Before the run's guarded block: a module path the interpreter refuses
    // escapes to the caller as the command's failure, not the run's.
    m_host.setVariable(ScriptHost::Variable::Path, request.modulePath);
    DetectionOutcome outcome;
    const QDateTime started = QDateTime::currentDateTime();
    try {
        progress.log(QStringLiteral("YOLO検出を開始..."));
        m_host.setVariable(ScriptHost::Variable::Image, request.picturePath);
        m_host.setVariable(ScriptHost::Variable::Model, request.modelPath);
        m_host.setVariable(ScriptHost::Variable::Threshold, request.threshold);
        // Emptied just before the script starts, so that the document parsed below cannot be one
        // that an earlier run printed.
        m_capture.clear();
        if (progress.scriptStarting)
            progress.scriptStarting();
        m_host.executeScript(request.script, scriptFileName);
        m_capture.deleteFirstLines(detectionDocumentStart(m_capture.text()));
        DetectionDocument document = ParseDetectionDocument(m_capture.text());
        // Logged before the picture is reloaded, so that the records stay in the log even when
        // reloading or drawing throws.
        logDetections(document, progress, request.locale);
        // From the file's pixels again, so that an earlier run's boxes are gone.
        outcome.picture = m_reload(request.picturePath);
        outcome.picture = DrawDetections(*outcome.picture, document.records, document.classes, request.locale);
        // The document is moved away here, so this has to stay the last use of it, after logging
        // and drawing.
        outcome.results = detectionResults(request, outcome.picture->image.size(), started, std::move(document));
    } catch (const ScriptCancelled &) {
        outcome.cancelled = true;
        progress.log(QStringLiteral("検出を中止しました"));
    } catch (const std::exception &failure) {
        outcome.failure = messageOf(failure);
        const std::optional<QString> missing = missingPackage(*outcome.failure);
        outcome.hint =
            missingPackageHint(*outcome.failure, m_host.pythonName(),
                               missing && request.packageElsewhere ? request.packageElsewhere(*missing) : std::nullopt);
        // The default model's hint is only a fallback: a missing package is the more direct cause,
        // and one hint at most is given.
        if (!outcome.hint)
            outcome.hint = missingDefaultModelHint(request.modelPath, request.modelChosen);
    }
    if (outcome.failure)
        progress.log(QStringLiteral("エラー: ") + *outcome.failure);
    if (outcome.hint)
        progress.log(*outcome.hint);
    return outcome;
}
