// The Linux program at a peer's cost: build/ringmate side by side with cat
// and picocom on the same paced stream, each reading a pseudo-terminal and
// echoing what it got, once to a pipe of the bench's and once to a
// terminal (a pseudo-terminal of the bench's, raw); then the same programs
// (and chat, which waits as ringmate's W: line does) while nothing
// arrives; then the delay from a byte on the line to its echo.
//
//   peer_bench RINGMATE [STREAM_SECONDS [ROUNDS [IDLE_SECONDS [SEED]]]]   (make bench runs it)
//
// The stream is 11,520 bytes a second, what a 115200 bps line carries, in
// 64-byte chunks and in 8-byte chunks; ringmate's header asks for 64800,
// which its UART runs at 115200. Each round streams to every program, for
// each echo and chunk size, STREAM_SECONDS each (default 5; 3 rounds), in
// an order shuffled anew each round (SEED, else the clock: said in the
// output), so that no figure hangs on which program ran first or beside
// what; the others wait meanwhile. Per byte: processor time (all threads,
// from /proc/PID/task/*/schedstat), voluntary context switches (the sleeps
// each thread woke from) and system calls (perf's raw_syscalls:sys_enter
// count, where perf is installed). The load average is read before each
// turn. The echo delay takes the programs of one echo a byte each in turn,
// in a shuffled order. A program that is not installed is left out and
// said so.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <iterator>
#include <random>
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
using BenchLine::OpenPty;
using BenchLine::Pty;
using BenchLine::WriteAll;

constexpr int64_t ModelSpeedUp = 200;
constexpr size_t ChunkSizes[] = {64, 8};
constexpr int64_t BytesPerSecond = 11520;
constexpr int LatencyBytes = 1000;

bool Installed(const char* Path) { return access(Path, X_OK) == 0; }

struct Program {
    std::string Name;
    pid_t Pid = 0;
    Pty Line;
    Pty Keys;         // its controlling terminal, where it wants one
    int Output = -1;  // its standard output
    size_t Seen = 0;  // bytes it wrote so far
    std::string Tail; // the last of them, to find a text in
};

size_t Drain(Program& P, int64_t Micro) {
    pollfd Fd{P.Output, POLLIN, 0};
    const timespec Wait{static_cast<time_t>(Micro / 1000000), static_cast<long>(Micro % 1000000 * 1000)};
    if (ppoll(&Fd, 1, &Wait, nullptr) <= 0) return 0;
    char Buffer[65536];
    const ssize_t N = read(P.Output, Buffer, sizeof Buffer);
    if (N <= 0) return 0;
    P.Seen += static_cast<size_t>(N);
    P.Tail.append(Buffer, static_cast<size_t>(N));
    if (P.Tail.size() > 4096) P.Tail.erase(0, P.Tail.size() - 4096);
    return static_cast<size_t>(N);
}

void MakeRaw(const std::string& Slave) {
    // Held open by the bench, so the settings stay for the program.
    const int Fd = open(Slave.c_str(), O_RDWR | O_NOCTTY);
    termios T{};
    if (Fd < 0 || tcgetattr(Fd, &T)) Die("cannot set " + Slave);
    cfmakeraw(&T);
    tcsetattr(Fd, TCSANOW, &T);
}

// Where a program's echo goes: a pipe, or a terminal that shows every byte
// as it is.
enum class Echo { Pipe, Terminal };
const char* EchoName(Echo E) { return E == Echo::Pipe ? "a pipe" : "a terminal"; }

