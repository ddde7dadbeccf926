/*
 * Tracks a detection run between begin() and end(), and lets a cancel, an Escape or a window close
 * act on it meanwhile. Cancelling only asks the detector to stop; the run counts as going on until
 * end() is called. A close during the run is remembered, and end() carries it out last.
 */
#include "app/runcontrol.h"

#include "detectionrun/detector.h"

#include <QLabel>
#include <QPushButton>

#include <utility>

RunControl::RunControl(Detector &detector, QLabel &status, QPushButton &cancelButton,
                       std::function<Clock::time_point()> clock)
    : m_detector(detector), m_status(status), m_cancelButton(cancelButton), m_clock(std::move(clock))
{
}

void RunControl::begin()
{
    m_running = true;
    m_busy.emplace();
    if (changed)
        changed();
}

void RunControl::end()
{
    // An end() without a run going on does nothing, so the end time stays that of the real end.
    if (!std::exchange(m_running, false))
        return;
    m_ended = m_clock();
    m_busy.reset();
    showStatus(QString());
    if (changed)
        changed();
    if (std::exchange(m_closeAfterRun, false) && closeWindow)
        closeWindow();
}

void RunControl::showStatus(const QString &status)
{
    m_status.setText(m_status.fontMetrics().elidedText(status, Qt::ElideRight, m_status.width()));
    m_status.setToolTip(status);
    m_status.setVisible(!status.isEmpty());
    m_cancelButton.setVisible(!status.isEmpty());
}

void RunControl::cancel()
{
    m_detector.cancel();
}

bool RunControl::cancelRunning()
{
    if (!m_running)
        return false;
    cancel();
    return true;
}

RunControl::Escape RunControl::escape()
{
    if (cancelRunning())
        return Escape::CancelRun;
    return escapeMeantForEndedRun(m_ended, m_clock()) ? Escape::Nothing : Escape::CloseWindow;
}

bool escapeMeantForEndedRun(std::optional<RunControl::Clock::time_point> ended, RunControl::Clock::time_point now)
{
    // The bound is exclusive: for a run that ended at 10.0 s, an Escape at 10.9 s still belongs to
    // it, and one at 11.0 s does not.
    return ended && now - *ended < lateEscape;
}

bool RunControl::holdClose(const std::function<void()> &endAtOnce)
{
    if (!m_running)
        return false;
    if (m_detector.cancelOverdue()) {
        endAtOnce();
        return true;
    }
    m_closeAfterRun = true;
    m_detector.cancel();
    return true;
}
