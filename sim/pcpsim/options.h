// pcpsim's command line, and the far side it asks for.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/far_side.h"
#include "sim/pcpsim/exchange/phonebook.h"

namespace Pcpsim {

class SharedNetwork;

// Serve: the listeners --listen MODE=ADDR:PORT names, without a mode word.
enum class Mode { Help, Version, Pty, Rfc2217, Modem, NullModem, Serve, Run, Check, CheckPhonebook, CheckNetwork, Passwd, Records };

struct Options {
    Mode What = Mode::Help;
    // The far side.
    uint32_t Seed = 1;
    int LocalBusy = 0, LocalSilent = 0;
    int NodeBusy = 0, NodeDown = 0;
    int OutdialBusy = 0, OutdialFail = 0;
    double DropCarrier = -1;  // seconds; negative: never
    long Burst = 0;           // bytes the board's "B" sends
    // Burst lines the far side puts on the line on its own, at a moment of
    // the dialogue: Bytes of them, Seconds (the far side's clock) after the
    // Occurrence-th event named After of each call.
    struct Talk {
        std::string After;
        int Occurrence = 1;
        double Seconds = 0;
        long Bytes = 0;
    };
    std::vector<Talk> Talks;
    bool Noise = false;
    bool ByteAtATime = false;
    bool Split = false;
    int RandomPercent = 0;
    bool ModemIgnoresDtr = false;
    // How many times faster than real time the far side's clock runs in the
    // real-time modes: every delay of the far side shrinks by this factor.
    double Speed = 1;
    // Real boards: the phonebook's file (also check-phonebook's), and the
    // book itself once main has read it.
    std::string PhonebookPath;
    std::shared_ptr<const Phonebook> Book;
    bool LogBytes = false;  // the bytes of a call to a real board in the log
    // What a number the phonebook does not map reaches; with a phonebook
    // the outdial's BUSY unless --unlisted says otherwise, without one the
    // built-in board.
    std::optional<Sim::UnlistedNumber> Unlisted;
    // The network many calls share: its file (also check-network's).
    std::string NetworkPath;
    std::shared_ptr<SharedNetwork> Network;  // once main has read the file
    std::string User;  // passwd
    std::string RecordsPath;  // --records, and the file records summarizes
    // The modes.
    std::string Link;  // pty: a symlink to the slave
    int Port = 0;      // rfc2217, modem, nullmodem: 0 for any free port
    std::string ListenHost = "127.0.0.1";  // a numeric address
    // The listeners: --listen MODE=ADDR:PORT, each a kind of line of its
    // own, all on one network. Without one, a listening mode word listens
    // on ListenHost at Port as its only listener.
    struct Listener {
        Mode What = Mode::Modem;
        std::string Host;
        int Port = 0;
    };
    std::vector<Listener> Listeners;
    int MaxCalls = 64;  // calls at once, in every real-time mode and on every line
    int Lines = 0;      // pty: pseudo-terminals (0: one, named as before)
    std::string Script, StartTime;  // run, check (Script: check's first)
    std::vector<std::string> Scripts;  // check: every script named
    std::string AtText;  // --at as given: HH:MM:SS for run, HHMM for check
    bool Probe = false;  // check: try each board the scripts dial
    bool Transcript = false;
    // run: the virtual time of day the run starts at, in seconds since
    // midnight; -1 for the real time of day.
    int At = -1;
};

struct Parsed {
    std::optional<Options> Given;
    std::string Error;  // one line, when Given is empty
};

Parsed Parse(const std::vector<std::string>& Args);

// The descriptors one call may hold at once: the caller's connection (or a
// pty line's master), its board's connection and the two ends of a board
// name's lookup (its thread may hold its end a moment past the board's new
// connection). A call's earlier lookups that have not ended yet are among
// the lookups counted beside the calls.
inline constexpr long FdsPerCall = 4;
// Beside the calls: the standard streams, the loop's epoll, signal and wake
// descriptors, the listeners, the log's and the records' files (two of each
// across a rotation), the file a reload reads, the reserve a full listener
// turns callers away with, systemd's socket, and the lookups whose calls
// have gone (their pipes and the resolver's own sockets).
inline constexpr long FdsBeside = 64;
// --max-calls at most.
inline constexpr long MostCalls = 100000;
// What --max-calls N needs of the limit of open files; the unit's
// LimitNOFILE gives what the most calls need.
constexpr long FdsFor(long Calls) { return Calls * FdsPerCall + FdsBeside; }

// The far side of one call. Call counts the calls served so far, so random
// choices differ from call to call yet repeat from run to run.
Sim::FarSideConfig ConfigFor(const Options& O, uint64_t Call = 0);

const char* Usage();

// The listeners to open: those named, or the mode word's one.
std::vector<Options::Listener> ListenersOf(const Options& O);
// "modem", "rfc2217", "nullmodem", "pty".
const char* NameOf(Mode M);


}  // namespace Pcpsim