// Starts Args with its standard output on a pipe or a terminal, as Into
// asks; the line as its standard input when LineIn; a terminal of its own
// as the controlling one otherwise.
void Start(Program& P, std::vector<std::string> Args, bool LineIn, bool LineOut = false, Echo Into = Echo::Pipe) {
    int Pipe[2];
    if (Into == Echo::Terminal) {
        const Pty Shown = OpenPty();
        MakeRaw(Shown.Slave);
        Pipe[0] = Shown.Master;
        Pipe[1] = open(Shown.Slave.c_str(), O_RDWR | O_NOCTTY);
        if (Pipe[1] < 0) Die("no terminal for the echo");
    } else if (pipe(Pipe)) {
        Die("no pipe");
    }
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    P.Keys = OpenPty();
    posix_spawn_file_actions_addopen(&Actions, STDIN_FILENO, (LineIn ? P.Line.Slave : P.Keys.Slave).c_str(), O_RDWR,
                                     0);
    if (LineOut) posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, P.Line.Slave.c_str(), O_RDWR, 0);
    else posix_spawn_file_actions_adddup2(&Actions, Pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&Actions, Pipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&Actions, Pipe[0]);
    posix_spawnattr_t Attributes;
    posix_spawnattr_init(&Attributes);
    posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETSID);
    std::vector<char*> Argv;
    for (std::string& A : Args) Argv.push_back(A.data());
    Argv.push_back(nullptr);
    if (posix_spawn(&P.Pid, Argv[0], &Actions, &Attributes, Argv.data(), environ)) Die("cannot start " + Args[0]);
    close(Pipe[1]);
    P.Output = Pipe[0];
}

std::vector<std::string> Tasks(pid_t Pid) {
    std::vector<std::string> Out;
    const std::string Dir = "/proc/" + std::to_string(Pid) + "/task";
    if (DIR* D = opendir(Dir.c_str())) {
        while (dirent* E = readdir(D))
            if (E->d_name[0] != '.') Out.push_back(Dir + "/" + E->d_name);
        closedir(D);
    }
    return Out;
}

struct Usage {
    double CpuSeconds = 0;
    long long Switches = 0;  // voluntary
};

Usage UsageOf(pid_t Pid) {
    Usage U;
    for (const std::string& T : Tasks(Pid)) {
        if (FILE* F = std::fopen((T + "/schedstat").c_str(), "r")) {
            unsigned long long Ns = 0;
            if (std::fscanf(F, "%llu", &Ns) == 1) U.CpuSeconds += static_cast<double>(Ns) / 1e9;
            std::fclose(F);
        }
        if (FILE* F = std::fopen((T + "/status").c_str(), "r")) {
            char Line[256];
            while (std::fgets(Line, sizeof Line, F)) {
                long long N = 0;
                if (std::sscanf(Line, "voluntary_ctxt_switches: %lld", &N) == 1) U.Switches += N;
            }
            std::fclose(F);
        }
    }
    return U;
}

// perf counting the system calls of every thread of Pid until Stop.
struct SyscallCount {
    pid_t Perf = 0;
    int Output = -1;
};

bool HavePerf() { return Installed("/usr/bin/perf"); }

SyscallCount StartCount(pid_t Pid) {
    SyscallCount C;
    if (!HavePerf()) return C;
    int Pipe[2];
    if (pipe(Pipe)) return C;
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Pipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&Actions, Pipe[0]);
    std::string PidText = std::to_string(Pid);
    char* Args[] = {const_cast<char*>("perf"), const_cast<char*>("stat"), const_cast<char*>("-x,"),
                    const_cast<char*>("-e"), const_cast<char*>("raw_syscalls:sys_enter"), const_cast<char*>("-p"),
                    PidText.data(), nullptr};
    if (posix_spawn(&C.Perf, "/usr/bin/perf", &Actions, nullptr, Args, environ)) C.Perf = 0;
    close(Pipe[1]);
    C.Output = Pipe[0];
    usleep(300000);  // attached before the window opens
    return C;
}

long long StopCount(SyscallCount& C) {
    if (C.Perf == 0) return -1;
    kill(C.Perf, SIGINT);
    int Status = 0;
    waitpid(C.Perf, &Status, 0);
    std::string Text;
    char Buffer[4096];
    ssize_t N;
    while ((N = read(C.Output, Buffer, sizeof Buffer)) > 0) Text.append(Buffer, static_cast<size_t>(N));
    close(C.Output);
    long long Count = -1;
    std::sscanf(Text.c_str(), "%lld", &Count);
    return Count;
}

struct Figures {
    double Cpu = 0, Switches = 0, Syscalls = 0, Bytes = 0, Seconds = 0;
    bool Counted = true;
    size_t Lost = 0;
};

