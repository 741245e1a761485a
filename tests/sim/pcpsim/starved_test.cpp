// pcpsim short of descriptors or threads: at the limit one connection (or
// one dial) is turned away, logged and counted, the calls in progress go
// on, a caller who comes once the limit has passed gets in, and every call
// has its record. At start-up, a limit that leaves no room for the log's or
// the records' writer is said, with a defined exit, and a limit of open files
// below what --max-calls needs is said too.
#include <dirent.h>
#include <grp.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness/pcpsim/board_peer.h"
#include "harness/pcpsim/child.h"
#include "harness/pcpsim/tcp_peer.h"
#include "sim/pcpsim/exchange/passwords.h"
#include "sim/pcpsim/options.h"

namespace {

using namespace PcpsimTest;

// A user with no process on the machine, so that a limit of threads (which
// counts every process of the user) counts pcpsim's alone.
// Fixed as the tests start, before any fork.
const uid_t LoneUser = 61000 + static_cast<uid_t>(getpid() % 4000);

// Whether a user with no rights of its own may run the program at Path:
// every folder on the way, and the file, open to others. A checkout in a
// folder only its owner may enter (mktemp -d makes one) is not.
bool OthersMayRun(const std::string& Path) {
    for (size_t End = Path.find('/', 1);; End = Path.find('/', End + 1)) {
        struct stat S{};
        if (stat(Path.substr(0, End).c_str(), &S) != 0 || !(S.st_mode & S_IXOTH)) return false;
        if (End == std::string::npos) return true;
    }
}

// Root's processes pass any thread limit: pcpsim must run as a user of its
// own for one to bite.
bool CanBecomeLoneUser() {
    static const bool Can = geteuid() == 0 && OthersMayRun(PCPSIM_PATH);
    return Can;
}
constexpr const char* WhyNotLoneUser =
    "a limit of threads needs root, and a pcpsim that another user may run, to run it as a user of its own";

// A row of a table that limits threads is skipped (and says so) where
// pcpsim cannot run as a user of its own.
bool SkippedWithoutRoot(const char* Row, bool Threads) {
    if (!Threads || CanBecomeLoneUser()) return false;
    std::printf("skipped (%s): %s\n", Row, WhyNotLoneUser);
    return true;
}

void BecomeLoneUser() {
    if (setgroups(0, nullptr) != 0 || setgid(LoneUser) != 0 || setuid(LoneUser) != 0) _exit(126);
}

// Entries in /proc/PID/fd or /proc/PID/task: what the process holds now.
std::vector<int> Entries(pid_t Pid, const char* Of) {
    const std::string Path = "/proc/" + std::to_string(Pid) + "/" + Of;
    std::vector<int> Out;
    DIR* D = opendir(Path.c_str());
    if (!D) return Out;
    while (const dirent* E = readdir(D))
        if (E->d_name[0] != '.') Out.push_back(std::atoi(E->d_name));
    closedir(D);
    return Out;
}

// The limit of open files that leaves the process not one more: the lowest
// number free (a new descriptor takes the lowest, and the limit bounds the
// number).
rlim_t NotOneMore(pid_t Pid) {
    const std::vector<int> Held = Entries(Pid, "fd");
    int Free = 0;
    while (std::find(Held.begin(), Held.end(), Free) != Held.end()) ++Free;
    return static_cast<rlim_t>(Free);
}

// Processes of the lone user that only wait: while they live, the user is
// at its limit of threads, as when other programs of the user take them.
struct Sleepers {
    std::vector<pid_t> Pids;
    // True once all N are the user's.
    bool Start(int N) {
        int Ready[2];
        if (pipe(Ready) != 0) return false;
        for (int I = 0; I < N; ++I) {
            const pid_t P = fork();
            if (P == 0) {
                BecomeLoneUser();
                const char Byte = 1;
                (void)!write(Ready[1], &Byte, 1);
                for (;;) pause();
            }
            if (P > 0) Pids.push_back(P);
        }
        close(Ready[1]);
        int Got = 0;
        for (pollfd P{Ready[0], POLLIN, 0}; Got < N && poll(&P, 1, Patience) > 0;) {
            char Bytes[64];
            const ssize_t R = read(Ready[0], Bytes, sizeof Bytes);
            if (R <= 0) break;
            Got += static_cast<int>(R);
        }
        close(Ready[0]);
        return Got == N;
    }
    void End() {
        for (const pid_t P : Pids) kill(P, SIGKILL);
        for (const pid_t P : Pids) waitpid(P, nullptr, 0);
        Pids.clear();
    }
    ~Sleepers() { End(); }
};

// The lone user's limit of threads, pcpsim's and its sleepers' together.
constexpr rlim_t UserThreads = 64;

// A folder the lone user may write its records in, removed at the end.
struct Folder {
    std::string Path;
    Folder() {
        std::string Pattern = testing::TempDir() + "starved.XXXXXX";
        if (mkdtemp(Pattern.data())) Path = Pattern;
        chmod(Path.c_str(), 0777);
    }
    ~Folder() {
        for (const char* F : {"/network", "/records.jsonl"}) std::remove((Path + F).c_str());
        rmdir(Path.c_str());
    }
};

std::string Ask(int Fd, const std::string& Line, const std::string& Wanted) {
    EXPECT_TRUE(Put(Fd, Line));
    return ReadUntil(Fd, Wanted);
}

int Lines(const std::string& Path) {
    std::ifstream In(Path);
    std::string Line;
    int N = 0;
    while (std::getline(In, Line)) ++N;
    return N;
}

// Through the network and the outdial to the prompt, and then the board's
// number (a name to look up: a thread and a pipe of its own).
void ToThePrompt(int Fd) {
    ASSERT_NE(Ask(Fd, "C D/NYNYC/2400,U,P\r", "CONNECTED\r\n").find("CONNECTED"), std::string::npos);
    ASSERT_NE(Ask(Fd, "ATZ\r\x05\r", "*").find('*'), std::string::npos);
}

TEST(Starved, OneConnectionOrDialIsTurnedAwayAndTheServiceGoesOn) {
    struct Case {
        const char* Name;
        int Limit;              // RLIMIT_NOFILE or RLIMIT_NPROC
        bool Dials;             // what is starved: a dial's lookup, or else a new caller's connection
        std::string TurnedAway;  // the log line, without its call number
    };
    const Case Cases[] = {
        {"open files, a new caller", RLIMIT_NOFILE, false, "no descriptor for its call (Too many open files); 1 turned away"},
        {"open files, a dial", RLIMIT_NOFILE, true,
         "board.unresolved localhost (no descriptors for the lookup: Too many open files); 1 turned away"},
        {"threads, a dial", RLIMIT_NPROC, true,
         "board.unresolved localhost (no thread for the lookup: Resource temporarily unavailable); 1 turned away"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const bool Threads = C.Limit == RLIMIT_NPROC;
        if (SkippedWithoutRoot(C.Name, Threads)) continue;
        HostileBoard Board(HostileBoard::Does::Listens);
        const Folder Dir;
        ASSERT_FALSE(Dir.Path.empty());
        const std::string Network = Dir.Path + "/network", Records = Dir.Path + "/records.jsonl";
        std::ofstream(Network) << "city NYNYC outdials 4\nboard NYNYC 5551212 localhost:" << Board.Port() << " raw\n";
        Child Sim({"--network", Network, "--records", Records, "--speed", "20", "modem"},
                  [Threads] {
                      const rlimit L{UserThreads, UserThreads};
                      if (Threads && (setrlimit(RLIMIT_NPROC, &L) != 0)) _exit(125);
                      if (Threads) BecomeLoneUser();
                  });
        const std::string Address = Sim.StdoutLine();
        ASSERT_FALSE(Address.empty()) << Sim.LogText();
        // A call in progress through the pressure.
        const int A = ConnectTo(Address);
        ASSERT_GE(A, 0);
        ToThePrompt(A);
        if (HasFailure()) return;

        // The limit, at what pcpsim holds now: not one more. Descriptors
        // are the process's own; threads are counted for the user, whose
        // other processes take what pcpsim does not hold.
        rlimit Before{};
        Sleepers Others;
        if (Threads) {
            const rlim_t Held = Entries(Sim.Pid(), "task").size();
            ASSERT_LT(Held, UserThreads);
            ASSERT_TRUE(Others.Start(static_cast<int>(UserThreads - Held)));
        } else {
            ASSERT_EQ(prlimit(Sim.Pid(), RLIMIT_NOFILE, nullptr, &Before), 0);
            rlimit Tight = Before;
            Tight.rlim_cur = NotOneMore(Sim.Pid());
            ASSERT_EQ(prlimit(Sim.Pid(), RLIMIT_NOFILE, &Tight, nullptr), 0);
        }
        if (C.Dials) {
            EXPECT_TRUE(Put(A, "D5551212\r"));
        } else {
            // Closed at once, not left waiting on the backlog for the limit.
            const int B = ConnectTo(Address);
            ASSERT_GE(B, 0);
            EXPECT_TRUE(ReadToClose(B, 3000).Closed) << "the caller was left waiting";
            close(B);
        }
        EXPECT_TRUE(Sim.LogHas(C.TurnedAway)) << Sim.LogText();
        // The call in progress is served all the while.
        EXPECT_NE(Ask(A, "ATZ\r\x05\r", "*").find('*'), std::string::npos);
        kill(Sim.Pid(), SIGUSR1);
        EXPECT_TRUE(Sim.LogHas("state 1 turned away for want of descriptors or threads")) << Sim.LogText();

        // Once the limit has passed, a caller who behaves gets in, and
        // through to the board by its name.
        if (Threads) Others.End();
        else ASSERT_EQ(prlimit(Sim.Pid(), RLIMIT_NOFILE, &Before, nullptr), 0);
        const int D = ConnectTo(Address);
        ASSERT_GE(D, 0);
        ToThePrompt(D);
        EXPECT_TRUE(Put(D, "D5551212\r"));
        EXPECT_TRUE(Board.Connected(Patience)) << Sim.LogText();
        close(A);
        close(D);
        EXPECT_TRUE(Sim.LogHasTimes(" line.close\n", 2));
        EXPECT_EQ(Sim.Stop(), 0) << Sim.LogText();
        // Every call that was taken has its record.
        EXPECT_EQ(Lines(Records), Sim.LogCount(" line.open\n")) << Sim.LogText();
        EXPECT_EQ(Sim.LogCount(" line.open\n"), 2);
        if (HasFailure()) return;
    }
}

// A pool that found no thread at its first job checks the password on the
// loop (the caller is answered all the same) and starts its threads at a
// later job once the limit has passed, rather than hash on the loop for
// good, holding every call up for each hash.
TEST(Starved, APoolShortOfThreadsStartsThemOnceItCan) {
    if (!CanBecomeLoneUser()) GTEST_SKIP() << WhyNotLoneUser;
    const Folder Dir;
    ASSERT_FALSE(Dir.Path.empty());
    const std::string Network = Dir.Path + "/network", Records = Dir.Path + "/records.jsonl";
    const std::string Hash = *Pcpsim::HashPassword("sesame");
    std::ofstream(Network) << "city NYNYC outdials 4\naccount alice " << Hash << "\naccount bob " << Hash << "\n";
    Child Sim({"--network", Network, "--records", Records, "--speed", "20", "modem"}, [] {
        const rlimit L{UserThreads, UserThreads};
        if (setrlimit(RLIMIT_NPROC, &L) != 0) _exit(125);
        BecomeLoneUser();
    });
    const std::string Address = Sim.StdoutLine();
    ASSERT_FALSE(Address.empty()) << Sim.LogText();
    Sleepers Others;
    const rlim_t Held = Entries(Sim.Pid(), "task").size();
    ASSERT_LT(Held, UserThreads);
    ASSERT_TRUE(Others.Start(static_cast<int>(UserThreads - Held)));
    const std::string Through = "\r\nD/NYNYC/2400 CONNECTED\r\n";
    const int A = ConnectTo(Address);
    ASSERT_GE(A, 0);
    EXPECT_EQ(Ask(A, "C D/NYNYC/2400,alice,sesame\r", "CONNECTED\r\n"), Through);
    EXPECT_TRUE(Sim.LogHas("pool: cannot start a thread: Resource temporarily unavailable; 0 run")) << Sim.LogText();
    Others.End();
    // The pool tries again at a job a second or more after its last try.
    usleep(1200 * 1000);
    const int B = ConnectTo(Address);
    ASSERT_GE(B, 0);
    EXPECT_EQ(Ask(B, "C D/NYNYC/2400,bob,sesame\r", "CONNECTED\r\n"), Through);
    EXPECT_TRUE(Sim.LogHas("pool: 4 threads run")) << Sim.LogText();
    close(A);
    close(B);
    EXPECT_TRUE(Sim.LogHasTimes(" line.close\n", 2));
    EXPECT_EQ(Sim.Stop(), 0);
    EXPECT_EQ(Lines(Records), 2);
}

// The threads pcpsim has once it listens, with a network and records (its
// writers, and a sanitizer's own if it has one), or 0.
rlim_t ThreadsAtStart(const std::vector<std::string>& Args) {
    Child Sim(Args, [] {
        const rlimit L{UserThreads, UserThreads};
        if (setrlimit(RLIMIT_NPROC, &L) != 0) _exit(125);
        BecomeLoneUser();
    });
    if (Sim.StdoutLine().empty()) return 0;
    const rlim_t N = Entries(Sim.Pid(), "task").size();
    Sim.Stop();
    return N;
}

TEST(Starved, ALimitAtStartUpIsSaid) {
    struct Case {
        const char* Name;
        int Limit;
        rlim_t To;  // threads: how many fewer than pcpsim starts with
        int Exit;   // -1: pcpsim serves
        std::string Said;
    };
    const std::string Fds = std::to_string(Pcpsim::FdsFor(64));
    const Case Cases[] = {
        // The records' writer starts first, then the log's.
        {"no thread for the records", RLIMIT_NPROC, 2, 1, "pcpsim: cannot start the writer of the records "},
        {"no thread for the log", RLIMIT_NPROC, 1, 1, "pcpsim: cannot start the log's writer: Resource temporarily unavailable\n"},
        {"fewer open files than the calls need", RLIMIT_NOFILE, 40, -1,
         "pcpsim: --max-calls 64 needs up to " + Fds +
             " open files, and this process may have 40: past that a caller is turned away (ulimit -n, or the "
             "unit's LimitNOFILE)\n"},
    };
    const Folder Dir;
    ASSERT_FALSE(Dir.Path.empty());
    const std::string Network = Dir.Path + "/network", Records = Dir.Path + "/records.jsonl";
    std::ofstream(Network) << "city NYNYC outdials 4\n";
    const std::vector<std::string> Args = {"--network", Network, "--records", Records, "--max-calls", "64", "modem"};
    const rlim_t Started = CanBecomeLoneUser() ? ThreadsAtStart(Args) : 0;
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const bool Threads = C.Limit == RLIMIT_NPROC;
        if (SkippedWithoutRoot(C.Name, Threads)) continue;
        ASSERT_TRUE(!Threads || Started > C.To) << "pcpsim started with " << Started << " threads";
        const rlim_t To = Threads ? Started - C.To : C.To;
        // LeakSanitizer checks at exit from a thread of its own, which a
        // limit of threads leaves it no room for: it would end pcpsim on
        // SIGABRT in place of the exit the row looks for.
        const char* Asan = std::getenv("ASAN_OPTIONS");
        std::string NoLeakCheck = "ASAN_OPTIONS=" + std::string(Asan ? Asan : "") + ":detect_leaks=0";
        Child Sim(Args, [&C, Threads, To, &NoLeakCheck] {
            const rlimit L{To, To};
            if (setrlimit(static_cast<__rlimit_resource>(C.Limit), &L) != 0) _exit(125);
            if (Threads) {
                putenv(NoLeakCheck.data());
                BecomeLoneUser();
            }
        });
        if (C.Exit < 0) {
            EXPECT_FALSE(Sim.StdoutLine().empty()) << Sim.LogText();
            EXPECT_TRUE(Sim.LogHas(C.Said)) << Sim.LogText();
            EXPECT_EQ(Sim.Stop(), 0);
            continue;
        }
        const int Status = Sim.EndedWithin();
        EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == C.Exit) << "status " << Status << "\n" << Sim.LogText();
        EXPECT_TRUE(Sim.LogHas(C.Said)) << Sim.LogText();
    }
}

}  // namespace

