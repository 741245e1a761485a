#include "platform/host/lines/uucp_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace Host::Lines {

namespace {

constexpr const char* LockDirs[] = {"/run/lock", "/var/lock"};

// The path of the lock held, for the fault handler: a fixed buffer, since
// a handler may not allocate.
char HeldNow[PATH_MAX + 1];

// The lock directories that exist, each once (/var/lock is often a link to
// /run/lock).
std::vector<std::string> Dirs() {
    std::vector<std::string> Found, Real;
    for (const char* Dir : LockDirs) {
        char Resolved[PATH_MAX];
        if (!realpath(Dir, Resolved)) continue;
        bool Seen = false;
        for (const std::string& R : Real) Seen = Seen || R == Resolved;
        if (Seen) continue;
        Real.emplace_back(Resolved);
        Found.emplace_back(Dir);
    }
    return Found;
}

// Whether the N bytes at Text are a number as text: blanks, digits, and at
// most an LF after them.
bool TextNumber(const char* Text, ssize_t N) {
    ssize_t At = 0;
    while (At < N && Text[At] == ' ') ++At;
    const ssize_t Digits = At;
    while (At < N && Text[At] >= '0' && Text[At] <= '9') ++At;
    if (At == Digits) return false;
    if (At < N && Text[At] == '\n') ++At;
    return At == N;
}

// The process number in a lock file: ASCII, as every tool writes it today,
// or, in a file of exactly four bytes that are no number as text, the
// binary int of the oldest ones in the machine's order. Its bytes may well
// be a digit or an LF (32560 is "0" 7F 00 00, 2749 is BD 0A 00 00); four
// bytes of text would be a number no process can have. 0 when there is
// none, or none a process can have: a number cut to a pid_t could name
// another process, or (as -1) all of them.
long LockOwner(const std::string& File) {
    const int Fd = open(File.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (Fd < 0) return 0;
    char Text[64];
    ssize_t N = read(Fd, Text, sizeof Text - 1);
    close(Fd);
    if (N <= 0) return 0;
    Text[N] = 0;
    long long Pid = 0;
    if (N == 4 && !TextNumber(Text, N)) {
        int32_t Binary = 0;
        std::memcpy(&Binary, Text, 4);
        Pid = Binary;
    } else {
        char* End = nullptr;
        errno = 0;
        Pid = std::strtoll(Text, &End, 10);
        if (End == Text || errno == ERANGE) return 0;
    }
    constexpr long long Highest = std::numeric_limits<pid_t>::max();
    return Pid > 0 && Pid <= Highest ? static_cast<long>(Pid) : 0;
}

bool Alive(long Pid) { return Pid > 0 && (kill(static_cast<pid_t>(Pid), 0) == 0 || errno == EPERM); }

// Removes File if the lock in it is stale. False when its owner lives.
bool ClearStale(const std::string& File) {
    if (access(File.c_str(), F_OK) != 0) return true;
    if (Alive(LockOwner(File))) return false;
    unlink(File.c_str());
    return true;
}

enum class Made { Ours, Taken, NotHere };

// Our own lock in Dir: written whole to a file of its own first and then
// linked into place, so no other tool ever reads half of it, and two
// takers cannot both succeed.
Made MakeLock(const std::string& Dir, const std::string& File) {
    std::string Temporary = Dir + "/LTMP.XXXXXX";
    const int Fd = mkostemp(Temporary.data(), O_CLOEXEC);
    if (Fd < 0) return Made::NotHere;
    char Text[16];
    const int Length = std::snprintf(Text, sizeof Text, "%10ld\n", static_cast<long>(getpid()));
    const bool Written = fchmod(Fd, 0644) == 0 && write(Fd, Text, static_cast<size_t>(Length)) == Length;
    close(Fd);
    Made Result = Made::NotHere;
    if (Written) {
        for (int Attempt = 0; Attempt < 2; ++Attempt) {
            if (link(Temporary.c_str(), File.c_str()) == 0) {
                Result = Made::Ours;
                break;
            }
            if (errno != EEXIST) break;
            // Someone came between the look and the link.
            if (!ClearStale(File)) {
                Result = Made::Taken;
                break;
            }
        }
    }
    unlink(Temporary.c_str());
    return Result;
}

}  // namespace

std::string UucpLockName(const std::string& Path) {
    char Resolved[PATH_MAX];
    if (!realpath(Path.c_str(), Resolved)) return {};
    std::string Name = Resolved;
    if (Name.rfind("/dev/", 0) == 0) Name.erase(0, 5);
    else Name.erase(0, 1);
    for (char& C : Name)
        if (C == '/') C = '_';
    return "LCK.." + Name;
}

bool UucpLock::Take(const std::string& Path) {
    Release();
    const std::string Name = UucpLockName(Path);
    if (Name.empty()) return true;  // nothing there: the open says why
    const std::vector<std::string> Found = Dirs();
    for (const std::string& Dir : Found)
        if (!ClearStale(Dir + "/" + Name)) return false;
    for (const std::string& Dir : Found) {
        const std::string File = Dir + "/" + Name;
        const Made M = MakeLock(Dir, File);
        if (M == Made::Taken) return false;
        if (M == Made::Ours) {
            Held_ = File;
            if (Held_.size() < sizeof HeldNow) std::memcpy(HeldNow, Held_.c_str(), Held_.size() + 1);
            return true;
        }
    }
    return true;  // no writable lock directory: flock alone
}

void UucpLock::Release() {
    if (Held_.empty()) return;
    if (LockOwner(Held_) == static_cast<long>(getpid())) unlink(Held_.c_str());
    Held_.clear();
    HeldNow[0] = 0;
}

void RemoveUucpLockNow() {
    if (HeldNow[0]) unlink(HeldNow);
}

}  // namespace Host::Lines
