#include "sim/pcpsim/service.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sim/pcpsim/event_loop.h"
#include "sim/pcpsim/exchange/network_changes.h"
#include "sim/pcpsim/exchange/network_file.h"
#include "sim/pcpsim/exchange/passwords.h"
#include "sim/pcpsim/exchange/shared_network.h"
#include "sim/pcpsim/lines/pty_line.h"
#include "sim/pcpsim/lines/tcp_server.h"
#include "sim/pcpsim/realtime.h"
#include "sim/pcpsim/records.h"
#include "sim/pcpsim/resources.h"
#include "sim/pcpsim/service/notify.h"
#include "sim/pcpsim/service/outlet.h"
#include "sim/pcpsim/work_pool.h"

namespace Pcpsim {

namespace {

RecordFile Records;  // lives as long as the calls that write to it

// Each call holds a few descriptors (FdsPerCall): as many as the system
// lets this process have, and a word at start-up when that is fewer than
// --max-calls calls need, so that a caller turned away at the limit is no
// surprise.
void RaiseFileLimit(const Options& O) {
    rlimit R{};
    if (getrlimit(RLIMIT_NOFILE, &R) != 0) return;
    if (R.rlim_cur != R.rlim_max) {
        rlimit Raised = R;
        Raised.rlim_cur = R.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &Raised) == 0) R = Raised;
    }
    const long Need = FdsFor(O.MaxCalls);
    if (R.rlim_cur == RLIM_INFINITY || R.rlim_cur >= static_cast<rlim_t>(Need)) return;
    std::fprintf(stderr,
                 "pcpsim: --max-calls %d needs up to %ld open files, and this process may have %llu: past that a "
                 "caller is turned away (ulimit -n, or the unit's LimitNOFILE)\n",
                 O.MaxCalls, Need, static_cast<unsigned long long>(R.rlim_cur));
}

// Beyond this machine only a network with accounts: anyone who can reach
// the port would otherwise have the network, and the boards behind it.
std::string BeyondLoopback(const Options& O, const NetworkFile* File) {
    for (const Options::Listener& L : ListenersOf(O))
        if (!IsLoopback(L.Host) && (!File || File->Accounts.empty())) return L.Host;
    return "";
}

// What the log may hold unwritten: past it lines are dropped, counted and
// said once, and no call waits for standard error.
constexpr size_t LogBytes = 1 << 20;
// How long a stop waits for the last records to be written.
constexpr int RecordsDrainMs = 1000;
// How often systemd's status line is brought up to date (when it changed).
constexpr Sim::Time StatusEvery = Sim::Second;

std::string StateOf(const Options& O) {
    return O.Network ? O.Network->Describe() : "calls " + std::to_string(LiveCalls());
}

// systemd's status line: the calls and the outdials in use, kept current.
struct StatusLine {
    std::string Said;
    EventLoop::Timer Timer;
};
StatusLine Status;

void KeepStatus(const Options& O) {
    if (const std::string Now = StateOf(O); Now != Status.Said) {
        Notify::Status(Now);
        Status.Said = Now;
    }
    Loop().Arm(Status.Timer, Now() + StatusEvery);
}

struct Reload {
    bool Reading = false, Again = false;
};
Reload Reloading;

// The network file read again off the loop: it may be slow, or never end
// (a pipe nobody writes). The new network takes over whole, on the loop,
// or not at all.
void ReadAgain(const Options& O) {
    if (Reloading.Reading) {
        Reloading.Again = true;
        return Log("sighup: the network file is still being read; it is read once more after that");
    }
    Reloading.Reading = true;
    Notify::Reloading();
    const std::string Path = O.NetworkPath;
    const bool Offloaded = Pool::Offload([Path, &O]() -> Pool::Answer {
        auto Again = std::make_shared<NetworkRead>(LoadNetwork(Path));
        return [Again, &O] {
            Reloading.Reading = false;
            if (!Again->File) {
                for (const std::string& E : Again->Errors) Log("sighup: " + E);
                Log("sighup: the network file has bad lines; the old one stays");
            } else if (const std::string Host = BeyondLoopback(O, &*Again->File); !Host.empty()) {
                // A file without its accounts would open the network to anyone
                // who can reach the port, as a start with it is refused.
                Log("sighup: the network file has no accounts, and pcpsim listens on " + Host +
                    ", beyond this machine; the old one stays");
            } else {
                const std::shared_ptr<const NetworkFile> Old = O.Network->Snapshot();
                const std::vector<std::string> Changed = Changes(*Old, *Again->File);
                O.Network->Replace(std::move(*Again->File));
                for (const std::string& C : Changed) Log("sighup: " + C);
                if (Changed.empty()) Log("sighup: nothing changed");
                Log("sighup: network file read again; " + O.Network->Describe());
            }
            Notify::Ready();
            KeepStatus(O);
            if (Reloading.Again) {
                Reloading.Again = false;
                ReadAgain(O);
            }
        };
    });
    if (!Offloaded) {
        Reloading.Reading = false;
        Log("sighup: no room to read the network file now; the old one stays");
        Notify::Ready();
    }
}

// A password's hash takes a while (its method is made slow on purpose):
// the pool runs it, and the loop serves the other calls meanwhile. A check
// whose call has gone by its turn is not run (HashCheck::Run).
bool CheckOffLoop(HashCheck Check, std::function<void(bool)> Done) {
    return Pool::Offload([Check = std::move(Check), Done = std::move(Done)]() -> Pool::Answer {
        const bool Right = Check.Run();
        return [Done, Right] { Done(Right); };
    });
}

int Serve(const Options& O);

