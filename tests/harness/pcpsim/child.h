// The built pcpsim as a child process, for the tests that need a whole
// program on a real line. Every wait has a generous limit, so a fault shows
// as a failure, never as a hang.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace PcpsimTest {

constexpr int Patience = 10000;  // milliseconds

class Child {
public:
    explicit Child(const std::vector<std::string>& Args);
    // InChild runs in the child before pcpsim starts (a limit, a user).
    Child(const std::vector<std::string>& Args, const std::function<void()>& InChild);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The next line of standard output, without its newline ("" on time-out).
    std::string StdoutLine();
    // Reads the event log until it holds Text from the start of the log
    // (false on time-out).
    bool LogHas(const std::string& Text);
    // Reads the event log until it holds Text Times times (false on time-out).
    bool LogHasTimes(const std::string& Text, int Times);
    // How often the log holds Text so far.
    int LogCount(const std::string& Text);
    const std::string& LogText() const { return Err_; }
    // SIGTERM, then the exit status (or -1).
    int Stop();
    // Waits up to Ms for the child to end of itself, sending it nothing: its
    // status as waitpid gives it, or -1 while it runs on (Stop ends it).
    int EndedWithin(int Ms = Patience);
    pid_t Pid() const { return Pid_; }

private:
    bool ReadMore(int Fd, std::string& Into, int Ms);
    pid_t Pid_ = -1;
    int Out_ = -1, ErrFd_ = -1;
    std::string OutBuf_, Err_;
};

// Reads Fd until what came holds Wanted (or the patience runs out); gives
// everything read.
std::string ReadUntil(int Fd, const std::string& Wanted, int Ms = Patience);

// The whole output of a finished run: exit status, standard output.
struct Finished {
    int Status = -1;
    std::string Out, Err;
};
Finished RunToEnd(const std::vector<std::string>& Args);

}  // namespace PcpsimTest
