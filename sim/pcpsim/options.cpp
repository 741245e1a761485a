#include "sim/pcpsim/options.h"

#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <random>

#include <arpa/inet.h>

namespace Pcpsim {

namespace {

bool ToInt(const std::string& Text, long Low, long High, long& Out) {
    if (Text.empty()) return false;
    char* End = nullptr;
    errno = 0;
    const long V = std::strtol(Text.c_str(), &End, 10);
    if (errno != 0 || *End != '\0' || V < Low || V > High) return false;
    Out = V;
    return true;
}

bool ToSeconds(const std::string& Text, double& Out) {
    if (Text.empty()) return false;
    char* End = nullptr;
    errno = 0;
    const double V = std::strtod(Text.c_str(), &End);
    if (errno != 0 || *End != '\0' || !std::isfinite(V) || V < 0 || V > 1e6) return false;
    Out = V;
    return true;
}

// A factor for the far side's clock: a plain positive number.
bool ToFactor(const std::string& Text, double& Out) {
    // Decimal only: strtod would also take blanks, a sign, hexadecimal and "inf".
    if (Text.empty() || !(std::isdigit(static_cast<unsigned char>(Text[0])) || Text[0] == '.') ||
        Text.find_first_not_of("0123456789.eE+-") != std::string::npos)
        return false;
    char* End = nullptr;
    errno = 0;
    const double V = std::strtod(Text.c_str(), &End);
    if (errno != 0 || *End != '\0' || !std::isfinite(V) || !(V > 0) || V > 1000) return false;
    Out = V;
    return true;
}

// The event names a moment can follow, as the log shows them.
constexpr const char* EventNames[] = {
    Sim::Events::LocalCommand,  Sim::Events::LocalDial,      Sim::Events::LocalAbort,
    Sim::Events::LocalConnect,  Sim::Events::LocalResult,    Sim::Events::CarrierUp,
    Sim::Events::CarrierDown,   Sim::Events::NodeLogin,      Sim::Events::NodeTerminal,
    Sim::Events::NodeConnect,   Sim::Events::NodeConnected,  Sim::Events::NodeResult,
    Sim::Events::NodeHang,      Sim::Events::NodeEscape,     Sim::Events::NodeDisconnect,
    Sim::Events::OutdialReset,  Sim::Events::OutdialIdle,    Sim::Events::OutdialPrompt,
    Sim::Events::OutdialDial,   Sim::Events::OutdialAnswer,  Sim::Events::OutdialResult,
    Sim::Events::BoardAnswered, Sim::Events::BoardGoodbye,   Sim::Events::BoardDrop,
};

// EVENT[#N]:SECONDS:BYTES, as --talk takes it.
bool ToTalk(const std::string& Text, Options::Talk& Out) {
    const size_t Last = Text.rfind(':');
    if (Last == std::string::npos || Last == 0) return false;
    const size_t First = Text.rfind(':', Last - 1);
    if (First == std::string::npos) return false;
    std::string Event = Text.substr(0, First);
    long Occurrence = 1, Bytes = 0;
    if (const size_t Hash = Event.find('#'); Hash != std::string::npos) {
        if (!ToInt(Event.substr(Hash + 1), 1, 1000000, Occurrence)) return false;
        Event.resize(Hash);
    }
    bool Known = false;
    for (const char* Name : EventNames) Known = Known || Event == Name;
    if (!Known || !ToSeconds(Text.substr(First + 1, Last - First - 1), Out.Seconds) ||
        !ToInt(Text.substr(Last + 1), 1, 1048576, Bytes))
        return false;
    Out.After = Event;
    Out.Occurrence = static_cast<int>(Occurrence);
    Out.Bytes = Bytes;
    return true;
}

// A time of day as HH:MM:SS, two digits each, to seconds since midnight.
bool ToTimeOfDay(const std::string& Text, int& Out) {
    if (Text.size() != 8 || Text[2] != ':' || Text[5] != ':') return false;
    int Parts[3] = {};
    for (int P = 0; P < 3; ++P) {
        const char High = Text[3 * P], Low = Text[3 * P + 1];
        if (!std::isdigit(static_cast<unsigned char>(High)) || !std::isdigit(static_cast<unsigned char>(Low)))
            return false;
        Parts[P] = (High - '0') * 10 + (Low - '0');
    }
    if (Parts[0] > 23 || Parts[1] > 59 || Parts[2] > 59) return false;
    Out = Parts[0] * 3600 + Parts[1] * 60 + Parts[2];
    return true;
}

// The options that take a count of attempts, and where each count goes.
struct CountOption {
    const char* Name;
    int Options::*Field;
};
constexpr CountOption Counts[] = {
    {"--local-busy", &Options::LocalBusy},   {"--local-silent", &Options::LocalSilent},
    {"--node-busy", &Options::NodeBusy},     {"--node-down", &Options::NodeDown},
    {"--outdial-busy", &Options::OutdialBusy}, {"--outdial-fail", &Options::OutdialFail},
};

struct FlagOption {
    const char* Name;
    bool Options::*Field;
};
constexpr FlagOption Flags[] = {
    {"--noise", &Options::Noise},
    {"--byte-at-a-time", &Options::ByteAtATime},
    {"--split", &Options::Split},
    {"--modem-ignores-dtr", &Options::ModemIgnoresDtr},
    {"--transcript", &Options::Transcript},
    {"--log-bytes", &Options::LogBytes},
};

// What only the local modem's model does; in modem mode DOSBox's own modem
// is the local modem.
constexpr const char* LocalModemOnly[] = {"--local-busy", "--local-silent", "--modem-ignores-dtr"};

Parsed Fail(std::string Why) { return {std::nullopt, std::move(Why)}; }

// ADDR[:PORT] as --listen takes it: a numeric IPv4 address, or an IPv6 one
// (in brackets when a port follows). Port -1: none given.
bool ToListen(const std::string& Text, std::string& Host, int& Port) {
    std::string H = Text, P;
    if (!Text.empty() && Text.front() == '[') {
        const size_t Close = Text.find(']');
        if (Close == std::string::npos) return false;
        H = Text.substr(1, Close - 1);
        const std::string After = Text.substr(Close + 1);
        if (!After.empty()) {
            if (After.front() != ':') return false;
            P = After.substr(1);
            if (P.empty()) return false;
        }
    } else if (const size_t Colon = Text.find(':'); Colon != std::string::npos && Text.find(':', Colon + 1) == std::string::npos) {
        H = Text.substr(0, Colon);
        P = Text.substr(Colon + 1);
        if (P.empty()) return false;
    }
    unsigned char Bytes[16];
    if (inet_pton(AF_INET, H.c_str(), Bytes) != 1 && inet_pton(AF_INET6, H.c_str(), Bytes) != 1) return false;
    long N = -1;
    if (!P.empty() && !ToInt(P, 0, 65535, N)) return false;
    Host = H;
    Port = static_cast<int>(N);
    return true;
}

constexpr const char* ModeNames =
    "pty, rfc2217, modem, nullmodem, run, check, check-phonebook, check-network, passwd or records";

}  // namespace

Parsed Parse(const std::vector<std::string>& Args) {
    Options O;
    bool HaveMode = false;
    bool SawLink = false, SawPort = false, SawSpeed = false, SawAt = false;
    bool SawListen = false, SawMaxCalls = false;
    std::string SawLocalModem;  // the first option of LocalModemOnly given
    std::vector<std::string> Positional;
    for (size_t I = 0; I < Args.size(); ++I) {
        std::string Arg = Args[I];
        std::string Value;
        bool HasValue = false;
        if (Arg.rfind("--", 0) == 0) {
            const size_t Eq = Arg.find('=');
            if (Eq != std::string::npos) {
                Value = Arg.substr(Eq + 1);
                Arg.resize(Eq);
                HasValue = true;
            }
        }
        // The value of an option that takes one: after '=' or the next word.
        auto TakeValue = [&]() -> bool {
            if (HasValue) return true;
            if (I + 1 >= Args.size()) return false;
            Value = Args[++I];
            return true;
        };
        if (Arg == "--help" || Arg == "-h") {
            O.What = Mode::Help;
            return {O, {}};
        }
        if (Arg == "--version" || Arg == "-V") {
            O.What = Mode::Version;
            return {O, {}};
        }
        bool Known = false;
        for (const CountOption& C : Counts) {
            if (Arg != C.Name) continue;
            long N = 0;
            if (!TakeValue() || !ToInt(Value, 0, 1000000, N))
                return Fail(Arg + " wants a count of attempts, 0 or more");
            O.*C.Field = static_cast<int>(N);
            Known = true;
        }
        for (const FlagOption& F : Flags) {
            if (Arg != F.Name) continue;
            if (HasValue) return Fail(Arg + " takes no value");
            O.*F.Field = true;
            Known = true;
        }
        if (Known) {
            for (const char* Name : LocalModemOnly)
                if (Arg == Name && SawLocalModem.empty()) SawLocalModem = Arg;
            continue;
        }
        if (Arg == "--seed") {
            long N = 0;
            if (!TakeValue() || !ToInt(Value, 0, 4294967295L, N)) return Fail("--seed wants a number");
            O.Seed = static_cast<uint32_t>(N);
        } else if (Arg == "--drop-carrier") {
            if (!TakeValue() || !ToSeconds(Value, O.DropCarrier)) return Fail("--drop-carrier wants seconds");
        } else if (Arg == "--speed") {
            if (!TakeValue() || !ToFactor(Value, O.Speed)) return Fail("--speed wants a factor above 0, up to 1000");
            SawSpeed = true;
        } else if (Arg == "--at") {
            if (!TakeValue() || !ToTimeOfDay(Value, O.At)) return Fail("--at wants a time of day, HH:MM:SS");
            SawAt = true;
        } else if (Arg == "--burst") {
            if (!TakeValue() || !ToInt(Value, 1, 1048576, O.Burst)) return Fail("--burst wants bytes, 1 to 1048576");
        } else if (Arg == "--talk") {
            Options::Talk T;
            if (!TakeValue() || !ToTalk(Value, T))
                return Fail("--talk wants EVENT[#N]:SECONDS:BYTES, EVENT a name of the log (board.answered ...)");
            O.Talks.push_back(T);
        } else if (Arg == "--random") {
            long N = 0;
            if (!TakeValue() || !ToInt(Value, 0, 100, N)) return Fail("--random wants a percentage, 0 to 100");
            O.RandomPercent = static_cast<int>(N);
        } else if (Arg == "--link") {
            if (!TakeValue() || Value.empty()) return Fail("--link wants a path");
            O.Link = Value;
            SawLink = true;
        } else if (Arg == "--phonebook") {
            if (!TakeValue() || Value.empty()) return Fail("--phonebook wants a file");
            O.PhonebookPath = Value;
        } else if (Arg == "--network") {
            if (!TakeValue() || Value.empty()) return Fail("--network wants a file");
            O.NetworkPath = Value;
        } else if (Arg == "--records") {
            if (!TakeValue() || Value.empty()) return Fail("--records wants a file");
            O.RecordsPath = Value;
        } else if (Arg == "--listen") {
            int ListenPort = -1;
            if (!TakeValue() || !ToListen(Value, O.ListenHost, ListenPort))
                return Fail("--listen wants ADDR[:PORT], a numeric address ([V6]:PORT for IPv6)");
            if (ListenPort >= 0) {
                if (SawPort) return Fail("--listen gives the port already: --port is one too many");
                O.Port = ListenPort;
            }
            SawListen = true;
            SawPort = SawPort || ListenPort >= 0;
        } else if (Arg == "--max-calls") {
            long N = 0;
            if (!TakeValue() || !ToInt(Value, 1, 4096, N)) return Fail("--max-calls wants a count, 1 to 4096");
            O.MaxCalls = static_cast<int>(N);
            SawMaxCalls = true;
        } else if (Arg == "--lines") {
            long N = 0;
            if (!TakeValue() || !ToInt(Value, 1, 256, N)) return Fail("--lines wants a count, 1 to 256");
            O.Lines = static_cast<int>(N);
        } else if (Arg == "--unlisted") {
            if (!TakeValue()) Value.clear();
            if (Value == "busy") O.Unlisted = Sim::UnlistedNumber::Busy;
            else if (Value == "failed") O.Unlisted = Sim::UnlistedNumber::Failed;
            else if (Value == "builtin") O.Unlisted = Sim::UnlistedNumber::Builtin;
            else return Fail("--unlisted wants busy, failed or builtin");
        } else if (Arg == "--port") {
            if (SawListen && SawPort) return Fail("--listen gives the port already: --port is one too many");
            long N = 0;
            if (!TakeValue() || !ToInt(Value, 0, 65535, N)) return Fail("--port wants a port number, 0 to 65535");
            O.Port = static_cast<int>(N);
            SawPort = true;
        } else if (Arg.size() > 1 && Arg[0] == '-') {
            return Fail("unknown option " + Arg);
        } else if (!HaveMode) {
            if (Arg == "pty") O.What = Mode::Pty;
            else if (Arg == "rfc2217") O.What = Mode::Rfc2217;
            else if (Arg == "modem") O.What = Mode::Modem;
            else if (Arg == "nullmodem") O.What = Mode::NullModem;
            else if (Arg == "run") O.What = Mode::Run;
            else if (Arg == "check-phonebook") O.What = Mode::CheckPhonebook;
            else if (Arg == "check") O.What = Mode::Check;
            else if (Arg == "check-network") O.What = Mode::CheckNetwork;
            else if (Arg == "passwd") O.What = Mode::Passwd;
            else if (Arg == "records") O.What = Mode::Records;
            else return Fail("unknown mode " + Arg + " (" + ModeNames + ")");
            HaveMode = true;
        } else {
            Positional.push_back(Arg);
        }
    }
    if (!HaveMode) return Fail(std::string("no mode given (") + ModeNames + ")");
    if (O.What == Mode::CheckNetwork || O.What == Mode::Passwd || O.What == Mode::Records) {
        const char* Name = O.What == Mode::Passwd ? "passwd" : O.What == Mode::Records ? "records" : "check-network";
        if (Args.size() != 2 || Positional.size() != 1)
            return Fail(std::string(Name) + (O.What == Mode::Passwd ? " wants one user name and nothing else"
                                                                     : " wants one file and nothing else"));
        (O.What == Mode::Passwd ? O.User : O.What == Mode::Records ? O.RecordsPath : O.NetworkPath) = Positional[0];
        return {O, {}};
    }
    if (!O.RecordsPath.empty() && O.NetworkPath.empty())
        return Fail("--records goes with --network: the records are the network's");
    if (!O.NetworkPath.empty() && !O.PhonebookPath.empty())
        return Fail("--network and --phonebook exclude each other: the network file has the boards");
    if (!O.NetworkPath.empty() && O.What != Mode::Pty && O.What != Mode::Rfc2217 && O.What != Mode::Modem &&
        O.What != Mode::NullModem)
        return Fail("--network is for the real-time modes (pty, rfc2217, modem and nullmodem)");
    if (O.What == Mode::Run && !O.PhonebookPath.empty())
        return Fail("--phonebook is for the real-time modes: a real board cannot answer in virtual time");
    if (O.LogBytes && O.PhonebookPath.empty() && O.NetworkPath.empty())
        return Fail("--log-bytes goes with --phonebook");
    if (O.Unlisted && O.PhonebookPath.empty() && O.NetworkPath.empty())
        return Fail("--unlisted goes with --phonebook: without one every number reaches the built-in board");
    if (O.What == Mode::CheckPhonebook) {
        if (!O.PhonebookPath.empty()) return Fail("check-phonebook takes the file itself, not --phonebook");
        if (Positional.size() != 1) return Fail("check-phonebook wants one file");
        O.PhonebookPath = Positional[0];
        return {O, {}};
    }
    if (SawLink && O.What != Mode::Pty) return Fail("--link is for pty mode only");
    if (O.Lines > 0 && O.What != Mode::Pty) return Fail("--lines is for pty mode only");
    if (SawListen && O.What != Mode::Rfc2217 && O.What != Mode::Modem && O.What != Mode::NullModem)
        return Fail("--listen is for rfc2217, modem and nullmodem modes only");
    if (SawMaxCalls && O.What != Mode::Pty && O.What != Mode::Rfc2217 && O.What != Mode::Modem &&
        O.What != Mode::NullModem)
        return Fail("--max-calls is for the real-time modes (pty, rfc2217, modem and nullmodem)");
    if (O.Lines > O.MaxCalls) return Fail("--lines " + std::to_string(O.Lines) + " is more than --max-calls allows");
    if (SawPort && O.What != Mode::Rfc2217 && O.What != Mode::Modem && O.What != Mode::NullModem)
        return Fail("--port is for rfc2217, modem and nullmodem modes only");
    if (!SawLocalModem.empty() && O.What == Mode::Modem)
        return Fail(SawLocalModem + " is not for modem mode: there DOSBox's own modem is the local modem");
    if (O.Transcript && O.What != Mode::Run) return Fail("--transcript is for run mode only");
    if (SawAt && O.What != Mode::Run) return Fail("--at is for run mode only: the real-time modes keep the real clock");
    if (SawSpeed && O.What == Mode::Run) return Fail("--speed is for the real-time modes: a dry run has no clock to speed up");
    if (O.What == Mode::Run || O.What == Mode::Check) {
        if (Positional.empty()) return Fail(std::string(O.What == Mode::Run ? "run" : "check") + " wants a script");
        if (Positional.size() > 2) return Fail("too many arguments: " + Positional[2]);
        O.Script = Positional[0];
        if (Positional.size() == 2) O.StartTime = Positional[1];
    } else if (!Positional.empty()) {
        return Fail("too many arguments: " + Positional[0]);
    }
    return {O, {}};
}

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
    // A network file's boards are a phonebook too.
    C.Outdial.Unlisted = O.PhonebookPath.empty() && O.NetworkPath.empty() ? UnlistedNumber::Builtin
                                                                          : O.Unlisted.value_or(UnlistedNumber::Failed);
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

const char* Usage() {
    return R"(Usage: pcpsim [OPTIONS] pty [--link PATH]
       pcpsim [OPTIONS] rfc2217 [--port N]
       pcpsim [OPTIONS] modem [--port N]
       pcpsim [OPTIONS] nullmodem [--port N]
       pcpsim [OPTIONS] run [--transcript] [--at HH:MM:SS] SCRIPT [HHMM]
       pcpsim check SCRIPT [HHMM]
       pcpsim check-phonebook FILE
       pcpsim check-network FILE
       pcpsim passwd USER
       pcpsim records FILE
       pcpsim --help
       pcpsim --version

The far side of Ringmate's line: a Hayes-style local modem, the packet
network's access node, the remote city's outdial modem and a small bulletin
board, in real time on a line a dialer can open, or in virtual time against
Ringmate's own logic.

Modes:
  pty             make a pseudo-terminal and print its slave path on the first
                  line of standard output; each open of the slave is a call,
                  and setting its speed to 0 (B0) drops DTR.
    --link PATH   also make PATH a symlink to the slave (removed at exit)
  rfc2217         serve the telnet COM port option (RFC 2217) on 127.0.0.1 and
                  print "rfc2217://127.0.0.1:PORT"; each connection is a call,
                  with DTR, RTS, CTS, DSR and DCD carried.
    --port N      listen on port N (0 or absent: any free port)
  modem           the network behind DOSBox's soft modem (serial1=modem):
                  listen on 127.0.0.1 and print "127.0.0.1:PORT"; the script
                  dials ATDT127.0.0.1:PORT. DOSBox's modem answers CONNECT and
                  raises the carrier itself, so each connection is a call
                  already through to the network node, raw 8-bit data both
                  ways and no modem lines. When the far side ends the call,
                  pcpsim closes the connection (DOSBox says NO CARRIER).
                  --local-busy, --local-silent and --modem-ignores-dtr are
                  refused here.
    --port N      as for rfc2217
  nullmodem       DOSBox's null-modem line, for serial1=nullmodem
                  server:127.0.0.1 port:PORT usedtr:1 transparent:0: listen on
                  127.0.0.1 and print "127.0.0.1:PORT"; each connection is a
                  call with the whole far side, local modem included. DTR and
                  RTS come from DOSBox, CTS and DSR go to it; DCD cannot be
                  sent in this protocol, and DOSBox holds it on (usedtr:1).
    --port N      as for rfc2217
  run SCRIPT [HHMM]
                  a dry run: Ringmate's own logic plays SCRIPT in virtual time
                  against the same far side; prints what Ringmate showed, then
                  the virtual duration, the exit code, the commands that
                  would have run and the script's findings (as check finds
                  them, and each W: line that timed out in this run). Exits
                  with the run's exit code.
    --transcript  print a timed transcript of the line instead of the output
    --at HH:MM:SS start at this time of day instead of the real one, so the
                  run and its duration come out the same every time

