#pragma once

#include "detectionrun/detectionrun.h"
#include "picture/picture.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class OutputCapture;
class ScriptHost;

// The detection as the interpreter's thread does it, once a run was handed
// there: every host variable is set here, the script runs, its document is
// taken from the capture and parsed, and the picture is reloaded and drawn
// on. Its progress calls come on that thread; the detector passes them on to
// the window's.
class ScriptDetection
{
public:
    // The picture of a path as its file holds it now. Throws Failure.
    using Reload = std::function<Picture(const QString &path)>;

    ScriptDetection(ScriptHost &host, OutputCapture &capture, Reload reload);

    // The Detect command's work after the picture was found to exist: sets
    // the host variables for this run (the module path, the picture, the
    // model and the threshold of `request`), runs the script, takes the
    // detection document from the capture (dropping the lines before it
    // there), parses it, logs the count and every record, reloads the picture
    // and draws the records on it. A failure on the way ends the run and comes
    // back as the outcome's message, logged as an error line and followed by
    // the hint, as is the hint of a run that found nothing; what was logged
    // before stays logged. A cancel ends the run with its log line and
    // nothing else.
    DetectionOutcome detect(const DetectionRequest &request, const DetectionProgress &progress);

    // The detection package's name of what the model at `modelPath` does
    // ("detect", "segment", "pose", "classify", "obb"), asked of the package;
    // nothing when it cannot tell. The capture is left as it was.
    std::optional<QString> modelTask(const QString &modelPath);

    // Imports the detection package and loads the model of `request` (the
    // script keeps it for the runs that follow), so that a run costs only its
    // prediction. A failure, and whatever it printed, leave no trace: the run
    // reports them as usual. Cancelled like a run.
    void warmUp(const DetectionRequest &request);

private:
    ScriptHost &m_host;
    OutputCapture &m_capture;
    Reload m_reload;
};
