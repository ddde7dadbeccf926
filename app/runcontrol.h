#pragma once

#include <QString>

#include <functional>

class Detector;
class QLabel;
class QPushButton;

// Whether a detection run goes on, and what the user asked of it meanwhile:
// the status line and 「中止」 of a long run, a cancel, a close.
class RunControl
{
public:
    RunControl(Detector &detector, QLabel &status, QPushButton &cancelButton);

    // After a run began and after it ended: the window's commands follow.
    std::function<void()> changed;
    // A window closed during the run closes once it has ended.
    std::function<void()> closeWindow;

    // A run goes on for the life of a Scope, however it ends, a failure
    // escaping it included. At its end, input that came in while the script
    // ended reaches the controls while they are still disabled, so that no
    // click of the run's time acts after it.
    class Scope
    {
    public:
        explicit Scope(RunControl &control);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        RunControl &m_control;
    };

    bool running() const { return m_running; }
    // The user cancelled the run that goes on.
    bool cancelled() const { return m_cancelled; }

    // A long run's status, with its cancel control; nothing once it has ended.
    void showStatus(const QString &status);
    // 「中止」, Escape: the script is interrupted.
    void cancel();
    // cancel() while a run goes on; false, and nothing done, while none does.
    bool cancelRunning();
    // The window is being closed: false while no run goes on, and it closes.
    // Else the run is cancelled and the window closes once the run has
    // answered; a run that did not answer in time is stuck in native code or
    // ignores the interrupt (the status line says so), and `endAtOnce` ends
    // the program.
    bool holdClose(const std::function<void()> &endAtOnce);

private:
    Detector &m_detector;
    QLabel &m_status;
    QPushButton &m_cancelButton;
    bool m_running = false;
    bool m_cancelled = false;
    bool m_closeAfterRun = false;
};
