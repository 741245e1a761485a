// The whole far side of the line: a Hayes-style local modem, the packet
// network's access node behind it, the remote city's outdial modem, and a
// small bulletin board that the outdial modem reaches.
//
// Every behaviour the dialer branches on can be chosen per attempt. Lists of
// per-attempt choices are used in order and their last entry repeats; an
// empty list means the friendly default (connect, answer).
//
// The models in short:
// - Local modem: CTS and DSR on from the start, DCD only while connected.
//   In command mode it echoes every byte and answers any AT line that is no
//   dial with "OK"; other lines it lets pass. While it dials, any byte from
//   the program stops the dial (not echoed): "NO CARRIER" follows, whatever
//   the dial was going to give. DTR counts as high until the host reports
//   it; a dial while DTR is low is ignored, DTR falling during a dial ends
//   it without a word, and DTR falling while connected hangs up: carrier off
//   after LocalHangUpDelay, no text. When the far end ends the call (HANG,
//   the board's goodbye, DropCarrierAfter) the carrier goes at once with
//   "NO CARRIER". UpAtStart skips all of that talk: the call is up from the
//   start and its end is only the carrier going.
// - Node: the CR ending the wake-up gets "TERMINAL=", the next line (the
//   terminal type) gets "@"; either prompt can be turned off, and connect
//   commands and HANG are taken in any state. A line typed while a connect
//   command is still unanswered gives that attempt up. Through to an outdial
//   modem, everything passes but "@" CR at the start of a line, which always
//   gets the "@" prompt back and drops what the session still had due; then
//   "D" disconnects it. The node does not echo unless told to.
// - Outdial modem: no echo unless told to; "ATZ", "I", Ctrl-E CR, and at the
//   "*" prompt dial commands and CR alone. Other lines, and a dial before the
//   prompt, get nothing.
// - Board: no echo unless told to; every line moves it on (name, password,
//   menu).
//
// Beside the choices of each model, Moments: bytes the far side puts on the
// line, or a call it drops, on its own at a moment of the dialogue (a modem
// that dumps its settings in mid-dial, a burst while the program is away
// running a command, a network that loses the call).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/network.h"
#include "sim/wire.h"

