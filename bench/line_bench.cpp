// The Linux program on a real line: build/ringmate against the far side's
// models on a pseudo-terminal, with the models' clock sped up so the call is
// through in seconds. Once the board has answered the bench takes the line
// over and measures, in one call:
//   1. the processor time ringmate uses during a 20-second wait that sees
//      nothing, as a share of one core;
//   2. the delay from a byte written on the line to its echo on ringmate's
//      standard output, over 1,000 bytes one at a time;
//   3. a 1 MiB stream at 115200 bps while a wait echoes it: the bytes lost
//      and the wall time against the line's own 91 seconds;
//   4. the processor time during another 20-second wait that sees nothing,
//      with an Esc typed at ringmate's terminal (a pseudo-terminal of the
//      bench's, its controlling terminal) at the start of the wait, which
//      reads no keys.
//
//   line_bench RINGMATE        (make bench runs it)

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bench/line_support.h"
#include "sim/far_side.h"

extern char** environ;

namespace {

using BenchLine::Die;
using BenchLine::FastWire;
using BenchLine::Micros;
using BenchLine::WriteAll;

// The far side's delays (18 s to a CONNECT) shrink by this much.
constexpr int64_t ModelSpeedUp = 200;
constexpr int LatencyBytes = 1000;
constexpr size_t StreamBytes = 1 << 20;
// 64800 has no divisor of its own: 115200 / 64800 truncates to 1, so the
// line runs at 115200 bps, ten bits a byte.
constexpr double LineSeconds = StreamBytes * 10.0 / 115200.0;

struct Program {
    pid_t Pid = 0;
    int Output = -1;  // its standard output
    std::string Seen;  // everything it wrote so far
};

// Reads what ringmate wrote, waiting up to Millis for the first byte.
size_t ReadOutput(Program& P, int Millis) {
    pollfd Fd{P.Output, POLLIN, 0};
    if (poll(&Fd, 1, Millis) <= 0) return 0;
    char Buffer[65536];
    const ssize_t N = read(P.Output, Buffer, sizeof Buffer);
    if (N <= 0) return 0;
    P.Seen.append(Buffer, static_cast<size_t>(N));
    return static_cast<size_t>(N);
}

void WaitForOutput(Program& P, const std::string& Text, int Seconds) {
    const int64_t Until = Micros() + int64_t{Seconds} * 1000000;
    while (P.Seen.find(Text) == std::string::npos) {
        if (Micros() > Until) Die("no \"" + Text + "\" from ringmate");
        ReadOutput(P, 100);
    }
}

double CpuSeconds(pid_t Pid) {
    char Path[64];
    std::snprintf(Path, sizeof Path, "/proc/%d/stat", static_cast<int>(Pid));
    FILE* F = std::fopen(Path, "r");
    if (!F) return 0;
    char Line[1024] = {};
    (void)!std::fgets(Line, sizeof Line, F);
    std::fclose(F);
    // The fields after the command's closing parenthesis; utime and stime
    // are the 12th and 13th of them, in clock ticks, for all threads.
    const char* After = std::strrchr(Line, ')');
    unsigned long long User = 0, System = 0;
    if (!After || std::sscanf(After + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &User, &System) != 2)
        return 0;
    return static_cast<double>(User + System) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

namespace {

// The load average over the last minute: the machine is rarely quiet, and
// the figures are read beside it.
std::string Load() {
    char Text[64] = "?";
    if (FILE* F = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(Text, sizeof Text, F)) Text[0] = 0;
        std::fclose(F);
    }
    std::string Out(Text);
    return Out.substr(0, Out.find(' '));
}

}  // namespace

int main(int argc, char** argv) {
    BenchLine::Name = "line_bench";
    if (argc != 2) Die("usage: line_bench RINGMATE");
    signal(SIGPIPE, SIG_IGN);
    const std::string LoadAtStart = Load();

    const BenchLine::Pty Line = BenchLine::OpenPty();
    const int Master = Line.Master;
    const std::string& Slave = Line.Slave;

    char Dir[] = "/tmp/line_bench.XXXXXX";
    if (!mkdtemp(Dir)) Die("no temporary folder");
    const std::string Script = std::string(Dir) + "/BENCH.SCR";
    {
        const char* Lines[] = {"1", "64800", "ATZ", "ATDT5551234", "C D/NYNYC/2400,USER,SECRET", "5551212",
                               "W:30:Name?", "W:20:a text that never comes", "W:120:END1", "W:600:END2",
                               "W:30:END3", "W:20:a text that never comes after an Esc", "Q:"};
        std::string Text;
        for (const char* L : Lines) Text += std::string(L) + "\r\n";
        FILE* F = std::fopen(Script.c_str(), "wb");
        if (!F) Die("cannot write the script");
        std::fwrite(Text.data(), 1, Text.size(), F);
        std::fclose(F);
    }

    int Pipe[2];
    if (pipe(Pipe)) Die("no pipe");
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&Actions, Pipe[0]);
    // The keyboard: in a session of its own ringmate opens this terminal
    // first, which makes it its controlling terminal, in the foreground.
    const int Keys = posix_openpt(O_RDWR | O_NOCTTY);
    if (Keys < 0 || grantpt(Keys) || unlockpt(Keys)) Die("no pseudo-terminal for the keys");
    posix_spawn_file_actions_addopen(&Actions, STDIN_FILENO, ptsname(Keys), O_RDWR, 0);
    posix_spawnattr_t Attributes;
    posix_spawnattr_init(&Attributes);
    posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETSID);
    setenv("RINGMATE_COM1", Slave.c_str(), 1);
    Program P;
    char* Args[] = {argv[1], const_cast<char*>(Script.c_str()), nullptr};
    if (posix_spawn(&P.Pid, argv[1], &Actions, &Attributes, Args, environ)) Die("cannot start ringmate");
    close(Pipe[1]);
    P.Output = Pipe[0];

    // The call, played by the models until the board answers.
    FastWire Wire(Master, ModelSpeedUp);
    Sim::FarSide Far(Sim::FarSideConfig{});
    bool Answered = false;
    Far.SetObserver([&](Sim::Wire&, const Sim::Event& E) { Answered |= E.What == Sim::Events::BoardAnswered; });
    Far.Start(Wire);
    while (P.Seen.find("Name?") == std::string::npos) {
        pollfd Fds[2] = {{Master, POLLIN, 0}, {P.Output, POLLIN, 0}};
        poll(Fds, 2, Wire.MillisToWake());
        char Buffer[256];
        const ssize_t N = read(Master, Buffer, sizeof Buffer);
        for (ssize_t I = 0; I < N; ++I) Far.OnByte(Wire, static_cast<uint8_t>(Buffer[I]));
        while (Wire.Due()) Far.OnWake(Wire);
        ReadOutput(P, 0);
        int Status = 0;
        if (waitpid(P.Pid, &Status, WNOHANG) == P.Pid) Die("ringmate ended before the board answered");
    }
    if (!Answered) Die("the board never answered");

    // 1. An idle wait.
    const double CpuBefore = CpuSeconds(P.Pid);
    const int64_t IdleStart = Micros();
    while (Micros() - IdleStart < 19 * 1000000) ReadOutput(P, 500);
    const double IdleShare = (CpuSeconds(P.Pid) - CpuBefore) / ((Micros() - IdleStart) / 1e6);
    while (ReadOutput(P, 3000) == 0 || P.Seen.size() == 0) {
        // the 20-second wait ends with nothing more to show; the next begins
        if (Micros() - IdleStart > 25 * 1000000) break;
    }

    // 2. Echo delay, one byte at a time.
    std::vector<int64_t> Delays;
    for (int I = 0; I < LatencyBytes; ++I) {
        const size_t Before = P.Seen.size();
        const char Byte = BenchLine::BurstByte(static_cast<size_t>(I));
        const int64_t Sent = Micros();
        WriteAll(Master, &Byte, 1);
        while (P.Seen.size() == Before)
            if (ReadOutput(P, 1000) == 0) Die("a byte was not echoed");
        Delays.push_back(Micros() - Sent);
        usleep(2000);
    }
    // The wait looks within the line being received, of which it keeps 255
    // bytes: the end mark comes on a line of its own.
    WriteAll(Master, "\r\nEND1\r\n", 8);
    WaitForOutput(P, "END1", 10);
    std::sort(Delays.begin(), Delays.end());

    // 3. A long stream while a wait echoes it.
    const std::string Stream = BenchLine::Burst(0, StreamBytes, 79);
    const size_t Mark = P.Seen.size();
    const int64_t StreamStart = Micros();
    size_t Written = 0;
    while (Written < Stream.size()) {
        const ssize_t N = write(Master, Stream.data() + Written, std::min<size_t>(4096, Stream.size() - Written));
        if (N > 0) Written += static_cast<size_t>(N);
        ReadOutput(P, N > 0 ? 0 : 5);
    }
    WriteAll(Master, "\r\nEND2\r\n", 8);
    WaitForOutput(P, "END2", 600);
    const double StreamSeconds = (Micros() - StreamStart) / 1e6;
    const std::string Echoed = P.Seen.substr(Mark, P.Seen.find("END2", Mark) - Mark);
    size_t Matched = 0;  // stream bytes that came back in order
    for (size_t I = 0, J = 0; I < Echoed.size() && J < Stream.size(); ++I)
        if (Echoed[I] == Stream[J]) ++Matched, ++J;

    // 4. An idle wait after an Esc, which a wait that reads no keys must
    // still decide, once its 50 ms are over.
    WriteAll(Master, "\r\nEND3\r\n", 8);
    WaitForOutput(P, "END3", 10);
    WriteAll(Keys, "\x1b", 1);
    const double EscCpuBefore = CpuSeconds(P.Pid);
    const int64_t EscStart = Micros();
    while (Micros() - EscStart < 19 * 1000000) ReadOutput(P, 500);
    const double EscShare = (CpuSeconds(P.Pid) - EscCpuBefore) / ((Micros() - EscStart) / 1e6);

    int Status = 0;
    waitpid(P.Pid, &Status, 0);
    close(Keys);
    unlink(Script.c_str());
    rmdir(Dir);

    std::printf("idle wait: %.3f %% of one core over %.1f s\n", IdleShare * 100, 19.0);
    std::printf("echo delay over %d bytes: median %.3f ms, p99 %.3f ms, max %.3f ms\n", LatencyBytes,
                Delays[Delays.size() / 2] / 1000.0, Delays[Delays.size() * 99 / 100] / 1000.0, Delays.back() / 1000.0);
    std::printf("1 MiB stream at 115200 bps: %zu bytes lost, %.1f s (the line's own %.1f s)\n", StreamBytes - Matched,
                StreamSeconds, LineSeconds);
    std::printf("idle wait after an Esc: %.3f %% of one core over %.1f s\n", EscShare * 100, 19.0);
    std::printf("ringmate exit code: %d\n", WIFEXITED(Status) ? WEXITSTATUS(Status) : -1);
    std::printf("load average: %s at the start, %s at the end\n", LoadAtStart.c_str(), Load().c_str());
    return 0;
}
