// The far side a command line asks for, call by call.
#include "sim/pcpsim/options.h"

#include <cmath>
#include <random>

namespace Pcpsim {

namespace {

// Every list ends in the friendly answer, so a dialer that keeps trying
// gets through in the end; a list with nothing to say stays empty.
template <typename Entry>
std::vector<Entry> Ending(std::vector<Entry> Before, Entry Friendly, Sim::Delivery How) {
    if (Before.empty() && How == Sim::Delivery::Whole) return {};
    Before.push_back(Friendly);
    for (Entry& E : Before) E.How = How;
    return Before;
}

// Long enough that a script's retries rarely run past the random part.
constexpr int RandomAttempts = 32;

}  // namespace

Sim::FarSideConfig ConfigFor(const Options& O, uint64_t Call) {
    using namespace Sim;
    std::seed_seq Seeds{O.Seed, static_cast<uint32_t>(Call), static_cast<uint32_t>(Call >> 32)};
    std::mt19937 Random(Seeds);
    // The result of one random attempt: one of Failures, or Friendly.
    auto Pick = [&](auto Friendly, std::initializer_list<decltype(Friendly)> Failures) {
        if (static_cast<int>(Random() % 100) >= O.RandomPercent) return Friendly;
        return Failures.begin()[Random() % Failures.size()];
    };
    const Delivery How = O.ByteAtATime ? Delivery::ByteAtATime
                         : O.Split     ? Delivery::SplitAcrossLines
                                       : Delivery::Whole;

    FarSideConfig C;
    C.Local.HangsUpOnDtr = !O.ModemIgnoresDtr;
    // DOSBox's soft modem has dialled and answered "CONNECT" before the
    // connection comes.
    C.Local.UpAtStart = O.What == Mode::Modem;
    // A network file's boards are a phonebook too. A number no board has
    // gets BUSY, as a number out of service gives a reorder tone: a mistyped
    // number then ends by the dial loop's own limit, where FAILED CALL would
    // send the call back to the city for a new dial loop without end.
    C.Outdial.Unlisted = O.PhonebookPath.empty() && O.NetworkPath.empty() ? UnlistedNumber::Builtin
                                                                          : O.Unlisted.value_or(UnlistedNumber::Busy);
    C.Board.BurstBytes = static_cast<uint32_t>(O.Burst);
    if (O.DropCarrier >= 0) C.Board.DropCarrierAfter = static_cast<Time>(std::llround(O.DropCarrier * Second));
    for (const Options::Talk& T : O.Talks) {
        Moment M;
        M.After = T.After;
        M.Occurrence = T.Occurrence;
        M.Delay = static_cast<Time>(std::llround(T.Seconds * Second));
        M.Send = BoardBurst(static_cast<uint32_t>(T.Bytes));
        C.Moments.push_back(M);
    }

    std::vector<LocalDial> Dials;
    if (O.Noise) Dials.push_back({LocalResult::Garbage});
    Dials.insert(Dials.end(), O.LocalBusy, {LocalResult::Busy});
    Dials.insert(Dials.end(), O.LocalSilent, {LocalResult::Silence});
    if (O.RandomPercent > 0)
        for (int I = 0; I < RandomAttempts; ++I)
            Dials.push_back({Pick(LocalResult::Connect, {LocalResult::Busy, LocalResult::NoCarrier,
                                                         LocalResult::NoDialtone, LocalResult::Voice})});
    C.Local.Dials = Ending(std::move(Dials), LocalDial{}, How);

    std::vector<NodeConnect> Connects;
    if (O.Noise) Connects.push_back({NodeResult::Garbage});
    Connects.insert(Connects.end(), O.NodeBusy, {NodeResult::Busy});
    Connects.insert(Connects.end(), O.NodeDown, {NodeResult::NotOperating});
    if (O.RandomPercent > 0)
        for (int I = 0; I < RandomAttempts; ++I)
            Connects.push_back({Pick(NodeResult::Connected, {NodeResult::Busy, NodeResult::NotOperating})});
    C.Node.Connects = Ending(std::move(Connects), NodeConnect{}, How);

    std::vector<OutdialDial> Remote;
    if (O.Noise) Remote.push_back({OutdialResult::Garbage});
    Remote.insert(Remote.end(), O.OutdialBusy, {OutdialResult::Busy});
    Remote.insert(Remote.end(), O.OutdialFail, {OutdialResult::FailedCall});
    if (O.RandomPercent > 0)
        for (int I = 0; I < RandomAttempts; ++I)
            Remote.push_back({Pick(OutdialResult::AnswerTone,
                                   {OutdialResult::Busy, OutdialResult::FailedCall, OutdialResult::NoDialTone})});
    const bool Troubled = !Remote.empty();
    std::vector<OutdialDial> RemoteDials = Ending(std::move(Remote), OutdialDial{}, How);
    if (!RemoteDials.empty()) {
        OutdialSession First;
        First.Dials = std::move(RemoteDials);
        C.Outdial.Sessions.push_back(First);
        // The trouble belongs to the first connection; a later one (the last
        // session repeats) dials through at once.
        if (Troubled) {
            OutdialSession Later;
            Later.Dials = Ending(std::vector<OutdialDial>{}, OutdialDial{}, How);
            C.Outdial.Sessions.push_back(Later);
        }
    }
    return C;
}

}  // namespace Pcpsim
