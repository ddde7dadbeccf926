#pragma once

#include "app/busypointer.h"

#include <QString>

#include <functional>
#include <optional>

class Detector;
class QLabel;
class QPushButton;

// Whether a detection run goes on, and what the user asked of it meanwhile:
// the status line and 「中止」 of a long run, a cancel, a close. A run is
// handed to the interpreter's thread and comes back later through the event
// loop; in between the window lives, its commands that could start another
// run or change this one disabled.
class RunControl
{
public:
    RunControl(Detector &detector, QLabel &status, QPushButton &cancelButton);

    // After a run began and after it ended: the window's commands follow.
    std::function<void()> changed;
    // A window closed during the run closes once it has ended.
    std::function<void()> closeWindow;

    // A run was handed over: the busy pointer until it ends.
    void begin();
    // The run came back. A window closed meanwhile closes now.
    void end();
    // Before a box that tells how the run ended: the ordinary pointer.
    void endBusyPointer() { m_busy.reset(); }

    // Ends the run as it goes out of scope, however the handling of the
    // run's outcome ends, a failure escaping it included.
    class Ending
    {
    public:
        explicit Ending(RunControl &control) : m_control(control) {}
        ~Ending() { m_control.end(); }
        Ending(const Ending &) = delete;
        Ending &operator=(const Ending &) = delete;

    private:
        RunControl &m_control;
    };

    bool running() const { return m_running; }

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
    bool m_closeAfterRun = false;
    std::optional<BusyPointer> m_busy;
};
