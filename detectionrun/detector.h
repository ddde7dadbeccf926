#pragma once

#include "detectionrun/detectionrun.h"
#include "picture/picture.h"
#include "picture/picturesource.h"

#include <QString>
#include <QStringList>

#include <optional>

class OutputCapture;
class ScriptHost;

// What the window asks of the detection: it holds the script host and the
// capture of what the script prints, and keeps the last picture decoded, so
// that the window knows no interpreter and every host variable is set here.
// The host exists once a process; many detectors may share it (tests build a
// window, and so a detector, per test), one run at a time.
class Detector
{
public:
    Detector(ScriptHost &host, OutputCapture &capture, PictureSource::Decoder decode = loadPicture);

    // The picture of `path` decoded afresh and kept for the next run. Throws
    // Failure.
    Picture load(const QString &path);

    // What the script reads as `threshold`.
    void setThreshold(double threshold);

    // The Detect command's work after the picture was found to exist: sets
    // the host variables, runs the script, takes the detection document from
    // the capture (dropping the lines before it there), parses it, logs the
    // count and every record, reloads the picture and draws the records on
    // it. A failure on the way ends the run and comes back as the outcome's
    // message, logged as an error line and followed by the hint, as is the
    // hint of a run that found nothing; what was logged before stays logged. While the script runs
    // the thread's events are handled; cancel() ends the run with its log
    // line and nothing else.
    DetectionOutcome detect(const DetectionRequest &request, const DetectionProgress &progress);

    // The detection package's name of what the model at `modelPath` does
    // ("detect", "segment", "pose", "classify", "obb"), asked of the package;
    // nothing when it cannot tell. Loads the model, so it costs what loading
    // it costs. The capture is left as it was.
    std::optional<QString> modelTask(const QString &modelPath);

    // Interrupts the script that runs; a run that does not answer within a
    // few seconds is overdue.
    void cancel();
    bool cancelOverdue() const;

    // What the script printed last, as the window's hidden memo shows it:
    // the newest outputLinesShown lines the capture keeps. A text box takes
    // seconds for the 600,000 lines of a crowded segmentation's document.
    static constexpr qsizetype outputLinesShown = 10000;
    QStringList outputLines() const;
    // The interpreter's name and version, as the version box shows them.
    QString pythonName() const;
    // The interpreter's per-user site-packages folder: the module path's default.
    QString userSitePackages() const;

private:
    ScriptHost &m_host;
    OutputCapture &m_capture;
    PictureSource m_pictures;
};
