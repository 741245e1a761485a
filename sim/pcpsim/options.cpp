#include "sim/pcpsim/options.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>

#include <arpa/inet.h>

namespace Pcpsim {

namespace {

// The whole text must be one decimal number from Low to High: "12x" stops strtol at the x and is
// refused. Out is left alone on failure, so a caller's default survives.
bool ToInt(const std::string& Text, long Low, long High, long& Out) {
    if (Text.empty()) return false;
    char* End = nullptr;
    // strtol sets errno on overflow but does not clear it on success. An old error left standing
    // would refuse a good number.
    errno = 0;
    const long V = std::strtol(Text.c_str(), &End, 10);
    if (errno != 0 || *End != '\0' || V < Low || V > High) return false;
    Out = V;
    return true;
}

// Takes 0 to 1000000, fractions and exponents included, so "1.5" and "1e3" both pass.
bool ToSeconds(const std::string& Text, double& Out) {
    if (Text.empty()) return false;
    char* End = nullptr;
    errno = 0;
    const double V = std::strtod(Text.c_str(), &End);
    // isfinite is needed for "nan": it compares false with both bounds and would otherwise slip
    // through them.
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
    // *End catches what the character check above lets by: "1-2" stops at the minus, and "." is no
    // number at all. Zero is refused, 1000 is still allowed.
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
    // Split from the right. "board.answered#2:1.5:300" gives 300 bytes, then 1.5 seconds, and
    // leaves "board.answered#2" as the event.
    const size_t Last = Text.rfind(':');
    // A colon at position 0 has nothing before it to search. Last - 1 would wrap round, and the
    // search below would find the same colon again.
    if (Last == std::string::npos || Last == 0) return false;
    const size_t First = Text.rfind(':', Last - 1);
    if (First == std::string::npos) return false;
    std::string Event = Text.substr(0, First);
    long Occurrence = 1, Bytes = 0;
    // Without a "#N" the first occurrence is meant. With one, N starts at 1, and the suffix is cut
    // off before the name is compared.
    if (const size_t Hash = Event.find('#'); Hash != std::string::npos) {
        if (!ToInt(Event.substr(Hash + 1), 1, 1000000, Occurrence)) return false;
        Event.resize(Hash);
    }
    bool Known = false;
    for (const char* Name : EventNames) Known = Known || Event == Name;
    // Out.Seconds may already be written when the byte count turns out bad, so a caller must drop
    // Out on false. The --talk row does so by reading into a local.
    if (!Known || !ToSeconds(Text.substr(First + 1, Last - First - 1), Out.Seconds) ||
        !ToInt(Text.substr(Last + 1), 1, 1048576, Bytes))
        return false;
    Out.After = Event;
    Out.Occurrence = static_cast<int>(Occurrence);
    Out.Bytes = Bytes;
    return true;
}

// A start time as Ringmate takes one, HHMM: digits only, at most four.
bool IsStartTime(const std::string& Text) {
    return !Text.empty() && Text.size() <= 4 &&
           std::all_of(Text.begin(), Text.end(), [](char C) { return std::isdigit(static_cast<unsigned char>(C)); });
}

// A time of day as HH:MM:SS, two digits each, to seconds since midnight.
bool ToTimeOfDay(const std::string& Text, int& Out) {
    // The length test also keeps the indexing below in bounds: the pairs start at 0, 3 and 6, and
    // the last digit is at 7.
    if (Text.size() != 8 || Text[2] != ':' || Text[5] != ':') return false;
    int Parts[3] = {};
    for (int P = 0; P < 3; ++P) {
        const char High = Text[3 * P], Low = Text[3 * P + 1];
        // Checked digit by digit, so a sign or a blank cannot stand in for a digit.
        if (!std::isdigit(static_cast<unsigned char>(High)) || !std::isdigit(static_cast<unsigned char>(Low)))
            return false;
        Parts[P] = (High - '0') * 10 + (Low - '0');
    }
    if (Parts[0] > 23 || Parts[1] > 59 || Parts[2] > 59) return false;
    // "01:02:03" gives 3600 + 120 + 3 = 3723. The largest result is 86399, for "23:59:59".
    Out = Parts[0] * 3600 + Parts[1] * 60 + Parts[2];
    return true;
}

// A Parsed without Options is how Parse reports failure; success is the Options with an empty
// message.
Parsed Fail(std::string Why) { return {std::nullopt, std::move(Why)}; }

// ADDR[:PORT] as --listen takes it: a numeric IPv4 address, or an IPv6 one
// (in brackets when a port follows). Port -1: none given.
bool ToListen(const std::string& Text, std::string& Host, int& Port) {
    // H starts as the whole text and P as empty, which is right for an address alone. The branches
    // below cut the port off where there is one.
    std::string H = Text, P;
    if (!Text.empty() && Text.front() == '[') {
        const size_t Close = Text.find(']');
        if (Close == std::string::npos) return false;
        H = Text.substr(1, Close - 1);
        const std::string After = Text.substr(Close + 1);
        if (!After.empty()) {
            if (After.front() != ':') return false;
            P = After.substr(1);
            // A colon with nothing after it is refused here, because further down an empty P means
            // that no port was given.
            if (P.empty()) return false;
        }
    } else if (const size_t Colon = Text.find(':'); Colon != std::string::npos && Text.find(':', Colon + 1) == std::string::npos) {
        H = Text.substr(0, Colon);
        P = Text.substr(Colon + 1);
        if (P.empty()) return false;
    }
    // Room for the 16 bytes of an IPv6 address. The bytes are thrown away: the conversion is there
    // to refuse host names and malformed addresses.
    unsigned char Bytes[16];
    if (inet_pton(AF_INET, H.c_str(), Bytes) != 1 && inet_pton(AF_INET6, H.c_str(), Bytes) != 1) return false;
    long N = -1;
    if (!P.empty() && !ToInt(P, 0, 65535, N)) return false;
    // Written once both parts have passed, so a refused value leaves the caller's host and port as
    // they were.
    Host = H;
    Port = static_cast<int>(N);
    return true;
}

// MODE=ADDR[:PORT] as --listen takes it for a listener of its own.
bool ToNamedListen(const std::string& Text, Options::Listener& Out) {
    const size_t Eq = Text.find('=');
    const std::string Word = Text.substr(0, Eq);
    if (Word == "modem") Out.What = Mode::Modem;
    else if (Word == "rfc2217") Out.What = Mode::Rfc2217;
    else if (Word == "nullmodem") Out.What = Mode::NullModem;
    else return false;
    int Port = -1;
    if (!ToListen(Text.substr(Eq + 1), Out.Host, Port)) return false;
    Out.Port = Port < 0 ? 0 : Port;
    return true;
}

// The modes an option is for, one bit each.
using Modes = uint32_t;
constexpr Modes In(Mode M) { return 1u << static_cast<int>(M); }
constexpr Modes AnyMode = ~0u;
constexpr Modes Listening = In(Mode::Rfc2217) | In(Mode::Modem) | In(Mode::NullModem) | In(Mode::Serve);
constexpr Modes RealTime = In(Mode::Pty) | Listening;
// check-phonebook reads its file and nothing else: the options of a line and
// of a run pass there unread, as they always have.
constexpr Modes PhonebookCheck = In(Mode::CheckPhonebook);

// Read as a long and then narrowed; the upper bound of a million keeps the cast to int exact.
bool ToCount(const std::string& Text, int& Out) {
    long N = 0;
    if (!ToInt(Text, 0, 1000000, N)) return false;
    Out = static_cast<int>(N);
    return true;
}

// Refusing the empty path lets an empty string mean "not given" wherever the paths are tested.
// Whether the file exists is not looked at here.
bool ToPath(const std::string& Text, std::string& Out) {
    if (Text.empty()) return false;
    Out = Text;
    return true;
}

// One option of the command line: how its value is read, the modes it is
// for and what it needs of the others. A bad value is told as the option's
// name followed by Wants, a wrong mode as the name followed by Elsewhere.
struct Option {
    const char* Name;
    // A flag, which takes no value; otherwise Read takes the value (false:
    // not what Wants says). With neither, Parse reads it itself: --listen
    // and --port share the port.
    bool Options::*Flag = nullptr;
    bool (*Read)(const std::string& Value, Options& O) = nullptr;
    // Starts with a blank, as Elsewhere does, because it is put straight after the option's name.
    const char* Wants = nullptr;
    Modes For = AnyMode;
    // Must be set in a row whose For leaves out a mode: Misused appends it to a std::string, and a
    // null pointer there is undefined behaviour.
    const char* Elsewhere = nullptr;  // when given in a mode not For
    // Options with the same Rule (not 0) share one: the one given first is
    // named.
    int Rule = 0;
    // What it needs of the other options, once all are read: empty when
    // that is there, else the whole message. A row with no Name is such a
    // check alone, made whatever is given.
    std::string (*Needs)(const Options& O) = nullptr;
};

// Looks at the paths and not at the loaded Book or Network, which are not there until main has
// read the files after Parse.
bool HasBook(const Options& O) { return !O.PhonebookPath.empty() || !O.NetworkPath.empty(); }

constexpr const char* ForRealTime = " is for the real-time modes (pty, rfc2217, modem and nullmodem)";
constexpr const char* ForListening = " is for rfc2217, modem and nullmodem modes only";
constexpr const char* ForPty = " is for pty mode only";
constexpr const char* NotForModem = " is not for modem mode: there DOSBox's own modem is the local modem";
constexpr const char* AnAttemptCount = " wants a count of attempts, 0 or more";
// All modes but one, so check-phonebook is in it already and the rows that use it need not add
// PhonebookCheck.
constexpr Modes NotModem = AnyMode & ~In(Mode::Modem);
// Not 0, which in a row means that it shares no rule.
constexpr int LocalModemRule = 1;

// Every option, in the order their misuse is looked for once all are read.
const Option Table[] = {
    {.Name = "--records",
     .Read = [](const std::string& V, Options& O) { return ToPath(V, O.RecordsPath); },
     .Wants = " wants a file",
     .Needs = [](const Options& O) -> std::string {
         // The row has no mode limit of its own, but --network is for the real-time modes, so
         // needing it limits --records too. In run mode --records alone gets this message; with
         // --network beside it, the next row complains about the mode.
         return O.NetworkPath.empty() ? "--records goes with --network: the records are the network's" : "";
     }},
    {.Name = "--network",
     .Read = [](const std::string& V, Options& O) { return ToPath(V, O.NetworkPath); },
     .Wants = " wants a file",
     .For = RealTime | In(Mode::Check),
     .Elsewhere = " is for the real-time modes (pty, rfc2217, modem and nullmodem) and check",
     .Needs = [](const Options& O) -> std::string {
         return O.PhonebookPath.empty() ? ""
                                        : "--network and --phonebook exclude each other: the network file has the boards";
     }},
    {.Name = "--probe",
     .Flag = &Options::Probe,
     .For = In(Mode::Check),
     .Elsewhere = " is for check mode only",
     .Needs = [](const Options& O) -> std::string {
         return HasBook(O) ? "" : "--probe goes with --phonebook or --network: it tries the boards they name";
     }},
    // check-phonebook has a word of its own for it.
    {.Name = "--phonebook",
     .Read = [](const std::string& V, Options& O) { return ToPath(V, O.PhonebookPath); },
     .Wants = " wants a file",
     .For = AnyMode & ~In(Mode::Run),
     .Elsewhere = " is for the real-time modes: a real board cannot answer in virtual time"},
    {.Name = "--log-bytes",
     .Flag = &Options::LogBytes,
     .Needs = [](const Options& O) -> std::string { return HasBook(O) ? "" : "--log-bytes goes with --phonebook"; }},
    {.Name = "--unlisted",
     .Read =
         [](const std::string& V, Options& O) {
             // The words must match exactly, and O.Unlisted changes on a match alone.
             if (V == "busy") O.Unlisted = Sim::UnlistedNumber::Busy;
             else if (V == "failed") O.Unlisted = Sim::UnlistedNumber::Failed;
             else if (V == "builtin") O.Unlisted = Sim::UnlistedNumber::Builtin;
             else return false;
             return true;
         },
     .Wants = " wants busy, failed or builtin",
     .Needs = [](const Options& O) -> std::string {
         return HasBook(O) ? "" : "--unlisted goes with --phonebook: without one every number reaches the built-in board";
     }},
    {.Name = "--link",
     .Read = [](const std::string& V, Options& O) { return ToPath(V, O.Link); },
     .Wants = " wants a path",
     .For = In(Mode::Pty) | PhonebookCheck,
     .Elsewhere = ForPty},
    {.Name = "--lines",
     .Read =
         [](const std::string& V, Options& O) {
             long N = 0;
             if (!ToInt(V, 1, 256, N)) return false;
             O.Lines = static_cast<int>(N);
             return true;
         },
     .Wants = " wants a count, 1 to 256",
     .For = In(Mode::Pty) | PhonebookCheck,
     .Elsewhere = ForPty},
    {.Name = "--listen",
     .Wants = " wants ADDR[:PORT], a numeric address ([V6]:PORT for IPv6)",
     .For = Listening | PhonebookCheck, .Elsewhere = ForListening},
    {.Name = "--max-calls",
     .Read =
         [](const std::string& V, Options& O) {
             long N = 0;
             if (!ToInt(V, 1, MostCalls, N)) return false;
             O.MaxCalls = static_cast<int>(N);
             return true;
         },
     .Wants = " wants a count, 1 to 100000",
     .For = RealTime | PhonebookCheck,
     .Elsewhere = ForRealTime},
    // No option, but a bound between two, looked for here whether or not
    // --max-calls is given: its default bounds --lines too.
    {.Name = nullptr,
     .Needs = [](const Options& O) -> std::string {
         if (O.What != Mode::Pty || O.Lines <= O.MaxCalls) return "";
         return "--lines " + std::to_string(O.Lines) + " is more than --max-calls allows";
     }},
    {.Name = "--port", .Wants = " wants a port number, 0 to 65535", .For = Listening | PhonebookCheck,
     .Elsewhere = ForListening},
    // What only the local modem's model does; in modem mode DOSBox's own
    // modem is the local modem.
    {.Name = "--local-busy",
     .Read = [](const std::string& V, Options& O) { return ToCount(V, O.LocalBusy); },
     .Wants = AnAttemptCount,
     .For = NotModem,
     .Elsewhere = NotForModem,
     .Rule = LocalModemRule},
    {.Name = "--local-silent",
     .Read = [](const std::string& V, Options& O) { return ToCount(V, O.LocalSilent); },
     .Wants = AnAttemptCount,
     .For = NotModem,
     .Elsewhere = NotForModem,
     .Rule = LocalModemRule},
    {.Name = "--modem-ignores-dtr",
     .Flag = &Options::ModemIgnoresDtr,
     .For = NotModem,
     .Elsewhere = NotForModem,
     .Rule = LocalModemRule},
    {.Name = "--transcript", .Flag = &Options::Transcript, .For = In(Mode::Run) | PhonebookCheck,
     .Elsewhere = " is for run mode only"},
    // Its form is the mode's, which may come later on the line: read once
    // all is read.
    {.Name = "--at",
     .Read =
         [](const std::string& V, Options& O) {
             O.AtText = V;
             return true;
         },
     .Wants = " wants a time: HH:MM:SS for run, HHMM for check",
     .For = In(Mode::Run) | In(Mode::Check) | PhonebookCheck,
     .Elsewhere = " is for run and check modes only: the real-time modes keep the real clock"},
    {.Name = "--speed",
     .Read = [](const std::string& V, Options& O) { return ToFactor(V, O.Speed); },
     .Wants = " wants a factor above 0, up to 1000",
     .For = AnyMode & ~In(Mode::Run),
     .Elsewhere = " is for the real-time modes: a dry run has no clock to speed up"},
    // The far side, in every mode.
    {.Name = "--seed",
     .Read =
         [](const std::string& V, Options& O) {
             long N = 0;
             if (!ToInt(V, 0, 4294967295L, N)) return false;
             O.Seed = static_cast<uint32_t>(N);
             return true;
         },
     .Wants = " wants a number"},
    {.Name = "--node-busy",
     .Read = [](const std::string& V, Options& O) { return ToCount(V, O.NodeBusy); },
     .Wants = AnAttemptCount},
    {.Name = "--node-down",
     .Read = [](const std::string& V, Options& O) { return ToCount(V, O.NodeDown); },
     .Wants = AnAttemptCount},
    {.Name = "--outdial-busy",
     .Read = [](const std::string& V, Options& O) { return ToCount(V, O.OutdialBusy); },
     .Wants = AnAttemptCount},
    {.Name = "--outdial-fail",
     .Read = [](const std::string& V, Options& O) { return ToCount(V, O.OutdialFail); },
     .Wants = AnAttemptCount},
    {.Name = "--drop-carrier",
     .Read = [](const std::string& V, Options& O) { return ToSeconds(V, O.DropCarrier); },
     .Wants = " wants seconds"},
    {.Name = "--burst",
     .Read = [](const std::string& V, Options& O) { return ToInt(V, 1, 1048576, O.Burst); },
     .Wants = " wants bytes, 1 to 1048576"},
    {.Name = "--talk",
     .Read =
         [](const std::string& V, Options& O) {
             Options::Talk T;
             if (!ToTalk(V, T)) return false;
             O.Talks.push_back(T);
             return true;
         },
     .Wants = " wants EVENT[#N]:SECONDS:BYTES, EVENT a name of the log (board.answered ...)"},
    {.Name = "--random",
     .Read =
         [](const std::string& V, Options& O) {
             long N = 0;
             if (!ToInt(V, 0, 100, N)) return false;
             O.RandomPercent = static_cast<int>(N);
             return true;
         },
     .Wants = " wants a percentage, 0 to 100"},
    {.Name = "--noise", .Flag = &Options::Noise},
    {.Name = "--byte-at-a-time", .Flag = &Options::ByteAtATime},
    {.Name = "--split", .Flag = &Options::Split},
};
// Counts the nameless row too, so that a row's place in Table is also its place in GivenAt.
constexpr size_t OptionCount = sizeof Table / sizeof Table[0];

// Gives a pointer into Table itself, from which callers get the row's index by subtraction, or
// null for an unknown name. Rows without a name are passed over.
const Option* Find(const std::string& Name) {
    for (const Option& Each : Table)
        if (Each.Name && Name == Each.Name) return &Each;
    return nullptr;
}

// Name must be in the table: Find's null would make the subtraction meaningless.
size_t IndexOf(const char* Name) { return static_cast<size_t>(Find(Name) - Table); }

// Words are compared whole, so "check" and "check-phonebook" cannot be mixed up, whatever their
// order here.
constexpr struct {
    const char* Word;
    Mode What;
} ModeWords[] = {
    {"pty", Mode::Pty},
    {"rfc2217", Mode::Rfc2217},
    {"modem", Mode::Modem},
    {"nullmodem", Mode::NullModem},
    {"run", Mode::Run},
    {"check-phonebook", Mode::CheckPhonebook},
    {"check", Mode::Check},
    {"check-network", Mode::CheckNetwork},
    {"passwd", Mode::Passwd},
    {"records", Mode::Records},
};

// Kept by hand for the messages: a word added to ModeWords has to be added here too.
constexpr const char* ModeNames =
    "pty, rfc2217, modem, nullmodem, run, check, check-phonebook, check-network, passwd or records";

// The first misuse of an option given, in the table's order.
std::string Misused(const Options& O, const std::array<size_t, OptionCount>& GivenAt) {
    // The same value Parse fills GivenAt with. It is larger than any real position, so an option
    // that was not given cannot win the comparison for the earliest one below.
    constexpr size_t Absent = SIZE_MAX;
    for (size_t I = 0; I < OptionCount; ++I) {
        const Option& Each = Table[I];
        if (Each.Name && GivenAt[I] == Absent) continue;
        // Needs is asked before the mode is checked, so an option that fails both is reported for
        // what it lacks.
        if (Each.Needs)
            if (std::string Why = Each.Needs(O); !Why.empty()) return Why;
        // A nameless row is done once its Needs has passed. For a named one, the bit of the chosen
        // mode decides.
        if (!Each.Name || (Each.For & In(O.What))) continue;
        // Finds the earliest given option that shares the rule. For "modem --local-silent 1
        // --local-busy 2" the table reaches --local-busy first, at position 4, but --local-silent
        // at position 2 is the one named.
        size_t Named = I;
        for (size_t J = 0; J < OptionCount; ++J)
            if (Each.Rule != 0 && Table[J].Rule == Each.Rule && GivenAt[J] < GivenAt[Named]) Named = J;
        // The name may come from another row than the text, which works because rows with the same
        // Rule have the same Elsewhere.
        return std::string(Table[Named].Name) + Each.Elsewhere;
    }
    return {};
}

// How --listen and --port have given the place to listen so far.
struct Where {
    bool PortByListen = false, PortByOption = false;  // the port given by --listen ADDR:PORT, by --port
    bool Named = false, Plain = false;  // --listen MODE=ADDR:PORT given, --listen ADDR[:PORT] given
};

// The value of --listen (IsListen) or --port: "" when taken, else why not.
std::string TakePlace(bool IsListen, const std::string& Value, const std::string& Wants, Options& O, Where& W) {
    if (IsListen && Value.find('=') != std::string::npos) {
        Options::Listener L;
        if (!ToNamedListen(Value, L))
            return "--listen wants MODE=ADDR[:PORT], MODE modem, rfc2217 or nullmodem, ADDR a numeric address "
                   "([V6]:PORT for IPv6)";
        O.Listeners.push_back(L);
        W.Named = true;
        return "";
    }
    if (IsListen) {
        int ListenPort = -1;
        if (!ToListen(Value, O.ListenHost, ListenPort)) return Wants;
        W.Plain = true;
        if (ListenPort >= 0) {
            if (W.PortByOption) return "--listen gives the port already: --port is one too many";
            O.Port = ListenPort;
            W.PortByListen = true;
        }
        return "";
    }
    if (W.PortByListen) return "--listen gives the port already: --port is one too many";
    long N = 0;
    if (!ToInt(Value, 0, 65535, N)) return Wants;
    O.Port = static_cast<int>(N);
    W.PortByOption = true;
    return "";
}

// The mode and its arguments, once every option is read.
Parsed Settle(Options O, bool HaveMode, const Where& Place, std::vector<std::string> Positional,
              std::array<size_t, OptionCount> GivenAt, size_t ArgCount) {
    if (Place.Named) {
        // The listeners say their own modes: pty lines may join them, no
        // other mode word may.
        if (HaveMode && O.What != Mode::Pty)
            return Fail(std::string("--listen MODE=ADDR:PORT names its own mode: give no mode word but pty (not ") +
                        NameOf(O.What) + ")");
        if (Place.Plain || Place.PortByOption)
            return Fail(std::string(Place.Plain ? "--listen ADDR[:PORT]" : "--port") +
                        " goes with a mode word; beside --listen MODE=ADDR:PORT give each listener so");
        if (!HaveMode) O.What = Mode::Serve;
        HaveMode = true;
    }
    if (!HaveMode) return Fail(std::string("no mode given (") + ModeNames + ")");
    if (O.What == Mode::CheckNetwork || O.What == Mode::Passwd || O.What == Mode::Records) {
        const char* Name = O.What == Mode::Passwd ? "passwd" : O.What == Mode::Records ? "records" : "check-network";
        if (ArgCount != 2 || Positional.size() != 1)
            return Fail(std::string(Name) + (O.What == Mode::Passwd ? " wants one user name and nothing else"
                                                                     : " wants one file and nothing else"));
        (O.What == Mode::Passwd ? O.User : O.What == Mode::Records ? O.RecordsPath : O.NetworkPath) = Positional[0];
        return {O, {}};
    }
    // pty lines beside named listeners: --listen is theirs, not pty's.
    if (Place.Named) GivenAt[IndexOf("--listen")] = SIZE_MAX;
    if (std::string Why = Misused(O, GivenAt); !Why.empty()) return Fail(Why);
    const bool AtGiven = GivenAt[IndexOf("--at")] != SIZE_MAX;
    if (AtGiven && O.What == Mode::Run && !ToTimeOfDay(O.AtText, O.At))
        return Fail("--at wants a time of day, HH:MM:SS");
    if (AtGiven && O.What == Mode::Check && !IsStartTime(O.AtText))
        return Fail("--at wants a start time as Ringmate takes it, HHMM");
    if (O.What == Mode::CheckPhonebook) {
        if (!O.PhonebookPath.empty()) return Fail("check-phonebook takes the file itself, not --phonebook");
        if (Positional.size() != 1) return Fail("check-phonebook wants one file");
        O.PhonebookPath = Positional[0];
        return {O, {}};
    }
    if (O.What == Mode::Check) {
        if (Positional.empty()) return Fail("check wants a script");
        // The old form, one script and its start time, stands; with more
        // scripts the start time is --at's.
        if (!AtGiven && Positional.size() == 2 && IsStartTime(Positional[1])) {
            O.StartTime = Positional[1];
            Positional.pop_back();
        }
        for (size_t I = 1; I < Positional.size(); ++I)
            if (IsStartTime(Positional[I]))
                return Fail("check: " + Positional[I] + " looks like a start time: give it as --at " + Positional[I] +
                            " with more than one script");
        if (AtGiven) {
            if (!O.StartTime.empty()) return Fail("--at gives the start time already");
            O.StartTime = O.AtText;
        }
        O.Scripts = Positional;
        O.Script = Positional[0];
    } else if (O.What == Mode::Run) {
        if (Positional.empty()) return Fail("run wants a script");
        if (Positional.size() > 2) return Fail("too many arguments: " + Positional[2]);
        O.Script = Positional[0];
        if (Positional.size() == 2) O.StartTime = Positional[1];
    } else if (!Positional.empty()) {
        return Fail("too many arguments: " + Positional[0]);
    }
    return {O, {}};
}

}  // namespace

Parsed Parse(const std::vector<std::string>& Args) {
    Options O;
    bool HaveMode = false;
    // Where on the command line each option of the table first came.
    std::array<size_t, OptionCount> GivenAt;
    GivenAt.fill(SIZE_MAX);
    const size_t Listen = IndexOf("--listen");
    Where Place;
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
            HasValue = true;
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
        if (const Option* Given = Find(Arg)) {
            const size_t Index = static_cast<size_t>(Given - Table);
            const std::string Wants = Arg + (Given->Wants ? Given->Wants : "");
            if (Given->Flag) {
                if (HasValue) return Fail(Arg + " takes no value");
                O.*Given->Flag = true;
            } else if (Given->Read) {
                if (!TakeValue() || !Given->Read(Value, O)) return Fail(Wants);
            } else {
                if (!TakeValue()) return Fail(Wants);
                if (std::string Why = TakePlace(Index == Listen, Value, Wants, O, Place); !Why.empty()) return Fail(Why);
            }
            GivenAt[Index] = std::min(GivenAt[Index], I);
        } else if (Arg.size() > 1 && Arg[0] == '-') {
            return Fail("unknown option " + Arg);
        } else if (!HaveMode) {
            const auto* Word = std::find_if(std::begin(ModeWords), std::end(ModeWords),
                                            [&](const auto& W) { return Arg == W.Word; });
            if (Word == std::end(ModeWords)) return Fail("unknown mode " + Arg + " (" + ModeNames + ")");
            O.What = Word->What;
            HaveMode = true;
        } else {
            Positional.push_back(Arg);
        }
    }
    return Settle(O, HaveMode, Place, Positional, GivenAt, Args.size());
}

const char* NameOf(Mode M) {
    switch (M) {
    case Mode::Modem: return "modem";
    case Mode::Rfc2217: return "rfc2217";
    case Mode::NullModem: return "nullmodem";
    case Mode::Pty: return "pty";
    default: return "?";
    }
}

std::vector<Options::Listener> ListenersOf(const Options& O) {
    if (!O.Listeners.empty()) return O.Listeners;
    if (O.What == Mode::Rfc2217 || O.What == Mode::Modem || O.What == Mode::NullModem)
        return {{O.What, O.ListenHost, O.Port}};
    return {};
}

}  // namespace Pcpsim

