// The UUCP lock files another program may have left: which are taken for a
// live owner, and which are stale and taken over.
#include "platform/host/lines/uucp_lock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* LockDir = "/run/lock";

// A child that lives until it is told to go, or until the test's process
// ends (a failed assertion returns before the test ends its children).
pid_t LiveChild() {
    const pid_t Parent = getpid();
    const pid_t Pid = fork();
    if (Pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != Parent) _exit(0);
        pause();
        _exit(0);
    }
    return Pid;
}

void EndChild(pid_t Pid) {
    kill(Pid, SIGKILL);
    waitpid(Pid, nullptr, 0);
}

// A process number that was just given back: no process has it now.
pid_t DeadPid() {
    const pid_t Pid = fork();
    if (Pid == 0) _exit(0);
    waitpid(Pid, nullptr, 0);
    return Pid;
}

// A live child whose process number, written as four bytes in the machine's
// order, begins with a byte Wanted takes, as older programs' locks may (an
// ASCII digit, an LF); -1 when none came in a thousand tries.
template <class Test>
pid_t LiveChildWithFirstByte(Test Wanted) {
    for (int Try = 0; Try < 1000; ++Try) {
        const pid_t Pid = LiveChild();
        if (Pid < 0) return -1;
        const int32_t Number = Pid;
        unsigned char First = 0;
        std::memcpy(&First, &Number, 1);
        if (Wanted(First)) return Pid;
        EndChild(Pid);
    }
    return -1;
}

std::string Binary(int32_t Pid) { return std::string(reinterpret_cast<const char*>(&Pid), 4); }

std::string Text(long long Pid) {
    char Out[32];
    std::snprintf(Out, sizeof Out, "%10lld\n", Pid);
    return Out;
}

std::string ReadAll(const std::string& Path) {
    std::string Got;
    const int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0) return Got;
    char Buffer[64];
    ssize_t N;
    while ((N = read(Fd, Buffer, sizeof Buffer)) > 0) Got.append(Buffer, static_cast<size_t>(N));
    close(Fd);
    return Got;
}

TEST(UucpLock, ALockIsReadAsTextOrAsFourBinaryBytesAndItsNumberRangeChecked) {
    if (access(LockDir, W_OK) != 0) GTEST_SKIP() << LockDir << " is not writable here";
    // A file of our own stands for the device: its lock's name follows from
    // its path as a device's does.
    char Device[] = "/tmp/ringmate-lock-test-XXXXXX";
    const int Fd = mkstemp(Device);
    ASSERT_GE(Fd, 0);
    close(Fd);
    const std::string Name = Host::Lines::UucpLockName(Device);
    ASSERT_FALSE(Name.empty());
    const std::string LockFile = std::string(LockDir) + "/" + Name;

    const pid_t Live = LiveChild();
    ASSERT_GT(Live, 0);
    const pid_t LiveDigit = LiveChildWithFirstByte([](unsigned char B) { return B >= '0' && B <= '9'; });
    ASSERT_GT(LiveDigit, 0) << "no process number came whose first byte is a digit";
    const pid_t LiveNewline = LiveChildWithFirstByte([](unsigned char B) { return B == '\n'; });
    ASSERT_GT(LiveNewline, 0) << "no process number came whose first byte is an LF";
    const pid_t Dead = DeadPid();

    struct Case {
        const char* Name;
        std::string Content;
        bool InUse;  // a live owner: the port is refused and the lock left as it is
    };
    const Case Cases[] = {
        {"text, live", Text(Live), true},
        {"text, gone", Text(Dead), false},
        {"text without its LF, live", Text(Live).substr(0, 10), true},
        {"binary, live", Binary(Live), true},
        {"binary whose first byte is a digit, live", Binary(LiveDigit), true},
        {"binary whose first byte is an LF, live", Binary(LiveNewline), true},
        // Four bytes that are a number as text are text (as binary, "   1"
        // would be 824188960, more than any process number): here init's.
        {"four bytes of text without an LF, live", "   1", true},
        {"binary, gone", Binary(Dead), false},
        // Past a process number's range: no process owns it, whatever the low
        // bits would name (4294967297 is 1, the init process, when cut).
        {"text past the range", Text(4294967297LL), false},
        {"text far past the range", "99999999999999999999\n", false},
        {"text, negative", Text(-1), false},
        {"binary, negative", Binary(-1), false},
        {"empty", "", false},
        {"neither", "garbage\n", false},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const int Lock = open(LockFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(Lock, 0);
        ASSERT_EQ(write(Lock, C.Content.data(), C.Content.size()), static_cast<ssize_t>(C.Content.size()));
        close(Lock);
        {
            Host::Lines::UucpLock Taker;
            EXPECT_EQ(Taker.Take(Device), !C.InUse);
            if (C.InUse) {
                EXPECT_EQ(ReadAll(LockFile), C.Content) << "a live owner's lock was touched";
            } else {
                EXPECT_EQ(ReadAll(LockFile), Text(getpid())) << "the stale lock was not taken over";
            }
        }
        if (!C.InUse) {
            EXPECT_NE(access(LockFile.c_str(), F_OK), 0) << "our lock was left behind";
        }
        unlink(LockFile.c_str());
    }
    EndChild(Live);
    EndChild(LiveDigit);
    EndChild(LiveNewline);
    unlink(Device);
}

}  // namespace
