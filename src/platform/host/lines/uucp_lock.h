// The lock files of the UUCP tradition, which minicom and the other serial
// tools of a Linux system keep beside (or instead of) flock: LCK..NAME in
// /run/lock or /var/lock, NAME the device's path under /dev with each /
// made _ (/dev/ttyUSB0 gives LCK..ttyUSB0, /dev/pts/3 LCK..pts_3), holding
// the owner's process number as ten characters right-aligned and an LF.
#pragma once

#include <string>

namespace Host::Lines {

// "LCK..NAME" for a device path, symbolic links resolved first; empty for a
// path that names nothing.
std::string UucpLockName(const std::string& Path);

class UucpLock {
public:
    UucpLock() = default;
    UucpLock(const UucpLock&) = delete;
    UucpLock& operator=(const UucpLock&) = delete;
    ~UucpLock() { Release(); }

    // Before the device is opened. False when a live process holds a lock
    // on it. A stale lock (its process gone) is removed; a lock of our own
    // is then made where a lock directory is writable, and where none is
    // the port goes on with flock alone.
    bool Take(const std::string& Path);
    // Removes the lock file made by Take, if it is still ours.
    void Release();

private:
    std::string Held_;
};

// For a process that is dying of a fault: removes the lock file held, with
// nothing but calls safe in a signal handler.
void RemoveUucpLockNow();

}  // namespace Host::Lines
