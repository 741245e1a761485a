// The whole far side of the line: a Hayes-style local modem, the packet
// network's access node behind it, the remote city's outdial modem, and a
// small bulletin board that the outdial modem reaches.
//
// Every behaviour the dialer branches on can be chosen per attempt. Lists of
// per-attempt choices are used in order and their last entry repeats; an
// empty list means the friendly default (connect, answer).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/wire.h"

namespace Sim {

// How a reply line reaches the line.
enum class Delivery : uint8_t {
    Whole,             // all at once, behind the reply's delay
    ByteAtATime,       // one byte every ByteGap
    SplitAcrossLines,  // CR LF in the middle of the reply's key word
};

// ---- Local modem --------------------------------------------------------

enum class LocalResult : uint8_t {
    Connect,         // "CONNECT <speed>", carrier up, bytes go to the node from then on
    Busy,            // "BUSY"
    NoCarrier,       // "NO CARRIER"
    NoDialtone,      // "NO DIALTONE"
    NoDialtoneWord,  // "NODIALTONE", the report written as one word
    Voice,           // "VOICE"
    Silence,         // nothing, until a byte from the program aborts the dial ("NO CARRIER")
    Garbage,         // a line of noise, then nothing
};

struct LocalDial {
    LocalResult Result = LocalResult::Connect;
    int Rings = 0;  // "RING" lines before the result, RingGap apart
    Delivery How = Delivery::Whole;
};

struct LocalModemConfig {
    bool Alive = true;    // false: no echo and no reply to anything
    bool InitOk = true;   // "OK" to a command line that is not a dial
    std::string ConnectSpeed = "2400";
    std::vector<LocalDial> Dials;  // per dial command
};

// ---- Network access node ------------------------------------------------

enum class NodeResult : uint8_t {
    Connected,     // a line holding "CONNECTED"; bytes go to an outdial modem from then on
    Busy,          // a line holding "BUSY"
    NotOperating,  // a line holding "NOT OPERATING"
    Silence,       // nothing
    Garbage,       // a line of noise
};

struct NodeConnect {
    NodeResult Result = NodeResult::Connected;
    Delivery How = Delivery::Whole;
};

struct NodeConfig {
    bool TerminalPrompt = true;  // "TERMINAL=" (no line end) after the wake-up
    bool AtPrompt = true;        // the "@" prompt after the terminal type
    std::vector<NodeConnect> Connects;  // per connect command
};

// ---- Outdial modem ------------------------------------------------------

enum class ResetReply : uint8_t {
    Ok,        // "OK" to "ATZ"
    IdleOnly,  // nothing to "ATZ", "IDLE" to "I"
    Silent,    // nothing to either
};

enum class OutdialResult : uint8_t {
    AnswerTone,      // "DIALING...", "RINGING...", "ANSWER TONE"; the board answers
    Busy,            // "BUSY"
    NoDialTone,      // "NO DIAL TONE"
    FailedCall,      // "FAILED CALL"
    InvalidCommand,  // "INVALID COMMAND"
    Silence,         // nothing
    Garbage,         // a line of noise
};

struct OutdialDial {
    OutdialResult Result = OutdialResult::AnswerTone;
    Delivery How = Delivery::Whole;
};

// One connection of the network to an outdial modem.
struct OutdialSession {
    ResetReply Reset = ResetReply::Ok;
    bool Prompt = true;  // greeting and "*" to Ctrl-E and CR
    std::vector<OutdialDial> Dials;  // per dial command of this session
};

struct OutdialConfig {
    std::vector<OutdialSession> Sessions;  // per connection
};

// ---- Bulletin board -----------------------------------------------------

struct BoardConfig {
    // The carrier goes this long after the board answers (-1: only when the
    // board says goodbye or the program hangs up).
    Time DropCarrierAfter = -1;
};

struct FarSideConfig {
    LocalModemConfig Local;
    NodeConfig Node;
    OutdialConfig Outdial;
    BoardConfig Board;
};

// A notable moment, for tests to act on and for pcpsim's log.
struct Event {
    Time At;
    std::string What;  // one of the names in Events
};

namespace Events {
// Names filled in with the models; tests refer to these constants.
}

class FarSide : public FarEnd {
public:
    explicit FarSide(FarSideConfig Config);
    void Start(Wire&) override;
    void OnByte(Wire&, uint8_t) override;
    void OnModemControl(Wire&, bool Dtr, bool Rts) override;
    void OnWake(Wire&) override;

    const std::vector<Event>& History() const;
    // Called at each event as it happens, with the wire, so a test can act
    // at a moment of the dialogue (press a key, drop the carrier).
    void SetObserver(std::function<void(Wire&, const Event&)> Observer);
};

}  // namespace Sim
