#include "sim/pcpsim/virtual_time/setup_check.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/lines.h"
#include "sim/node.h"
#include "sim/pcpsim/exchange/passwords.h"

namespace Pcpsim {

namespace {

constexpr uint32_t ConnectLine = 5, NumberLine = 6;
// As the header keeps them: the connect command's 80 bytes, the number's 12.
constexpr size_t ConnectBytes = 80, NumberBytes = 12;
constexpr const char* NotOperating = "the connect command gets NOT OPERATING";
constexpr const char* Refused =
    "the login is refused, and after the third refusal the network clears the call (CARRIER LOST, exit 1, where "
    "the line carries a carrier)";

// The six header lines as Ringmate reads them: each ends at CR, an LF after
// it is no part of the next, a Ctrl-Z ends the file. Fewer than six: a file
// whose header fails anyway (its own findings say why).
std::vector<std::string> HeaderLines(std::string_view Script) {
    std::vector<std::string> Lines(1);
    for (size_t I = 0; I < Script.size() && Lines.size() <= 6; ++I) {
        const char C = Script[I];
        if (C == '\x1a') break;
        if (C == '\r') {
            Lines.emplace_back();
            if (I + 1 < Script.size() && Script[I + 1] == '\n') ++I;
        } else {
            Lines.back() += C;
        }
    }
    if (Lines.size() > 6) Lines.resize(6);
    return Lines;
}

// "0230" as the clock shows it.
std::string Shown(std::string_view StartTime) {
    const std::string T(StartTime);
    return T.size() >= 3 ? T.substr(0, T.size() - 2) + ":" + T.substr(T.size() - 2) : T;
}

void ConnectFindings(const std::string& Command, const SetUp& S, std::vector<Findings::Finding>& Out) {
    const std::string City = Sim::CityOf(Sim::AddressOf(Command));
    const auto Say = [&Out](std::string Text) { Out.push_back({ConnectLine, std::move(Text)}); };
    const std::string When = " do not cover the start time " + Shown(S.StartTime) + ": ";
    if (const NetworkFile* N = S.Network) {
        if (!N->Accounts.empty()) {
            const Sim::Login L = Sim::LoginOf(Command);
            const AccountEntry* A = N->Account(L.User);
            if (!A) Say("the user " + L.User + " is no account of the network: " + Refused);
            // Said no more than that: whatever else the check prints, the
            // password stays out of it.
            else if (!VerifyPassword(L.Password, A->Hash)) Say("the password does not match account " + A->User + "'s: " + Refused);
            else if (S.At && !A->Open.Open(*S.At)) Say("account " + A->User + "'s hours" + When + NotOperating);
        }
        const CityEntry* C = N->City(City);
        if (!C) Say("the network has no city " + City + ": " + NotOperating);
        else if (C->Down) Say("city " + C->Code + " is down: " + NotOperating);
        else if (S.At && !C->Open.Open(*S.At)) Say("city " + C->Code + "'s hours" + When + NotOperating);
    } else if (S.Book && !S.Book->Serves(City)) {
        Say("no phonebook entry serves city " + City + ": " + NotOperating);
    }
}

void NumberFindings(const std::string& Command, const std::string& Number, const SetUp& S,
                    std::vector<Findings::Finding>& Out) {
    if (!S.Book) return;
    const std::string City = Sim::CityOf(Sim::AddressOf(Command));
    const PhonebookEntry* E = nullptr;
    if (S.Network) {
        const int Index = S.Network->Board(City, Number);
        if (Index >= 0) E = &S.Network->Book.Entries[static_cast<size_t>(Index)];
    } else {
        E = S.Book->Find(City, Number);
    }
    if (!E) {
        if (S.Unlisted == Sim::UnlistedNumber::Builtin) return;
        Out.push_back({NumberLine, "no board answers " + Number + " in " + City + ": " +
                                       (S.Unlisted == Sim::UnlistedNumber::Busy
                                            ? "each dial gets BUSY, and the run ends when the dial loop's 100 dials "
                                              "are spent (exit 1)"
                                            : "each dial gets FAILED CALL, and the run cycles between city and "
                                              "outdial without end")});
        return;
    }
    if (!S.Probe) return;
    if (const std::string Why = S.Probe(E->Host, E->Port); !Why.empty())
        Out.push_back({NumberLine, "the board for " + Number + " in " + City + ", " + E->Host + ":" +
                                       std::to_string(E->Port) + ", does not answer: " + Why});
}

}  // namespace

std::vector<Findings::Finding> CheckSetUp(std::string_view Script, const SetUp& S) {
    std::vector<Findings::Finding> Out;
    const std::vector<std::string> Lines = HeaderLines(Script);
    if (Lines.size() < 6 || (!S.Book && !S.Network)) return Out;
    const std::string Command(Sim::Trimmed(std::string_view(Lines[4]).substr(0, ConnectBytes)));
    // What is no connect command the node answers with its error; the
    // script's own findings are the place for that.
    if (Command.empty() || (Command[0] != 'C' && Command[0] != 'c')) return Out;
    ConnectFindings(Command, S, Out);
    NumberFindings(Command, Lines[5].substr(0, NumberBytes), S, Out);
    return Out;
}

std::optional<WeekTime> NextStart(std::string_view StartTime, WeekTime Now) {
    if (StartTime.empty() || StartTime.size() > 4) return std::nullopt;
    int Value = 0;
    for (char C : StartTime) {
        if (C < '0' || C > '9') return std::nullopt;
        Value = Value * 10 + (C - '0');
    }
    const int Minute = Value / 100 * 60 + Value % 100;
    if (Value % 100 > 59 || Minute > 1439) return std::nullopt;
    // Today, unless the minute has passed: then tomorrow, as the wait does.
    WeekTime At{Now.Weekday, Minute};
    if (Minute < Now.Minute) At.Weekday = (Now.Weekday + 1) % 7;
    return At;
}

std::string TryConnect(const std::string& Host, uint16_t Port, int Millis) {
    addrinfo Hints{};
    Hints.ai_socktype = SOCK_STREAM;
    Hints.ai_flags = AI_NUMERICSERV;
    addrinfo* Found = nullptr;
    if (const int Err = getaddrinfo(Host.c_str(), std::to_string(Port).c_str(), &Hints, &Found); Err != 0 || !Found)
        return std::string("its name leads nowhere (") + gai_strerror(Err) + ")";
    const int Fd = socket(Found->ai_family, Found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, Found->ai_protocol);
    std::string Why;
    if (Fd < 0) {
        Why = std::strerror(errno);
    } else if (connect(Fd, Found->ai_addr, Found->ai_addrlen) != 0 && errno != EINPROGRESS) {
        Why = std::strerror(errno);
    } else {
        pollfd P{Fd, POLLOUT, 0};
        int Ready = 0;
        do Ready = poll(&P, 1, Millis);
        while (Ready < 0 && errno == EINTR);
        int Error = 0;
        socklen_t Size = sizeof Error;
        if (Ready == 0) Why = "no answer within " + std::to_string(Millis / 1000) + " s";
        else if (Ready < 0 || getsockopt(Fd, SOL_SOCKET, SO_ERROR, &Error, &Size) != 0) Why = std::strerror(errno);
        else if (Error != 0) Why = std::strerror(Error);
    }
    if (Fd >= 0) close(Fd);
    freeaddrinfo(Found);
    return Why;
}

}  // namespace Pcpsim