namespace {

// The unit's limit of open files is what the most calls pcpsim takes may
// hold, and the service's own --max-calls is within it.
TEST(Starved, TheUnitGivesWhatItsCallsNeed) {
    const std::string Folder = std::string(RINGMATE_SOURCE_DIR) + "/cmake/debian/pcpsim/";
    std::ifstream Unit(Folder + "pcpsim.service");
    std::string Line, Limit;
    while (std::getline(Unit, Line))
        if (Line.rfind("LimitNOFILE=", 0) == 0) Limit = Line.substr(12);
    ASSERT_FALSE(Limit.empty()) << "no LimitNOFILE in the unit";
    EXPECT_EQ(std::atol(Limit.c_str()), Pcpsim::FdsFor(Pcpsim::MostCalls));
    std::ifstream Default(Folder + "default");
    std::string Calls;
    while (std::getline(Default, Line))
        if (const size_t At = Line.find("--max-calls "); Line.rfind("PCPSIM_OPTIONS=", 0) == 0 && At != std::string::npos)
            Calls = Line.substr(At + 12);
    ASSERT_FALSE(Calls.empty()) << "no --max-calls in the service's settings";
    EXPECT_LE(Pcpsim::FdsFor(std::atol(Calls.c_str())), std::atol(Limit.c_str()));
}

}  // namespace
