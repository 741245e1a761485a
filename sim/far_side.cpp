// The far side put together: one call's path from the local modem through
// the node and the outdial modem to the board, on one schedule.
#include "sim/far_side.h"

#include <map>

#include "sim/board.h"
#include "sim/hop.h"
#include "sim/local_modem.h"
#include "sim/node.h"
#include "sim/outdial.h"
#include "sim/schedule.h"

namespace Sim {

struct FarSide::Models {
    explicit Models(FarSideConfig C)
        : Config(std::move(C)),
          Remote(Config.Board, Clock, Record, [this](Wire& W) { Local.CallEnded(W); }),
          Dialout(Config.Outdial, Clock, Record, Remote, City, [this](Wire& W) { Local.CallEnded(W); },
                  [this](Wire& W) { Network.Released(W); }),
          Network(Config.Node, Clock, Record, Dialout, [this](Wire& W) { Local.CallEnded(W); }, City,
                  Config.Outdial.Boards),
          Local(Config.Local, Clock, Record, Network) {
        Record.Observer = [this](Wire& W, const Event& E) {
            const int Count = ++Seen[E.What];
            for (const Moment& M : Config.Moments)
                if (M.After == E.What && M.Occurrence == Count) Arrange(W, M);
            if (Observer) Observer(W, E);
        };
    }

    void Arrange(Wire& W, const Moment& M) {
        Clock.At(W, W.Now() + M.Delay, [this, &M](Wire& Later) {
            if (!M.Send.empty()) Later.Send(M.Send);
            if (M.DropsCarrier) Local.CallEnded(Later);
        });
    }

    // Declared in the order they are built: each model holds the next hop.
    FarSideConfig Config;
    Schedule Clock;
    Log Record;
    std::string City;  // of the call the node put through last
    Board Remote;
    Outdial Dialout;
    Node Network;
    LocalModem Local;
    std::map<std::string, int> Seen;  // events so far, by name, for the moments
    std::function<void(Wire&, const Event&)> Observer;  // the host's
};

FarSide::FarSide(FarSideConfig Config) : Parts(std::make_unique<Models>(std::move(Config))) {}
FarSide::~FarSide() = default;
FarSide::FarSide(FarSide&&) noexcept = default;
FarSide& FarSide::operator=(FarSide&&) noexcept = default;

void FarSide::Start(Wire& W) {
    Parts->Local.Start(W);
    Parts->Record.Tell(W);
}

void FarSide::OnByte(Wire& W, uint8_t Byte) {
    Parts->Local.OnByte(W, Byte);
    Parts->Record.Tell(W);
}

void FarSide::OnModemControl(Wire& W, bool Dtr, bool /*Rts*/) {
    Parts->Local.OnModemControl(W, Dtr);
    Parts->Record.Tell(W);
}

void FarSide::OnWake(Wire& W) {
    Parts->Clock.RunDue(W);
    Parts->Record.Tell(W);
}

void FarSide::Decided(Wire& W, Verdict V) {
    Parts->Network.Decided(W, V);
    Parts->Record.Tell(W);
}

const std::vector<Event>& FarSide::History() const { return Parts->Record.History; }

void FarSide::SetObserver(std::function<void(Wire&, const Event&)> Observer) {
    Parts->Observer = std::move(Observer);
}

}  // namespace Sim