namespace Sim {

class Exchange;
class NetworkCall;

// How the texts of one attempt reach the line: everything that attempt
// sends ("RING" and "DIALING..." too), and nothing after it.
//
// The shapes that change the text act on the line of the word the dialer
// listens for (its key word, see Texts); a text without one is left alone.
enum class Delivery : uint8_t {
    Whole,             // all at once, behind the reply's delay
    ByteAtATime,       // one byte every ByteGap
    SplitAcrossLines,  // CR LF inside the word the dialer listens for (see Texts)
    LongLine,          // LongLine() in front of the key word, on its line: the word stands past byte 10,000
    NoisyLine,         // the noise without its line end (Texts::NoiseBytes) in front of the key word, on its line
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
    Garbage,         // a line of noise, then nothing: the dial is still going
};

struct LocalDial {
    LocalResult Result = LocalResult::Connect;
    int Rings = 0;  // "RING" lines before the result, RingGap apart
    Delivery How = Delivery::Whole;
};

struct LocalModemConfig {
    bool Alive = true;    // false: no echo and no reply to anything (events still noted)
    bool InitOk = true;   // "OK" to a command line that is not a dial
    std::string ConnectSpeed = "2400";
    std::vector<LocalDial> Dials;  // per dial command
    // false: the modem keeps its call when DTR falls, as one set to ignore
    // DTR does; only the far end can end the call then.
    bool HangsUpOnDtr = true;
    // true: the call is up before the first byte, because the host plays the
    // modem's command side itself (an emulator's own soft modem). The carrier
    // is on from the start, bytes go straight to the node, and the modem
    // never echoes or says a word; once the call ends it hears nothing more.
    bool UpAtStart = false;
    // Copies of each byte echoed in command mode: 2 for a modem that echoes
    // everything twice, 0 for one whose echo is off.
    int Echoes = 1;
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
    // Copies of each byte the node echoes outside a session (none by default).
    int Echoes = 0;
    // The network this call shares with others (not owned): it has the say
    // on every connect command. None: room for everybody, any login.
    NetworkCall* Shared = nullptr;
    // How long the node waits for a byte from the program before it hangs
    // the call up, as a network does with a caller that vanished; 0: for ever.
    Time IdleLimit = 0;
};

// ---- Outdial modem ------------------------------------------------------

enum class ResetReply : uint8_t {
    Ok,        // "OK" to "ATZ"
    IdleOnly,  // nothing to "ATZ", "IDLE" to "I" (Ok answers "I" too)
    Silent,    // nothing to either
};

enum class OutdialResult : uint8_t {
    AnswerTone,      // "DIALING...", "RINGING...", "ANSWER TONE"; the board answers
    Busy,            // "BUSY"
    NoDialTone,      // "NO DIAL TONE"
    FailedCall,      // "FAILED CALL"
    InvalidCommand,  // "INVALID COMMAND", then the "*" prompt again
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
    // Copies of each byte echoed until the far end answers (none by default).
    int Echoes = 0;
};

// What a dial of a number that no board of the exchange maps reaches.
enum class UnlistedNumber : uint8_t {
    Builtin,  // the board model, as without an exchange
    Busy,     // "BUSY"
    Failed,   // "FAILED CALL"
};

struct OutdialConfig {
    std::vector<OutdialSession> Sessions;  // per connection
    // Real boards beyond the models (not owned): a number it maps is dialled
    // through it, any other reaches the board model. With one, a connect
    // command to a city it does not serve gets "NOT OPERATING".
    Exchange* Boards = nullptr;
    // What a real board's close does: true, the call ends as at the built-in
    // board's goodbye (the carrier goes); false, for a line that carries no
    // carrier, the network takes the user back to its "@" prompt.
    bool BoardCloseEndsCall = true;
    // With Boards: what a number none of them maps reaches. A mistyped number
    // that reaches the board model instead would look like a call that went
    // through, to a board that never gives the texts the script waits for.
    UnlistedNumber Unlisted = UnlistedNumber::Builtin;
    // The network this call shares (not owned), which counts the boards'
    // lines; a board with all of them taken gives BUSY.
    NetworkCall* Shared = nullptr;
};

// ---- Bulletin board -----------------------------------------------------

struct BoardConfig {
    // The carrier goes this long after the board answers (-1: only when the
    // board says goodbye or the program hangs up).
    Time DropCarrierAfter = -1;
    // "B" at the menu sends this many bytes at once (BoardBurst), for a test
    // of a long burst; 0: "B" is a choice the board does not know.
    uint32_t BurstBytes = 0;
    // true: the board picks up and never says a word.
    bool Silent = false;
    // Per text the board sends, in order (the welcome, the password prompt,
    // each menu, the goodbye). The key words are "Name?", "Password?",
    // "Command?" and "Goodbye!".
    std::vector<Delivery> Deliveries;
    // Copies of each byte the board echoes while it talks (none by default).
    int Echoes = 0;
};

// Something the far side does on its own, Delay after the Occurrence-th
// event named After (Events).
struct Moment {
    std::string After;
    int Occurrence = 1;
    Time Delay = 0;
    // Goes out on the line then, behind whatever is still going out, as
    // whichever hop is talking at the time would send it.
    std::string Send;
    // The network drops the call then: the carrier goes, with "NO CARRIER",
    // as when the far end hangs up. Nothing happens when no call is up.
    bool DropsCarrier = false;
};

struct FarSideConfig {
    LocalModemConfig Local;
    NodeConfig Node;
    OutdialConfig Outdial;
    BoardConfig Board;
    std::vector<Moment> Moments;
};

// A notable moment, for tests to act on and for pcpsim's log.
struct Event {
    Time At;
    std::string What;  // one of the names in Events
};

namespace Events {
// Local modem.
inline constexpr const char* LocalCommand = "local.command";  // an AT line that is no dial
inline constexpr const char* LocalDial = "local.dial";        // a dial line (ATD...), each one
inline constexpr const char* LocalAbort = "local.abort";      // a byte from the program cut a dial short
inline constexpr const char* LocalConnect = "local.connect";  // "CONNECT" starts to go out
inline constexpr const char* LocalResult = "local.result";    // any other end of a dial starts to go out
inline constexpr const char* CarrierUp = "carrier.up";
inline constexpr const char* CarrierDown = "carrier.down";
// Network access node.
inline constexpr const char* NodeLogin = "node.login";          // the CR that ends the wake-up
inline constexpr const char* NodeTerminal = "node.terminal";    // the terminal type line ("D1")
inline constexpr const char* NodeConnect = "node.connect";      // a connect command, each one
inline constexpr const char* NodeConnected = "node.connected";  // the call is through to an outdial modem
inline constexpr const char* NodeResult = "node.result";        // any other answer to a connect command
inline constexpr const char* NodeHang = "node.hang";
inline constexpr const char* NodeEscape = "node.escape";          // "@" CR at the start of a line
inline constexpr const char* NodeDisconnect = "node.disconnect";  // "D" after the escape
inline constexpr const char* NodeRefused = "node.refused";        // a login the network does not know
inline constexpr const char* NodeIdle = "node.idle";              // the caller was silent too long
// Bytes that came while a login was being answered, and were not taken:
// told once a call.
inline constexpr const char* NodeDiscarded = "node.discarded";
// Outdial modem.
inline constexpr const char* OutdialReset = "outdial.reset";    // "ATZ"
inline constexpr const char* OutdialIdle = "outdial.idle";      // "I"
inline constexpr const char* OutdialPrompt = "outdial.prompt";  // Ctrl-E and CR
inline constexpr const char* OutdialDial = "outdial.dial";      // a dial command, each one
inline constexpr const char* OutdialAnswer = "outdial.answer";  // "ANSWER TONE" starts to go out
inline constexpr const char* OutdialResult = "outdial.result";  // any other end of a dial starts to go out
// Bulletin board.
inline constexpr const char* BoardAnswered = "board.answered";
inline constexpr const char* BoardGoodbye = "board.goodbye";
inline constexpr const char* BoardDrop = "board.drop";  // DropCarrierAfter ran out
// A real board, through the exchange.
inline constexpr const char* BoardClosed = "board.closed";  // it closed the connection
}  // namespace Events

// ---- Timing ---------------------------------------------------------------
// Every delay counts from the byte or the moment that caused the reply. A
// reply delivered ByteAtATime starts at its delay and takes ByteGap a byte.

inline constexpr Time ByteGap = 200 * Millisecond;

inline constexpr Time LocalReplyDelay = 100 * Millisecond;   // "OK", and "NO CARRIER" after an abort
inline constexpr Time RingGap = 6 * Second;                  // between the dial and each "RING"
inline constexpr Time LocalConnectDelay = 18 * Second;       // after the last ring (or the dial)
inline constexpr Time LocalBusyDelay = 5 * Second;           // likewise
inline constexpr Time LocalOtherDelay = 3 * Second;          // any other result, and the noise
inline constexpr Time LocalHangUpDelay = 50 * Millisecond;   // DTR low to carrier off

inline constexpr Time NodeReplyDelay = 300 * Millisecond;    // prompts, "?", "DISCONNECTED"
inline constexpr Time NodeConnectDelay = 3 * Second;         // any answer to a connect command
inline constexpr Time NetworkHangUpDelay = 500 * Millisecond;  // "DISCONNECTED" after HANG to carrier off

inline constexpr Time OutdialReplyDelay = 300 * Millisecond;   // "OK", "IDLE", the prompt, "DIALING..."
inline constexpr Time OutdialRingingDelay = 6 * Second;        // dial to "RINGING..."
inline constexpr Time OutdialAnswerDelay = 18 * Second;        // dial to "ANSWER TONE"
inline constexpr Time OutdialBusyDelay = 5 * Second;           // dial to "BUSY"
inline constexpr Time OutdialNoDialToneDelay = 2 * Second;     // dial to "NO DIAL TONE"
inline constexpr Time OutdialFailedDelay = 10 * Second;        // dial to "FAILED CALL"
inline constexpr Time OutdialNoiseDelay = 3 * Second;          // dial to the noise

inline constexpr Time BoardWelcomeDelay = 2 * Second;   // answer tone to the welcome
inline constexpr Time BoardReplyDelay = 500 * Millisecond;
inline constexpr Time BoardHangUpDelay = 1 * Second;    // "Goodbye!" to carrier off

// ---- Texts ----------------------------------------------------------------
// What the far side says, byte for byte. Two lines are made from what the
// program sent: the local modem's "\r\nCONNECT " + ConnectSpeed + "\r\n", and
// the node's answers "\r\n" + address + NodeConnected (or NodeBusy,
// NodeNotOperating), the address being the connect command's text after "C"
// up to its first comma, blanks trimmed ("C D/NYNYO/24,ID,PW" gives
// "D/NYNYO/24").
//
// SplitAcrossLines puts CR LF into the key word the dialer listens for, at
// its blank if it has one and else in its middle: "CON\r\nNECT", "BU\r\nSY",
// "NO\r\n CARRIER", "NO DIALTO\r\nNE", "VO\r\nICE", "RI\r\nNG",
// "CONN\r\nECTED", "OPER\r\nATING", "ANSWER\r\n TONE", "NO DIAL\r\n TONE",
// "FAI\r\nLED CALL", "INVALID\r\n COMMAND". Noise has no key word.
//
// LongLine and NoisyLine put their bytes right before the key word, after
// the line end in front of it: "\r\n" + LongLine() + "BUSY\r\n",
// "\r\nD/NYNYC/24 " + NoiseBytes + "CONNECTED\r\n".
namespace Texts {
inline constexpr std::string_view LocalOk = "\r\nOK\r\n";
inline constexpr std::string_view LocalRing = "\r\nRING\r\n";
inline constexpr std::string_view LocalConnect = "\r\nCONNECT ";  // then the speed and CR LF
inline constexpr std::string_view LocalBusy = "\r\nBUSY\r\n";
inline constexpr std::string_view LocalNoCarrier = "\r\nNO CARRIER\r\n";
inline constexpr std::string_view LocalNoDialtone = "\r\nNO DIALTONE\r\n";
inline constexpr std::string_view LocalNoDialtoneWord = "\r\nNODIALTONE\r\n";
inline constexpr std::string_view LocalVoice = "\r\nVOICE\r\n";

// Line noise: NUL, 0xFF and other 8-bit bytes, no letters, no "ZZ", CR LF.
inline constexpr std::string_view Noise{"\x00\xff\x8f~\xa4\x00\xe3+\xb7\xfe\x80\r\n", 13};
inline constexpr std::string_view NoiseBytes = Noise.substr(0, Noise.size() - 2);  // without the line end

inline constexpr std::string_view NodeTerminalPrompt = "\r\nTERMINAL=";
inline constexpr std::string_view NodePrompt = "\r\n@";
inline constexpr std::string_view NodeError = "\r\n?\r\n@";  // a line the node does not know
inline constexpr std::string_view NodeConnected = " CONNECTED\r\n";
inline constexpr std::string_view NodeBusy = " BUSY\r\n";
inline constexpr std::string_view NodeNotOperating = " NOT OPERATING\r\n";
// A login the network does not know: no word the dialer takes for a result.
inline constexpr std::string_view NodeRefused = " ACCESS DENIED\r\n";
// To "D" after the escape, and to HANG.
inline constexpr std::string_view NodeDisconnected = "\r\nDISCONNECTED\r\n";

inline constexpr std::string_view OutdialOk = "\r\nOK\r\n";
inline constexpr std::string_view OutdialIdle = "\r\nIDLE\r\n";
inline constexpr std::string_view OutdialPrompt = "\r\nHELLO: I'M READY\r\n*";
inline constexpr std::string_view OutdialStar = "\r\n*";  // to CR alone at the prompt
inline constexpr std::string_view OutdialDialing = "\r\nDIALING...\r\n";
inline constexpr std::string_view OutdialRinging = "RINGING...\r\n";
inline constexpr std::string_view OutdialAnswer = "ANSWER TONE\r\nON LINE\r\n";
inline constexpr std::string_view OutdialBusy = "BUSY\r\n";  // after "DIALING..."
inline constexpr std::string_view OutdialNoDialTone = "\r\nNO DIAL TONE\r\n";
inline constexpr std::string_view OutdialFailed = "FAILED CALL\r\n";  // after "DIALING..."
inline constexpr std::string_view OutdialInvalid = "\r\nINVALID COMMAND\r\n*";

inline constexpr std::string_view BoardWelcome = "\r\n\r\nWelcome to the Ringmate Test BBS\r\nName? ";
inline constexpr std::string_view BoardPassword = "\r\nPassword? ";
inline constexpr std::string_view BoardMenu = "\r\nMain menu: [M]essages [F]iles [G]oodbye\r\nCommand? ";
inline constexpr std::string_view BoardMessages = "\r\nNo new messages.";  // then the menu
inline constexpr std::string_view BoardFiles = "\r\nNo files yet.";        // then the menu
inline constexpr std::string_view BoardUnknown = "\r\n?";                  // then the menu
inline constexpr std::string_view BoardGoodbye = "\r\nGoodbye!\r\n";
inline constexpr std::string_view BoardBurstEnd = "\r\nEnd of burst.";  // then the menu
}  // namespace Texts

// The burst of Bytes bytes: lines of 64 bytes, "BURST nnnnn", letters and
// CR LF, each line different, so a lost or doubled byte shows; the last line
// is cut to fit.
std::string BoardBurst(uint32_t Bytes);

// The bytes of a LongLine: LongLineBytes of numbers counting up with a blank
// after each ("00000 00001 ..."), no letter, no line end, and no two stretches
// alike, so a lost or doubled byte shows.
inline constexpr size_t LongLineBytes = 10 * 1024;
std::string LongLine();

class FarSide : public FarEnd {
public:
    explicit FarSide(FarSideConfig Config);
    ~FarSide() override;
    FarSide(FarSide&&) noexcept;
    FarSide& operator=(FarSide&&) noexcept;
    void Start(Wire&) override;
    void OnByte(Wire&, uint8_t) override;
    void OnModemControl(Wire&, bool Dtr, bool Rts) override;
    void OnWake(Wire&) override;
    // The shared network's verdict on a connect command it answered
    // Pending (see NetworkCall).
    void Decided(Wire&, Verdict V);

    const std::vector<Event>& History() const;
    // Called at each event as it happens, with the wire, so a test can act
    // at a moment of the dialogue (press a key, drop the carrier).
    void SetObserver(std::function<void(Wire&, const Event&)> Observer);

private:
    struct Models;
    std::unique_ptr<Models> Parts;
};

}  // namespace Sim