double LoadNow() {
    double Load = -1;
    if (FILE* F = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(F, "%lf", &Load) != 1) Load = -1;
        std::fclose(F);
    }
    return Load;
}

// Streams to P for Seconds, paced, in Chunk-byte chunks, and waits for the
// echo of it all.
void StreamRound(Program& P, const std::vector<Program*>& Others, int Seconds, size_t Chunk, Figures& F) {
    SyscallCount Count = StartCount(P.Pid);
    const Usage Before = UsageOf(P.Pid);
    const size_t SeenBefore = P.Seen;
    const int64_t Start = Micros();
    const size_t Total = static_cast<size_t>(BytesPerSecond * Seconds) / Chunk * Chunk;
    size_t Sent = 0;
    while (Sent < Total) {
        const int64_t Due = Start + static_cast<int64_t>(Sent) * 1000000 / BytesPerSecond;
        const int64_t Now = Micros();
        if (Now >= Due) {
            const std::string Bytes = BenchLine::Burst(Sent, Chunk);
            WriteAll(P.Line.Master, Bytes.data(), Bytes.size());
            Sent += Chunk;
            continue;
        }
        Drain(P, Due - Now);
        for (Program* O : Others) Drain(*O, 0);
    }
    const int64_t DrainUntil = Micros() + 3000000;
    while (P.Seen - SeenBefore < Total && Micros() < DrainUntil) Drain(P, 100000);
    const int64_t End = Micros();
    const Usage After = UsageOf(P.Pid);
    const long long Calls = StopCount(Count);
    F.Cpu += After.CpuSeconds - Before.CpuSeconds;
    F.Switches += static_cast<double>(After.Switches - Before.Switches);
    if (Calls < 0) F.Counted = false;
    else F.Syscalls += static_cast<double>(Calls);
    F.Bytes += static_cast<double>(Total);
    F.Seconds += (End - Start) / 1e6;
    const size_t Got = P.Seen - SeenBefore;
    F.Lost += Got < Total ? Total - Got : 0;
}

// A byte to each of Ps in turn, in an order shuffled each time, until each
// has had LatencyBytes; the delay of each to its echo.
std::vector<std::vector<int64_t>> Latency(const std::vector<Program*>& Ps, std::mt19937& Random) {
    std::vector<std::vector<int64_t>> Delays(Ps.size());
    std::vector<size_t> Order(Ps.size());
    for (size_t I = 0; I < Order.size(); ++I) Order[I] = I;
    for (int I = 0; I < LatencyBytes; ++I) {
        std::shuffle(Order.begin(), Order.end(), Random);
        for (const size_t K : Order) {
            Program& P = *Ps[K];
            const size_t Before = P.Seen;
            const char Byte = BenchLine::BurstByte(static_cast<size_t>(I));
            const int64_t Sent = Micros();
            WriteAll(P.Line.Master, &Byte, 1);
            while (P.Seen == Before)
                if (Drain(P, 1000000) == 0) Die("a byte was not echoed by " + P.Name);
            Delays[K].push_back(Micros() - Sent);
            usleep(2000);
        }
    }
    for (std::vector<int64_t>& D : Delays) std::sort(D.begin(), D.end());
    return Delays;
}

void CallThrough(Program& R) {
    FastWire Wire(R.Line.Master, ModelSpeedUp);
    Sim::FarSide Far(Sim::FarSideConfig{});
    Far.Start(Wire);
    const int64_t Until = Micros() + 60 * 1000000;
    while (R.Tail.find("Name?") == std::string::npos) {
        if (Micros() > Until) Die("ringmate's call did not go through");
        pollfd Fds[2] = {{R.Line.Master, POLLIN, 0}, {R.Output, POLLIN, 0}};
        poll(Fds, 2, Wire.MillisToWake());
        char Buffer[256];
        const ssize_t N = read(R.Line.Master, Buffer, sizeof Buffer);
        for (ssize_t I = 0; I < N; ++I) Far.OnByte(Wire, static_cast<uint8_t>(Buffer[I]));
        while (Wire.Due()) Far.OnWake(Wire);
        Drain(R, 0);
        int Status = 0;
        if (waitpid(R.Pid, &Status, WNOHANG) == R.Pid) Die("ringmate ended before the board answered");
    }
    // What the far side still says belongs to the call; the stream starts
    // on a quiet line.
    const int64_t Quiet = Micros() + 500000;
    while (Micros() < Quiet) {
        char Buffer[256];
        (void)!read(R.Line.Master, Buffer, sizeof Buffer);
        Drain(R, 50000);
    }
}

