#pragma once

#include <sys/fsuid.h>
#include <unistd.h>

// Folder permissions do not hold for root, so a test run as root checks them
// as "nobody" for the file system calls of this thread while this lives.
class Unprivileged
{
public:
    Unprivileged()
    {
        if (geteuid() != 0)
            return;
        setfsgid(nobody);
        setfsuid(nobody);
        m_switched = true;
    }
    ~Unprivileged()
    {
        if (m_switched) {
            setfsuid(0);
            setfsgid(0);
        }
    }
    Unprivileged(const Unprivileged &) = delete;
    Unprivileged &operator=(const Unprivileged &) = delete;

private:
    static constexpr unsigned nobody = 65534;
    bool m_switched = false;
};
