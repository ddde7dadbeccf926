#pragma once

#include <QCursor>
#include <QGuiApplication>

#include <utility>

// The busy pointer over every window of the program, from construction to
// end() or destruction, whichever comes first.
class BusyPointer
{
public:
    BusyPointer() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyPointer() { end(); }
    BusyPointer(const BusyPointer &) = delete;
    BusyPointer &operator=(const BusyPointer &) = delete;

    void end()
    {
        if (std::exchange(m_on, false))
            QGuiApplication::restoreOverrideCursor();
    }

private:
    bool m_on = true;
};