// One set of the programs, echoing to one kind of output.
struct Set {
    Echo Into = Echo::Pipe;
    std::vector<Program> Programs;
};

void StartSet(Set& S, const char* Ringmate, const std::string& Script) {
    S.Programs.reserve(3);
    {
        Program R;
        R.Name = "ringmate";
        R.Line = OpenPty();
        setenv("RINGMATE_COM1", R.Line.Slave.c_str(), 1);
        Start(R, {Ringmate, Script}, false, false, S.Into);
        S.Programs.push_back(R);
        CallThrough(S.Programs.back());
    }
    {
        Program C;
        C.Name = "cat";
        C.Line = OpenPty();
        MakeRaw(C.Line.Slave);
        Start(C, {"/bin/cat"}, true, false, S.Into);
        S.Programs.push_back(C);
    }
    if (Installed("/usr/bin/picocom")) {
        Program P;
        P.Name = "picocom";
        P.Line = OpenPty();
        Start(P, {"/usr/bin/picocom", "--baud", "115200", "--noreset", "--nolock", "--quiet", P.Line.Slave}, false,
              false, S.Into);
        S.Programs.push_back(P);
        usleep(300000);
        Drain(S.Programs.back(), 0);
    }
}

// One turn of the stream: a program of a set, at a chunk size.
struct Turn {
    size_t SetIndex, Program, Chunk;
};