  check SCRIPT [HHMM]
                  say of each script line that will not do what it seems to
                  ask, as "SCRIPT:LINE: finding": the header fields and their
                  limits, a port 2 that falls back to COM1, the start time,
                  a line that looks like a command but is a comment (one
                  without its colon among them), a text or command cut
                  short, a farewell waited for on line just before Q:, LF
                  line ends. Exits 0 when there is nothing to say, 1
                  otherwise.

  check-phonebook FILE
                  read a phonebook (see --phonebook), list its entries and
                  exit 0, or name the first bad line and exit 1.

  check-network FILE
                  read a network file (see --network), list its entries
                  (never a hash) and exit 0, or name every bad line on
                  standard error and exit 1.

  passwd USER     read a password (asked twice on the terminal without
                  echo, or the first line of standard input) and print the
                  account line for the network file, "account USER HASH",
                  hashed by the system's crypt(3) with its strongest method.

  records FILE    sum up a file of call records: calls, how they ended,
                  busy rates, longest waits and most in use per city and
                  board.

Real boards (pty, rfc2217, modem and nullmodem modes):
  --phonebook FILE     the outdial modem dials the numbers FILE maps through
                       to real boards over TCP (other numbers: see
                       --unlisted). A line of FILE is
                         CITY NUMBER HOST[:PORT] [telnet|raw]
                       CITY as in the connect command (C D/NYNYC/2400 names
                       NYNYC), or * for any city; PORT 23 and telnet unless
                       given; an IPv6 address in brackets; # starts a
                       comment. A connect command to a city that no line
                       names gets NOT OPERATING; a number that no line maps
                       gets what --unlisted says, and is logged. The dial reports DIALING...
                       and RINGING..., then ANSWER TONE and ON LINE once the
                       board is up, BUSY when it refuses, FAILED CALL when its
                       name leads nowhere, and nothing when it does not come
                       up within 30 seconds (of the far side's clock).
  --log-bytes          also log the bytes of each call to a real board (they
                       hold what the script types, passwords included)
  --unlisted busy|failed|builtin
                       what the dial of a number that no line of the
                       phonebook maps gets: BUSY, FAILED CALL (the default,
                       so a mistyped number fails fast) or the built-in board

In pty, rfc2217, modem and nullmodem modes pcpsim serves every call at
once until SIGINT or SIGTERM, and logs each event on standard error as
"pcpsim: SECONDS EVENT".
  --max-calls N        at most N calls at once (default 64); one more is
                       closed at once, with a log line
  --listen ADDR[:PORT] (rfc2217, modem, nullmodem) the numeric address to
                       listen on (default 127.0.0.1); beyond loopback only
                       with accounts in the network file
  --lines N            (pty) N pseudo-terminals, each its own caller,
                       printed as "N PATH"; --link PATH makes PATH.1 ..

The network many callers share (the real-time modes):
  --network FILE       cities with their outdials and hours, boards with
                       their lines, accounts (see pcpsim(1)): BUSY and NOT
                       OPERATING come from the network's state
  --records FILE       one JSON line a call as it ends (with --network)
  With --network, SIGUSR1 logs the live state and SIGHUP reads the network
  file again.

The far side (all modes; counts are attempts, per call):
  --seed N             seed for the random choices (default 1)
  --local-busy N       the first N local dials answer BUSY
  --local-silent N     the next N local dials get no answer
  --node-busy N        the first N connect commands answer BUSY
  --node-down N        the next N connect commands answer NOT OPERATING
  --outdial-busy N     the first N remote dials answer BUSY
  --outdial-fail N     the next N remote dials answer FAILED CALL
  --drop-carrier SECS  the board drops the carrier SECS after it answers
  --burst BYTES        "B" at the board's menu sends BYTES bytes at once
                       (lines "BURST nnnnn ..."), then "End of burst."
  --talk EVENT[#N]:SECS:BYTES
                       BYTES bytes of burst lines (as --burst) go out on the
                       line on their own, SECS (the far side's clock, see
                       --speed) after the Nth (default the first) EVENT of
                       each call, EVENT a name of the log (board.answered,
                       outdial.dial ...); may be repeated
  --noise              the first attempt of each stage (local dial, connect
                       command, remote dial) gets a line of noise instead of
                       an answer
  --byte-at-a-time     every reply comes a byte at a time (200 ms a byte)
  --split              the word of every reply is split across two lines
  --random P           after the attempts above, each attempt fails with
                       probability P percent (for 32 attempts)
  --modem-ignores-dtr  the local modem keeps its call when DTR drops
  --speed F            the far side's clock runs F times faster than real
                       time (F above 0, up to 1000; default 1): each of its
                       delays, the ones above included, takes 1/F of its
                       time; the log's times stay real seconds. Not for run
                       mode, which is in virtual time already

Exit status: 0 after a signal in the real-time modes; the run's exit code in
run mode; in check mode 0 for no findings, 1 for findings or a script that
cannot be read; 2 for bad usage or a bad phonebook; 1 when the line cannot be
set up; for check-phonebook, 0 for a good phonebook and 1 for a bad one.
)";
}

}  // namespace Pcpsim