void TakeSignals(const Options& O) {
    EventLoop& L = Loop();
    const auto Stop = [] {
        Notify::Stopping();
        Loop().Stop();
    };
    L.OnSignal(SIGINT, Stop);
    L.OnSignal(SIGTERM, Stop);
    L.OnSignal(SIGUSR1, [&O] {
        Log("state " + StateOf(O));
        if (const uint64_t N = Resources::TurnedAwayCount())
            Log("state " + std::to_string(N) + " turned away for want of descriptors or threads");
        ListCalls();
    });
    // SIGHUP is also logrotate's word that the records file has a new name.
    if (O.Network) L.OnSignal(SIGHUP, [&O] {
        if (!O.RecordsPath.empty())
            if (const std::string Why = Records.Reopen(); !Why.empty()) Log("sighup: " + Why + "; the old records file stays");
        ReadAgain(O);
    });
}

}  // namespace

int CheckPhonebookFile(const std::string& Path) {
    const PhonebookRead R = LoadPhonebook(Path);
    if (!R.Book) {
        std::fprintf(stderr, "pcpsim: %s\n", R.Error.c_str());
        return 1;
    }
    for (const PhonebookEntry& E : R.Book->Entries) std::printf("%s\n", Describe(E).c_str());
    return 0;
}

int CheckNetworkFile(const std::string& Path) {
    const NetworkRead R = LoadNetwork(Path);
    for (const std::string& E : R.Errors) std::fprintf(stderr, "pcpsim: %s\n", E.c_str());
    if (!R.File) return 1;
    for (const std::string& Line : Describe(*R.File)) std::printf("%s\n", Line.c_str());
    return 0;
}

int ReadInputs(Options& O) {
    if (!O.PhonebookPath.empty()) {
        PhonebookRead R = LoadPhonebook(O.PhonebookPath);
        if (!R.Book) {
            std::fprintf(stderr, "pcpsim: %s\n", R.Error.c_str());
            return 2;
        }
        for (const PhonebookEntry& E : R.Book->Entries) std::fprintf(stderr, "pcpsim: phonebook %s\n", Describe(E).c_str());
        O.Book = std::make_shared<const Phonebook>(std::move(*R.Book));
    }
    if (!O.NetworkPath.empty()) {
        NetworkRead R = LoadNetwork(O.NetworkPath);
        for (const std::string& E : R.Errors) std::fprintf(stderr, "pcpsim: %s\n", E.c_str());
        if (!R.File) return 2;
        for (const std::string& Line : Describe(*R.File)) std::fprintf(stderr, "pcpsim: network %s\n", Line.c_str());
        O.Network = std::make_shared<SharedNetwork>(std::move(*R.File), RealClocks());
        O.Network->Check = CheckOffLoop;
    }
    if (const std::string Host = BeyondLoopback(O, O.Network ? &*O.Network->Snapshot() : nullptr); !Host.empty()) {
        std::fprintf(stderr,
                     "pcpsim: --listen %s is not a loopback address: pcpsim listens beyond this machine only "
                     "with accounts in a network file (--network)\n",
                     Host.c_str());
        return 2;
    }
    if (!O.RecordsPath.empty()) {
        if (const std::string Why = Records.Open(O.RecordsPath); !Why.empty()) {
            std::fprintf(stderr, "pcpsim: %s\n", Why.c_str());
            return 1;
        }
        O.Network->OnRecord = [](const CallRecord& R) { Records.Write(R); };
    }
    return -1;
}

int ServeLines(const Options& O) {
    RaiseFileLimit(O);
    // Only a network has a file to read again: without one, SIGHUP ends
    // pcpsim as it always did (a closed terminal takes it along).
    std::vector<int> Signals = {SIGINT, SIGTERM, SIGUSR1};
    if (O.Network) Signals.push_back(SIGHUP);
    EventLoop& L = Loop();
    if (const std::string Why = L.Open(Signals); !Why.empty()) {
        std::fprintf(stderr, "pcpsim: %s\n", Why.c_str());
        return 1;
    }
    TakeSignals(O);
    // Never freed: a pool thread may log as the program ends.
    auto* Out = new Outlet(dup(STDERR_FILENO), LogBytes);
    if (const int Error = Out->NoWriter()) {
        std::fprintf(stderr, "pcpsim: cannot start the log's writer: %s\n", std::strerror(Error));
        delete Out;  // nothing logs through it yet
        return 1;
    }
    LogThrough(Out);
    const int Code = Serve(O);
    // Every call has ended and handed its record over: they reach the file
    // before pcpsim goes, unless the disk takes longer than a stop may.
    if (!Records.Drain(RecordsDrainMs)) Log("records: not all written at the stop");
    LogThrough(nullptr);
    Out->Drain(Outlet::ShutdownMilliseconds);
    return Code;
}

namespace {

int Serve(const Options& O) {
    EventLoop& L = Loop();
    if (O.What == Mode::Pty && !OpenPtyLines(O)) return 1;
    // Every listener listens before any address is printed: whoever reads
    // the addresses may call any of them at once.
    std::vector<std::string> Addresses;
    for (const Options::Listener& Each : ListenersOf(O)) {
        Addresses.push_back(Listen(O, Each, !O.Listeners.empty()));
        if (Addresses.back().empty()) {
            CloseListeners();
            ClosePtyLines();
            return 1;
        }
    }
    for (const std::string& A : Addresses) std::printf("%s\n", A.c_str());
    std::fflush(stdout);
    Notify::Ready();
    Status.Timer.Fire = [&O] { KeepStatus(O); };
    KeepStatus(O);
    L.Run();
    CloseListeners();
    return ClosePtyLines() ? 0 : 1;
}

}  // namespace

}  // namespace Pcpsim