void PrintStream(const std::vector<Set>& Sets, const std::vector<std::vector<std::vector<Figures>>>& Stream) {
    for (size_t C = 0; C < std::size(ChunkSizes); ++C) {
        for (size_t S = 0; S < Sets.size(); ++S) {
            std::printf("\n%zu-byte chunks, echo to %s\n", ChunkSizes[C], EchoName(Sets[S].Into));
            std::printf("| program | CPU of one core | CPU per byte | voluntary switches per byte | syscalls per byte "
                        "| lost |\n|---|---|---|---|---|---|\n");
            for (size_t I = 0; I < Sets[S].Programs.size(); ++I) {
                const Figures& F = Stream[S][I][C];
                char Calls[32] = "-";
                if (F.Counted) std::snprintf(Calls, sizeof Calls, "%.4f", F.Syscalls / F.Bytes);
                std::printf("| %s | %.2f %% | %.3f us | %.4f | %s | %zu |\n", Sets[S].Programs[I].Name.c_str(),
                            100 * F.Cpu / F.Seconds, 1e6 * F.Cpu / F.Bytes, F.Switches / F.Bytes, Calls, F.Lost);
            }
            // ringmate against picocom, the third of the set where it runs.
            if (Sets[S].Programs.size() < 3) continue;
            const Figures& R = Stream[S][0][C];
            const Figures& P = Stream[S][2][C];
            std::printf("ringmate / picocom: CPU %.2f, switches %.2f, syscalls %s\n", R.Cpu / P.Cpu,
                        R.Switches / P.Switches,
                        R.Counted && P.Counted ? std::to_string(R.Syscalls / P.Syscalls).substr(0, 4).c_str() : "-");
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    BenchLine::Name = "peer_bench";
    if (argc < 2) Die("usage: peer_bench RINGMATE [STREAM_SECONDS [ROUNDS [IDLE_SECONDS [SEED]]]]");
    const int StreamSeconds = argc > 2 ? std::atoi(argv[2]) : 5;
    const int Rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    const int IdleSeconds = argc > 4 ? std::atoi(argv[4]) : 27;
    const unsigned Seed = argc > 5 ? static_cast<unsigned>(std::strtoul(argv[5], nullptr, 10))
                                   : static_cast<unsigned>(Micros() & 0x7FFFFFFF);
    std::mt19937 Random(Seed);
    signal(SIGPIPE, SIG_IGN);
    const double LoadAtStart = LoadNow();

    char Dir[] = "/tmp/peer_bench.XXXXXX";
    if (!mkdtemp(Dir)) Die("no temporary folder");
    const std::string Script = std::string(Dir) + "/BENCH.SCR";
    {
        // One long wait holds the stream, the quiet spell and the echo
        // delays; "END" ends it.
        const char* Lines[] = {"1",           "64800",   "ATZ", "ATDT5551234", "C D/NYNYC/2400,USER,SECRET",
                               "5551212",     "W:30:Name?", "W:3000:END", "Q:"};
        std::string Text;
        for (const char* L : Lines) Text += std::string(L) + "\r\n";
        FILE* F = std::fopen(Script.c_str(), "wb");
        if (!F) Die("cannot write the script");
        std::fwrite(Text.data(), 1, Text.size(), F);
        std::fclose(F);
    }

    std::vector<Set> Sets(2);
    Sets[0].Into = Echo::Pipe;
    Sets[1].Into = Echo::Terminal;
    for (Set& S : Sets) StartSet(S, argv[1], Script);
    if (!Installed("/usr/bin/picocom")) std::printf("picocom is not installed (Debian's picocom): left out\n");
    if (!HavePerf()) std::printf("perf is not installed (Debian's linux-perf): no system call counts\n");

    // 1. The paced stream: every program of each set at each chunk size, a
    // turn each, in a new order each round.
    std::vector<std::vector<std::vector<Figures>>> Stream(Sets.size());
    std::vector<Program*> All;
    std::vector<Turn> Turns;
    for (size_t S = 0; S < Sets.size(); ++S) {
        Stream[S].assign(Sets[S].Programs.size(), std::vector<Figures>(std::size(ChunkSizes)));
        for (size_t I = 0; I < Sets[S].Programs.size(); ++I) {
            All.push_back(&Sets[S].Programs[I]);
            for (size_t C = 0; C < std::size(ChunkSizes); ++C) Turns.push_back({S, I, C});
        }
    }
    double LoadLeast = LoadAtStart, LoadMost = LoadAtStart;
    for (int Round = 0; Round < Rounds; ++Round) {
        std::shuffle(Turns.begin(), Turns.end(), Random);
        for (const Turn& T : Turns) {
            const double Load = LoadNow();
            LoadLeast = std::min(LoadLeast, Load);
            LoadMost = std::max(LoadMost, Load);
            Program& P = Sets[T.SetIndex].Programs[T.Program];
            std::vector<Program*> Others;
            for (Program* O : All)
                if (O != &P) Others.push_back(O);
            StreamRound(P, Others, StreamSeconds, ChunkSizes[T.Chunk], Stream[T.SetIndex][T.Program][T.Chunk]);
        }
    }

    // 2. Nothing arrives: every program at once, and chat waiting for a text
    // on a line of its own.
    Program Chat;
    Chat.Name = "chat";
    const bool HaveChat = Installed("/usr/sbin/chat");
    if (HaveChat) {
        Chat.Line = OpenPty();
        MakeRaw(Chat.Line.Slave);
        Start(Chat, {"/usr/sbin/chat", "-t", std::to_string(IdleSeconds + 30), "NEVER", ""}, true, true);
        usleep(300000);
    } else {
        std::printf("chat is not installed (Debian's ppp): left out\n");
    }
    std::vector<Program*> Quiet = All;
    if (HaveChat) Quiet.push_back(&Chat);
    std::vector<Usage> IdleBefore;
    for (Program* P : Quiet) IdleBefore.push_back(UsageOf(P->Pid));
    const int64_t IdleStart = Micros();
    while (Micros() - IdleStart < int64_t{IdleSeconds} * 1000000) {
        std::vector<pollfd> Fds;
        for (Program* P : All) Fds.push_back({P->Output, POLLIN, 0});
        poll(Fds.data(), Fds.size(), 1000);
        for (Program* P : All) Drain(*P, 0);
    }
    const double IdleTime = (Micros() - IdleStart) / 1e6;
    std::vector<Usage> IdleAfter;
    for (Program* P : Quiet) IdleAfter.push_back(UsageOf(P->Pid));

    // 3. A byte on the line to its echo, the programs of a set in turn.
    std::vector<std::vector<std::vector<int64_t>>> Delays;
    for (Set& S : Sets) {
        std::vector<Program*> Ps;
        for (Program& P : S.Programs) Ps.push_back(&P);
        Delays.push_back(Latency(Ps, Random));
    }
    const double LoadAtEnd = LoadNow();

    // The end: each ringmate's wait sees its text and the script quits.
    std::vector<int> Codes;
    for (Set& S : Sets) {
        Program& R = S.Programs[0];
        WriteAll(R.Line.Master, "\r\nEND\r\n", 7);
        const int64_t Until = Micros() + 10000000;
        int Status = -1;
        while (Micros() < Until && waitpid(R.Pid, &Status, WNOHANG) != R.Pid) Drain(R, 50000);
        Codes.push_back(WIFEXITED(Status) ? WEXITSTATUS(Status) : -1);
        for (size_t I = 1; I < S.Programs.size(); ++I) kill(S.Programs[I].Pid, SIGTERM);
    }
    if (HaveChat) kill(Chat.Pid, SIGTERM);
    while (wait(nullptr) > 0) {
    }
    unlink(Script.c_str());
    rmdir(Dir);

    std::printf("\npaced stream: %lld bytes a second, %d rounds of %d s a turn, turns shuffled (seed %u); "
                "load average %.2f at the start, %.2f to %.2f during the stream, %.2f at the end\n",
                static_cast<long long>(BytesPerSecond), Rounds, StreamSeconds, Seed, LoadAtStart, LoadLeast, LoadMost,
                LoadAtEnd);
    PrintStream(Sets, Stream);
    std::printf("\nnothing arriving for %.1f s\n", IdleTime);
    std::printf("| program | CPU of one core | wake-ups a second |\n|---|---|---|\n");
    for (size_t I = 0; I < Quiet.size(); ++I) {
        const bool Shown = I >= Sets[0].Programs.size() && I < All.size();
        std::printf("| %s%s | %.3f %% | %.2f |\n", Quiet[I]->Name.c_str(), Shown ? " (terminal)" : "",
                    100 * (IdleAfter[I].CpuSeconds - IdleBefore[I].CpuSeconds) / IdleTime,
                    static_cast<double>(IdleAfter[I].Switches - IdleBefore[I].Switches) / IdleTime);
    }
    for (size_t S = 0; S < Sets.size(); ++S) {
        std::printf("\necho delay to %s, a byte on the line to its echo, %d bytes to each, 2 ms apart\n",
                    EchoName(Sets[S].Into), LatencyBytes);
        std::printf("| program | p50 | p99 | max |\n|---|---|---|---|\n");
        for (size_t I = 0; I < Sets[S].Programs.size(); ++I) {
            const std::vector<int64_t>& D = Delays[S][I];
            std::printf("| %s | %.3f ms | %.3f ms | %.3f ms |\n", Sets[S].Programs[I].Name.c_str(),
                        D[D.size() / 2] / 1000.0, D[D.size() * 99 / 100] / 1000.0, D.back() / 1000.0);
        }
        const std::vector<int64_t>& R = Delays[S][0];
        const std::vector<int64_t>& C = Delays[S][1];
        const auto P99 = [](const std::vector<int64_t>& D) { return static_cast<double>(D[D.size() * 99 / 100]); };
        std::printf("ringmate's p99 / cat's: %.2f\n", P99(R) / P99(C));
        // Two peers that do the same (a read, a write) set the yardstick: a
        // p99 of a thousand bytes on a shared machine moves this much by
        // itself, from one program to the next.
        if (Sets[S].Programs.size() > 2) std::printf("picocom's p99 / cat's: %.2f\n", P99(Delays[S][2]) / P99(C));
    }
    std::printf("\nringmate exit codes: %d (pipe), %d (terminal)\n", Codes[0], Codes[1]);
    return 0;
}
