#include "app/runcontrol.h"

#include "detectionrun/detector.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include <utility>

RunControl::RunControl(Detector &detector, QLabel &status, QPushButton &cancelButton,
                       std::function<Clock::time_point()> clock)
    : m_detector(detector), m_status(status), m_cancelButton(cancelButton), m_clock(std::move(clock))
{
}

RunControl::Scope::Scope(RunControl &control) : m_control(control)
{
    m_control.m_running = true;
    if (m_control.changed)
        m_control.changed();
}

RunControl::Scope::~Scope()
{
    QCoreApplication::processEvents();
    m_control.m_running = false;
    m_control.m_ended = m_control.m_clock();
    m_control.m_cancelled = false;
    if (m_control.changed)
        m_control.changed();
    if (std::exchange(m_control.m_closeAfterRun, false) && m_control.closeWindow)
        m_control.closeWindow();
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
    m_cancelled = m_running;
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
    m_cancelled = true;
    m_detector.cancel();
    return true;
}
