/*
 * Runs the program at PCPSIM_PATH as a child process, with its stdout and stderr on pipes that the
 * test reads. Start forks and hands back the read ends; ReadMore moves what arrives into a buffer,
 * and the waiting methods call it until their text appears or a deadline passes. Stdout lines are
 * consumed as they are taken, while the log is kept whole, so each search covers it from the
 * start. Once the child is reaped, Pid_ becomes -1 and later stops do nothing. RunToEnd works
 * without a Child object and drains both pipes itself.
 */
#include "harness/pcpsim/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "harness/pcpsim/millis.h"

namespace PcpsimTest {

namespace {

pid_t Start(const std::vector<std::string>& Args, int& Out, int& Err, const std::function<void()>& InChild = {}) {
    int O[2], E[2];
    if (pipe2(O, O_CLOEXEC) != 0 || pipe2(E, O_CLOEXEC) != 0) return -1;
    const pid_t Pid = fork();
    if (Pid == 0) {
        // The copies made by dup2 lack the close-on-exec flag, so they survive execv while the
        // original pipe ends close.
        dup2(O[1], 1);
        dup2(E[1], 2);
        if (InChild) InChild();
        std::vector<char*> Argv;
        std::string Path = PCPSIM_PATH;
        Argv.push_back(Path.data());
        std::vector<std::string> Copy = Args;
        for (std::string& A : Copy) Argv.push_back(A.data());
        Argv.push_back(nullptr);
        execv(Argv[0], Argv.data());
        // Reached only if execv fails; _exit skips the exit handlers and stdio buffers inherited
        // from the parent.
        _exit(127);
    }
    // While the parent held a write end, its reads would never see end of file.
    close(O[1]);
    close(E[1]);
    Out = O[0];
    Err = E[0];
    return Pid;
}

}  // namespace

Child::Child(const std::vector<std::string>& Args) { Pid_ = Start(Args, Out_, ErrFd_); }

Child::Child(const std::vector<std::string>& Args, const std::function<void()>& InChild) {
    Pid_ = Start(Args, Out_, ErrFd_, InChild);
}

Child::~Child() {
    Stop();
    if (Out_ >= 0) close(Out_);
    if (ErrFd_ >= 0) close(ErrFd_);
}

bool Child::ReadMore(int Fd, std::string& Into, int Ms) {
    pollfd P{Fd, POLLIN, 0};
    // A timeout, end of file and a read error all give false, so callers stop waiting on any of
    // them.
    if (poll(&P, 1, Ms) <= 0) return false;
    char Buffer[512];
    const ssize_t N = read(Fd, Buffer, sizeof Buffer);
    if (N <= 0) return false;
    Into.append(Buffer, static_cast<size_t>(N));
    return true;
}

std::string Child::StdoutLine() {
    const long long End = Millis() + Patience;
    size_t Newline;
    while ((Newline = OutBuf_.find('\n')) == std::string::npos) {
        const long long Left = End - Millis();
        if (Left <= 0 || !ReadMore(Out_, OutBuf_, static_cast<int>(Left))) return {};
    }
    std::string Line = OutBuf_.substr(0, Newline);
    // Bytes after the newline wait for the next call: "a\nb" gives "a" and keeps "b". An empty
    // result can mean a blank line or no line in time.
    OutBuf_.erase(0, Newline + 1);
    return Line;
}

bool Child::LogHas(const std::string& Text) {
    const long long End = Millis() + Patience;
    while (Err_.find(Text) == std::string::npos) {
        const long long Left = End - Millis();
        if (Left <= 0 || !ReadMore(ErrFd_, Err_, static_cast<int>(Left))) return false;
    }
    return true;
}

bool Child::LogHasTimes(const std::string& Text, int Times) {
    const long long End = Millis() + Patience;
    while (LogCount(Text) < Times) {
        const long long Left = End - Millis();
        if (Left <= 0 || !ReadMore(ErrFd_, Err_, static_cast<int>(Left))) return false;
    }
    return true;
}

int Child::LogCount(const std::string& Text) {
    while (ReadMore(ErrFd_, Err_, 0)) {
    }
    int N = 0;
    // Stepping by one counts overlapping matches too: "aa" occurs twice in "aaa".
    for (size_t At = Err_.find(Text); At != std::string::npos; At = Err_.find(Text, At + 1)) ++N;
    return N;
}

int Child::Stop() {
    if (Pid_ <= 0) return -1;
    kill(Pid_, SIGTERM);
    const int Status = EndedWithin(Patience);
    if (Status == -1) {
        int Killed = 0;
        kill(Pid_, SIGKILL);
        waitpid(Pid_, &Killed, 0);
        Pid_ = -1;
        return -1;
    }
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

int Child::EndedWithin(int Ms) {
    if (Pid_ <= 0) return -1;
    int Status = 0;
    const long long End = Millis() + Ms;
    pid_t Done = 0;
    while ((Done = waitpid(Pid_, &Status, WNOHANG)) == 0 && Millis() < End) {
        // Emptying stderr keeps the child from blocking on a full pipe before it can exit, and the
        // 10 ms wait paces the loop.
        while (ReadMore(ErrFd_, Err_, 10)) {
        }
    }
    if (Done != Pid_) return -1;
    while (ReadMore(ErrFd_, Err_, 0)) {
    }
    Pid_ = -1;
    // This is the raw wait status, not the exit code; Stop decodes it.
    return Status;
}

std::string ReadUntil(int Fd, const std::string& Wanted, int Ms) {
    std::string Got;
    const long long End = Millis() + Ms;
    while (Got.find(Wanted) == std::string::npos) {
        const long long Left = End - Millis();
        if (Left <= 0) break;
        pollfd P{Fd, POLLIN, 0};
        if (poll(&P, 1, static_cast<int>(Left)) <= 0) break;
        char Buffer[512];
        const ssize_t N = read(Fd, Buffer, sizeof Buffer);
        if (N < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (N <= 0) break;
        Got.append(Buffer, static_cast<size_t>(N));
    }
    // Whatever came is returned even on timeout or end of file, so the caller must check for
    // Wanted.
    return Got;
}

Finished RunToEnd(const std::vector<std::string>& Args) {
    Finished F;
    int Out = -1, Err = -1;
    const pid_t Pid = Start(Args, Out, Err);
    if (Pid < 0) return F;
    const long long End = Millis() + 3 * Patience;
    // Both pipes are polled together, since a child blocked on a full one would never finish the
    // other.
    pollfd P[2] = {{Out, POLLIN, 0}, {Err, POLLIN, 0}};
    int Open = 2;
    while (Open > 0 && Millis() < End) {
        if (poll(P, 2, 100) < 0) break;
        for (int I = 0; I < 2; ++I) {
            if (P[I].fd < 0 || !(P[I].revents & (POLLIN | POLLHUP))) continue;
            char Buffer[4096];
            const ssize_t N = read(P[I].fd, Buffer, sizeof Buffer);
            if (N > 0) {
                (I == 0 ? F.Out : F.Err).append(Buffer, static_cast<size_t>(N));
            } else {
                close(P[I].fd);
                // poll skips negative descriptors, so a finished pipe drops out while the other
                // goes on.
                P[I].fd = -1;
                --Open;
            }
        }
    }
    int Status = 0;
    // A pipe still open here means the wait ended early; without the kill, waitpid could block for
    // good.
    if (Open > 0) kill(Pid, SIGKILL);
    waitpid(Pid, &Status, 0);
    for (const pollfd& Q : P)
        if (Q.fd >= 0) close(Q.fd);
    F.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    return F;
}

}  // namespace PcpsimTest
