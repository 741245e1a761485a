/*
 * Plays one Setup on a fresh virtual machine and turns what comes back into an Outcome. Play loads
 * the script, environment and limits, connects a Bridge as the peer, and runs the program; the
 * Bridge watches the far side's events and schedules the user's keys and breaks from them. An exit
 * hook carries the history and the ring's record out of the run's process, and Count and TimeOf
 * then search that history.
 */
#include "harness/scenario.h"

#include <map>
#include <memory>

#include "comport/comport.h"

namespace Scenario {
namespace {

using VirtualPc::Machine;

// The far side on the virtual PC's line, with a user's actions fired from
// the models' events.
class Bridge : public Sim::FarSide {
public:
    Bridge(const Setup& S) : FarSide(S.Peer), Actions_(S.Actions) {}

    void Start(Sim::Wire& L) override {
        // Set before the far side starts, so events it reports while starting are counted too.
        SetObserver([this](Sim::Wire&, const Sim::Event& E) { Observe(E.What); });
        for (const Action& A : Actions_)
            if (A.After.empty()) Fire(A);
        FarSide::Start(L);
    }

private:
    // Each name has its own count, and an action fires only on the exact one: with Occurrence 2 it
    // fires at the second such event, not the first or third.
    void Observe(const std::string& What) {
        const int Seen = ++Seen_[What];
        for (const Action& A : Actions_)
            if (A.After == What && A.Occurrence == Seen) Fire(A);
    }
    // Only schedules the press, Delay after the machine's present time.
    void Fire(const Action& A) {
        Machine& M = *Machine::Current();
        if (A.What == Action::Kind::Key)
            M.PressKeyLater(M.Now() + A.Delay, A.Key);
        else
            M.PressBreakLater(M.Now() + A.Delay);
    }

    std::vector<Action> Actions_;
    std::map<std::string, int> Seen_;
};

}  // namespace

Action PressEsc(std::string After, int Occurrence, Time Delay) {
    return {std::move(After), Occurrence, Delay, Action::Kind::Key, VirtualPc::KeyEsc};
}

Action PressBreak(std::string After, int Occurrence, Time Delay) {
    return {std::move(After), Occurrence, Delay, Action::Kind::Break, 0};
}

std::string Header(const std::string& Port, const std::string& Baud) {
    return Port + "\r\n" + Baud + "\r\n" + ModemInit + "\r\n" + LocalDial + "\r\n" + PcpConnect + "\r\n" +
           RemotePhone + "\r\n";
}

Outcome Play(const Setup& S) {
    Machine M;
    M.SetTimeOfDay(S.StartHour, S.StartMinute);
    M.SetArgs({"RUN.SCR"});
    M.AddFile("RUN.SCR", S.Script, S.FailAt);
    for (const auto& [Name, Value] : S.Env) M.AddEnv(Name, Value);
    M.SetCommandResult(S.CommandResult, S.CommandDuration);
    if (S.Limit > 0) M.SetTimeLimit(S.Limit);
    Bridge Peer(S);
    M.ConnectPeer(&Peer);

    Outcome O;
    O.Run = M.Run([&Peer] {
        // The far side lives in the run's own process; its history and the
        // ring's record come back with the result, however the process ends.
        Machine::Current()->SetExitHook([&Peer] {
            std::vector<VirtualPc::PeerEvent> History;
            for (const Sim::Event& E : Peer.History()) History.push_back({E.At, E.What});
            Machine::Current()->RecordPeerHistory(std::move(History));
            Machine::Current()->RecordRing({ComPort::RxOverflow.load(), ComPort::RxMaxCount.load()});
        });
        ProgramEntry();
    });
    // Without a history that came back, HistoryKept stays false, which tells a lost history from
    // an empty one.
    if (O.Run.PeerHistory) {
        O.HistoryKept = true;
        for (const VirtualPc::PeerEvent& E : *O.Run.PeerHistory) O.History.push_back({E.At, E.What});
    }
    O.Ring = O.Run.Ring;
    for (const VirtualPc::ModemLineChange& C : O.Run.ModemLines) O.ModemLines.push_back({C.Dtr, C.Rts});
    return O;
}

int Count(const Outcome& O, const std::string& What) {
    int N = 0;
    for (const Sim::Event& E : O.History) N += E.What == What;
    return N;
}

Time TimeOf(const Outcome& O, const std::string& What, int Occurrence) {
    // Occurrence goes down only on a matching name, so asking for 2 passes over the first match
    // and gives the time of the second.
    for (const Sim::Event& E : O.History)
        if (E.What == What && --Occurrence == 0) return E.At;
    return -1;
}

}  // namespace Scenario
