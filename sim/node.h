// The packet network's access node, reached once the local modem connects:
// the wake-up, the terminal type, the "@" prompt and its commands, and the
// calls it puts through to an outdial modem in the remote city.
#pragma once

#include <cstdint>
#include <string>

#include "sim/exchange.h"
#include "sim/far_side.h"
#include "sim/hop.h"
#include "sim/lines.h"
#include "sim/network.h"
#include "sim/schedule.h"

namespace Sim {

// A connect command as the node reads it, "C ADDRESS,USER,PASSWORD": the
// address ("D/NYNYC/2400"), the city in an address (NYNYC; an address
// without its slashes taken whole), and the login it carries.
std::string AddressOf(const std::string& Line);
std::string CityOf(const std::string& Address);
struct Login {
    std::string User, Password;
};
Login LoginOf(const std::string& Line);

class Node : public Hop {
public:
    // CallCity is where the node writes the city of each connect command;
    // with Exchanges, a city they do not serve is not operating.
    Node(const NodeConfig& Config, Schedule& S, Log& L, Hop& Outdial, EndCall HangUp, std::string& CallCity,
         const Exchange* Exchanges);

    void Begin(Wire& W) override;
    void OnByte(Wire& W, uint8_t Byte) override;
    void End() override;
    // The far end of the session went away on a line that carries no
    // carrier: the user is back at the "@" prompt.
    void Released(Wire& W);
    // The shared network's verdict on the connect command it answered
    // Pending; nothing once the call has moved on.
    void Decided(Wire& W, Verdict V);

private:
    enum class Mode : uint8_t { Idle, WakeUp, Terminal, Prompt, Session, Escaped, Closing };

    void OnSessionByte(Wire& W, uint8_t Byte);
    void OnLine(Wire& W, const std::string& Line);
    void Connect(Wire& W, const std::string& Line);
    // The answer to a connect command, once the network has its say.
    void Answer(Wire& W, NodeConnect Choice, const std::string& Address, Time Delay);
    void Admitted(Wire& W, Verdict V, NodeConnect Choice, const std::string& Address);
    void Hang(Wire& W);
    void Refuse(Wire& W, const std::string& Address, Time Delay);
    void Disconnect(Wire& W);
    void CloseSession();
    // The network clears the call: "DISCONNECTED", then the carrier goes.
    void ClearCall(Wire& W, Time Delay);
    // The outdial this call holds goes back to the city.
    void LeaveCity();
    void WatchIdle(Wire& W);
    // Until the answer to a login has gone out, the node takes nothing more.
    void Answering(Wire& W, Time Out);

    const NodeConfig& Config;
    Log& Record;
    Hop& Outdial;
    EndCall HangUp;
    std::string& City;
    const Exchange* Boards;
    Lane Replies;  // prompts and the node's own answers
    Lane Attempt;  // the answer to the connect command in hand
    Lane Silence;  // the idle limit's watch
    LineReader Reader;
    Mode State = Mode::Idle;
    bool SessionOpen = false;
    bool AtLineStart = true;  // where an "@" may start the escape
    bool HeldAt = false;      // an "@" kept back until the next byte shows what it was
    size_t Connects = 0;
    bool HoldsOutdial = false;  // granted by the shared network, not yet given back
    int Refusals = 0;           // logins refused in this call
    // The connect command whose verdict is still to come (Pending).
    bool Deciding = false;
    NodeConnect DecidingChoice;
    std::string DecidingAddress;
    Time LastByte = 0;          // from the program, for the idle limit
    // A login taken and not yet answered, its delay included: what comes
    // meanwhile is dropped, so a guess cannot overtake the answer to the
    // one before it.
    bool Busy = false;
    bool ToldDiscarded = false;  // the drop is told once a call
};

}  // namespace Sim
