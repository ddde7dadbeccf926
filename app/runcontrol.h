#pragma once

#include "app/busypointer.h"

#include <QString>

#include <chrono>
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
    using Clock = std::chrono::steady_clock;

    // `clock` tells the moment a run ends, and the moment Escape is pressed.
    RunControl(Detector &detector, QLabel &status, QPushButton &cancelButton,
               std::function<Clock::time_point()> clock = Clock::now);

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

    // What Escape does now. It cancels the run that goes on. Pressed to
    // cancel a run that has ended meanwhile, it does nothing: it arrives
    // within lateEscape of that end. Else it closes the window.
    enum class Escape { CancelRun, Nothing, CloseWindow };
    Escape escape();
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
    std::function<Clock::time_point()> m_clock;
    std::optional<Clock::time_point> m_ended; // of the last run
    bool m_running = false;
    bool m_closeAfterRun = false;
    std::optional<BusyPointer> m_busy;
};

// How long after a run's end an Escape still counts as meant for that run:
// about the time a user takes to see that it ended.
inline constexpr std::chrono::seconds lateEscape{1};

// Whether an Escape pressed at `now` was meant for the run that ended at
// `ended`: within lateEscape of it. Nothing before the first run has ended.
bool escapeMeantForEndedRun(std::optional<RunControl::Clock::time_point> ended, RunControl::Clock::time_point now);
