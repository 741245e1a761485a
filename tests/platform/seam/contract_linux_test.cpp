// The seam's contract on the Linux machine. Each sentence is one process: a
// child that goes through the program's own start-up with COM1 on a
// pseudo-terminal, standard input from /dev/null and no controlling
// terminal, and then runs the sentence as its ProgramEntry. What it asserts,
// and the vectors as ExitProcess leaves them, come back over a pipe.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest-spi.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/seam/contract.h"
#include "platform/host/machine.h"

int RingmateHostMain(int argc, char** argv);

namespace SeamContract {
namespace {

// In the child: the sentence to run and where its findings go.
std::function<void()> ChildBody;
int ReportFd = -1;
::testing::TestPartResultArray* ChildResults = nullptr;

void WriteAll(int Fd, const std::string& Bytes) {
    size_t Done = 0;
    while (Done < Bytes.size()) {
        const ssize_t N = write(Fd, Bytes.data() + Done, Bytes.size() - Done);
        if (N < 0 && errno == EINTR) continue;
        if (N <= 0) return;
        Done += static_cast<size_t>(N);
    }
}

// Read to the end of the three pipes, or until Deadline.
bool ReadAll(const int (&From)[3], std::string* const (&Into)[3], std::chrono::steady_clock::time_point Deadline) {
    pollfd P[3] = {{From[0], POLLIN, 0}, {From[1], POLLIN, 0}, {From[2], POLLIN, 0}};
    int Open = 3;
    while (Open > 0) {
        const auto Left =
            std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now()).count();
        if (Left <= 0) return false;
        const int Ready = poll(P, 3, static_cast<int>(Left));
        if (Ready < 0 && errno == EINTR) continue;
        for (int i = 0; i < 3; ++i) {
            if (P[i].fd < 0 || !(P[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char Chunk[4096];
            const ssize_t N = read(P[i].fd, Chunk, sizeof Chunk);
            if (N < 0 && errno == EINTR) continue;
            if (N <= 0) {
                P[i].fd = -1;
                --Open;
                continue;
            }
            Into[i]->append(Chunk, static_cast<size_t>(N));
        }
    }
    return true;
}

struct LinuxMachine {
    // What the far side has sent on COM1's line before the process starts:
    // it waits in the pseudo-terminal until the process reads it.
    static inline std::string LineInput;

    static std::string TextFileName() {
        static const std::string Name = "/tmp/ringmate-seam-" + std::to_string(getpid()) + ".txt";
        return Name;
    }

    static Ended Play(const Given& G, const std::function<void()>& Body) {
        Ended E;
        {
            FILE* F = std::fopen(TextFileName().c_str(), "wb");
            if (!F) {
                E.Failure = "no text file";
                return E;
            }
            std::fwrite(G.FileContents.data(), 1, G.FileContents.size(), F);
            std::fclose(F);
        }
        int Master = -1, Slave = -1;
        char SlaveName[256] = {};
        if (openpty(&Master, &Slave, SlaveName, nullptr, nullptr) != 0) {
            E.Failure = "no pseudo-terminal";
            return E;
        }
        // Raw, so every byte crosses as it is; the child opens it by name,
        // as a user's line.
        termios Raw{};
        tcgetattr(Slave, &Raw);
        cfmakeraw(&Raw);
        tcsetattr(Slave, TCSANOW, &Raw);
        if (!LineInput.empty() && write(Master, LineInput.data(), LineInput.size()) != ssize_t(LineInput.size())) {
            E.Failure = "the line's bytes were not all written";
            return E;
        }
        close(Slave);
        int Report[2], Output[2], Error[2];
        if (pipe(Report) != 0 || pipe(Output) != 0 || pipe(Error) != 0) {
            E.Failure = "no pipes";
            return E;
        }
        const pid_t Child = fork();
        if (Child == 0) {
            close(Master);
            close(Report[0]);
            close(Output[0]);
            close(Error[0]);
            setsid();  // no controlling terminal: the keyboard has no keys
            const int Null = open("/dev/null", O_RDONLY);
            dup2(Null, STDIN_FILENO);
            dup2(Output[1], STDOUT_FILENO);
            close(Output[1]);
            dup2(Error[1], STDERR_FILENO);
            close(Error[1]);
            setenv("RINGMATE_COM1", SlaveName, 1);
            if (G.EnvValue.empty())
                unsetenv(EnvName);
            else
                setenv(EnvName, G.EnvValue.c_str(), 1);
            ReportFd = Report[1];
            ChildBody = Body;
            static std::vector<std::string> Words;
            Words.assign(1, "ringmate");
            Words.insert(Words.end(), G.Args.begin(), G.Args.end());
            static std::vector<char*> Argv;
            for (std::string& W : Words) Argv.push_back(W.data());
            Argv.push_back(nullptr);
            RingmateHostMain(static_cast<int>(Words.size()), Argv.data());
            _exit(125);
        }
        close(Report[1]);
        close(Output[1]);
        close(Error[1]);
        std::string Findings;
        const bool InTime = ReadAll({Report[0], Output[0], Error[0]}, {&Findings, &E.Output, &E.Error},
                                    std::chrono::steady_clock::now() + std::chrono::seconds(60));
        if (!InTime) kill(Child, SIGKILL);
        close(Report[0]);
        close(Output[0]);
        close(Error[0]);
        int Status = 0;
        while (waitpid(Child, &Status, 0) < 0 && errno == EINTR) {
        }
        close(Master);
        unlink(TextFileName().c_str());
        if (!InTime) {
            E.Failure = "the process was still going after 60 s";
            return E;
        }

        // "failure FILE LINE" then the message up to a NUL; "vector SEG OFF"
        // for each of the 256; "exit CODE" last.
        std::istringstream In(Findings);
        std::string Word;
        while (In >> Word) {
            if (Word == "failure") {
                std::string File, Message;
                int Line = 0;
                In >> File >> Line;
                In.get();
                std::getline(In, Message, '\0');
                ADD_FAILURE_AT(File.c_str(), Line) << "(in the Linux process) " << Message;
            } else if (Word == "vector") {
                unsigned Segment = 0, Offset = 0;
                In >> Segment >> Offset;
                E.Vectors.push_back({static_cast<uint16_t>(Segment), static_cast<uint16_t>(Offset)});
            } else if (Word == "exit") {
                In >> E.ExitCode;
                E.Exited = true;
            }
        }
        if (!E.Exited)
            E.Failure = WIFSIGNALED(Status) ? "the process died of signal " + std::to_string(WTERMSIG(Status))
                                            : "the process did not end through ExitProcess";
        else if (!WIFEXITED(Status) || WEXITSTATUS(Status) != E.ExitCode)
            E.Failure = "the process's status is not the code it gave ExitProcess";
        return E;
    }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Linux, SeamContract, LinuxMachine);

// On Linux a wait that knows its end sleeps until then: with nothing
// arriving, nothing wakes it, where a plain Idle comes back at every tick.
TEST(LinuxMachineIdle, IdleUntilSleepsToTheMomentTheClockPassesTheLimit) {
    const Ended E = LinuxMachine::Play({}, [] {
        const int32_t Start = Secs();
        int Calls = 0;
        // Two steps of the clock: from anywhere in the first, past the second.
        while ((Secs() - Start + 86432) % 86432 <= 1) {
            Platform::IdleUntil(Start + 1);
            ++Calls;
        }
        EXPECT_LE(Calls, 2) << "idled " << Calls << " times in a wait of two steps";
        Calls = 0;
        const int32_t Then = Secs();
        while (Secs() == Then) {
            Platform::Idle();
            ++Calls;
        }
        EXPECT_GE(Calls, 10) << "a plain Idle woke only " << Calls << " times in a step of 18 ticks";
    });
    EXPECT_TRUE(E.Exited) << E.Failure;
}

// On Linux the start-time wait sleeps to the next minute of the time of
// day: nothing wakes it meanwhile but a key, a signal or a clock set, and a
// Ctrl-Break (SIGINT) ends its sleep at once.
int Breaks = 0;
void CountBreak() { ++Breaks; }

TEST(LinuxMachineIdle, IdleUntilClockSleepsToTheMinuteAndABreakEndsIt) {
    const Ended E = LinuxMachine::Play({}, [] {
        Platform::SetVector(0x1B, Platform::InterruptEntry(CountBreak));
        const Platform::TimeOfDay T = Platform::GetTimeOfDay();
        const int32_t Later = ((T.Hour + 2) % 24) * 60 + T.Minute;
        // A second from now, from a thread that takes no signal itself.
        sigset_t All, Old;
        sigfillset(&All);
        pthread_sigmask(SIG_SETMASK, &All, &Old);
        std::thread Press([] {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            kill(getpid(), SIGINT);
        });
        pthread_sigmask(SIG_SETMASK, &Old, nullptr);
        const auto Start = std::chrono::steady_clock::now();
        int Calls = 0;
        while (Breaks == 0 && Calls < 100) {
            Platform::IdleUntilClock(Later);
            (void)Platform::GetTimeOfDay();  // a look at the machine, where a break is taken
            ++Calls;
        }
        const auto Took = std::chrono::steady_clock::now() - Start;
        Press.join();
        EXPECT_EQ(Breaks, 1);
        // One sleep to the break; a second where the minute turned meanwhile.
        EXPECT_LE(Calls, 3) << "woke " << Calls << " times in a second";
        EXPECT_LT(Took, std::chrono::seconds(3)) << "the break did not end the sleep";
    });
    EXPECT_TRUE(E.Exited) << E.Failure;
}

// COM1 as the driver sets it up for reception at 2400 bps (a byte every
// 4.17 ms), each byte taken by the handler below with its moment.
struct Arrival {
    uint8_t Byte;
    std::chrono::steady_clock::time_point At;
};
std::vector<Arrival> Arrivals;
void ReceiveHandler() {
    Arrivals.push_back({Platform::PortIn(Com1), std::chrono::steady_clock::now()});
    Platform::PortOut(PicCommand, 0x20);
}
void ReceiveAt2400() {
    Arrivals.reserve(4096);
    Platform::SetVector(Com1Vector, Platform::InterruptEntry(ReceiveHandler));
    Platform::PortOut(Com1 + 3, 0x80);  // DLAB: the divisor latch
    Platform::PortOutWord(Com1, 48);    // 115200 / 48
    Platform::PortOut(Com1 + 3, 0x03);  // 8N1
    Platform::PortOut(ComIer, 0x01);    // received data
    Platform::PortOut(ComMcr, 0x0B);    // DTR, RTS, OUT2
    Platform::PortOut(PicMask, static_cast<uint8_t>(Platform::PortIn(PicMask) & ~Com1IrqBit));
}
std::string Received() {
    std::string Out;
    for (const Arrival& A : Arrivals) Out += static_cast<char>(A.Byte);
    return Out;
}

const std::string FortyEight = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijkl";

// A wait takes the line's bytes in through the UART and its interrupt one
// at a time, in order, and never faster than the line's speed: 48 bytes
// that were all there at once span at least 47 byte times at 2400 bps.
TEST(LinuxMachineLine, AWaitTakesTheBytesInOrderAtTheLinesPace) {
    LinuxMachine::LineInput = FortyEight;
    const Ended E = LinuxMachine::Play({}, [] {
        ReceiveAt2400();
        const auto Start = std::chrono::steady_clock::now();
        while (Arrivals.size() < 48 && std::chrono::steady_clock::now() - Start < std::chrono::seconds(10))
            Platform::IdleUntil(Secs() + 1);
        EXPECT_EQ(Received(), FortyEight);
        ASSERT_EQ(Arrivals.size(), 48u);
        const auto Span = Arrivals.back().At - Arrivals.front().At;
        EXPECT_GE(Span, std::chrono::microseconds(47 * 4166)) << "faster than the line";
        EXPECT_LT(Span, std::chrono::seconds(3));
    });
    LinuxMachine::LineInput.clear();
    EXPECT_TRUE(E.Exited) << E.Failure;
}

// While a command runs the main flow waits for it, and the line's thread
// takes the bytes in meanwhile: when the command ends they are all in,
// before any wait has looked.
TEST(LinuxMachineLine, TheBytesGoInWhileACommandRuns) {
    LinuxMachine::LineInput = FortyEight;
    const Ended E = LinuxMachine::Play({}, [] {
        ReceiveAt2400();
        const std::string Tail = "/C sleep 1";
        EXPECT_EQ(Platform::RunCommand(TextOf("/bin/sh"), TextOf(Tail)), 0);
        EXPECT_EQ(Received(), FortyEight) << "taken in during the command: " << Arrivals.size();
    });
    LinuxMachine::LineInput.clear();
    EXPECT_TRUE(E.Exited) << E.Failure;
}

}  // namespace
}  // namespace SeamContract

// The child's program: the sentence, its assertions caught for the report.
[[noreturn]] void ProgramEntry() {
    static ::testing::TestPartResultArray Results;
    SeamContract::ChildResults = &Results;
    {
        ::testing::ScopedFakeTestPartResultReporter Catch(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &Results);
        SeamContract::ChildBody();
    }
    Platform::ExitProcess(0);
}

// Every end of the child's process passes here (the link wraps _exit): its
// findings, the vectors as it leaves them, and its code go to the report.
extern "C" [[noreturn]] void __real__exit(int Code);
extern "C" [[noreturn]] void __wrap__exit(int Code) {
    using namespace SeamContract;
    if (ReportFd >= 0) {
        std::string Report;
        if (ChildResults) {
            for (int i = 0; i < ChildResults->size(); ++i) {
                const ::testing::TestPartResult& P = ChildResults->GetTestPartResult(i);
                if (!P.failed()) continue;
                Report += std::string("failure ") + (P.file_name() ? P.file_name() : "?") + " " +
                          std::to_string(P.line_number()) + " " + P.message() + '\0' + "\n";
            }
        }
        {
            std::lock_guard<std::recursive_mutex> Hold(Host::MachineLock());
            for (int n = 0; n < 256; ++n) {
                const Platform::FarAddress A = Host::Machine().Peek(static_cast<uint8_t>(n));
                Report += "vector " + std::to_string(A.Segment) + " " + std::to_string(A.Offset) + "\n";
            }
        }
        Report += "exit " + std::to_string(Code) + "\n";
        WriteAll(ReportFd, Report);
    }
    __real__exit(Code);
}
