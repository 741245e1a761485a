#include "sim/pcpsim/exchange/board_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "sim/pcpsim/resources.h"

namespace Pcpsim {

namespace {

// How much the line may take at once after a quiet spell.
constexpr Sim::Time PaceSlack = 20 * Sim::Millisecond;
// The finest step of the pace: the board is read when this much of the
// line's time is due, not at each byte's (4.2 ms at 2400 bps), so a call
// costs a read and a write a tick rather than one a byte.
constexpr Sim::Time PaceTick = 20 * Sim::Millisecond;
constexpr size_t ReadLimit = 4096;
// What a hang-up reads away of the board's last bytes at most, and for how long.
constexpr size_t DrainLimit = 64 * 1024;
constexpr Sim::Time DrainTime = 50 * Sim::Millisecond;

std::string Hex(const std::string& Bytes) {
    std::string Out;
    char Two[4];
    for (unsigned char C : Bytes) {
        std::snprintf(Two, sizeof Two, "%02x", C);
        Out += Two;
    }
    return Out;
}

std::string Named(const PhonebookEntry& E) {
    const bool V6 = E.Host.find(':') != std::string::npos;
    return (V6 ? "[" + E.Host + "]" : E.Host) + ":" + std::to_string(E.Port);
}

}  // namespace

bool SystemResolver(const std::string& Host, uint16_t Port, std::vector<BoardAddress>& Out) {
    addrinfo Hints{};
    Hints.ai_family = AF_UNSPEC;
    Hints.ai_socktype = SOCK_STREAM;
    Hints.ai_flags = AI_NUMERICSERV;
    addrinfo* Found = nullptr;
    if (getaddrinfo(Host.c_str(), std::to_string(Port).c_str(), &Hints, &Found) != 0 || !Found) return false;
    for (addrinfo* A = Found; A; A = A->ai_next) {
        if (A->ai_addrlen > sizeof(sockaddr_storage)) continue;
        BoardAddress B;
        std::memcpy(&B.Address, A->ai_addr, A->ai_addrlen);
        B.Length = A->ai_addrlen;
        Out.push_back(B);
    }
    freeaddrinfo(Found);
    return !Out.empty();
}

// One lookup, shared by the call that asked and the thread that runs it, so
// either may go first; the thread wakes the call's poll through the pipe.
// The read end is the loop's: the loop closes it (see Drop) before it lets
// go of the lookup, so the thread, should it let go last, never closes a
// descriptor the loop still watches, or one whose number the loop has
// given to a new connection meanwhile.
struct HostLookup {
    int Pipe[2] = {-1, -1};
    std::atomic<bool> Done{false};
    bool Found = false;
    std::vector<BoardAddress> Addresses;  // the thread's until Done
    ~HostLookup() {
        for (int Fd : Pipe)
            if (Fd >= 0) close(Fd);
    }
};

namespace {

// The loop lets go of a lookup: its read end first.
void Drop(std::shared_ptr<HostLookup>& L) {
    if (!L) return;
    if (L->Pipe[0] >= 0) close(L->Pipe[0]);
    L->Pipe[0] = -1;
    L.reset();
}

}  // namespace

namespace {

// Lookups under way at once, in all calls: a resolver that never answers
// keeps a thread each, so past this a dial fails at once instead.
constexpr int LookupLimit = 8;
std::atomic<int> LookupsRunning{0};
const std::string Busy = "too many lookups under way";

// An address needs no lookup.
bool Numeric(const std::string& Host, uint16_t Port, std::vector<BoardAddress>& Out) {
    BoardAddress B;
    auto* V4 = reinterpret_cast<sockaddr_in*>(&B.Address);
    auto* V6 = reinterpret_cast<sockaddr_in6*>(&B.Address);
    if (inet_pton(AF_INET, Host.c_str(), &V4->sin_addr) == 1) {
        V4->sin_family = AF_INET;
        V4->sin_port = htons(Port);
        B.Length = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, Host.c_str(), &V6->sin6_addr) == 1) {
        V6->sin6_family = AF_INET6;
        V6->sin6_port = htons(Port);
        B.Length = sizeof(sockaddr_in6);
    } else {
        return false;
    }
    Out.push_back(B);
    return true;
}

}  // namespace

BoardLink::BoardLink(const Phonebook& Book, bool LogBytes, Resolver Resolve)
    : Book_(Book), LogBytes_(LogBytes), Resolve_(std::move(Resolve)) {}

BoardLink::~BoardLink() { HangUp(); }

bool BoardLink::Serves(std::string_view City) const { return Book_.Serves(City); }

bool BoardLink::Maps(std::string_view City, std::string_view Number) const {
    return Book_.Find(City, Number) != nullptr;
}

// Logged every time: a number mistyped in the script is the likeliest
// reason, and the log is where the user looks for it.
void BoardLink::Unlisted(std::string_view City, std::string_view Number, std::string_view Answer) {
    Log("board.unlisted " + std::string(Number) + " in " + std::string(City) + ": no phonebook entry; " +
        std::string(Answer));
}

void BoardLink::Dial(Sim::Wire& W, std::string_view City, std::string_view Number, Sim::ExchangeCall& Back) {
    Close();
    ClosedByBoard_ = false;
    Entry_ = Book_.Find(City, Number);
    Back_ = &Back;
    Telnet_ = TelnetClient();
    Addresses_.clear();
    Next_ = 0;
    FirstError_ = 0;
    if (!Entry_) return Back.Unreached(W);
    Log("board.dial " + Named(*Entry_) + " (line " + std::to_string(Entry_->Line) + ")");
    if (Numeric(Entry_->Host, Entry_->Port, Addresses_)) return Resolved(W);
    const std::string Why = StartLookup();
    if (Why.empty()) {
        State_ = Mode::Resolving;
        return;
    }
    if (Why == Busy) Log("board.unresolved " + Entry_->Host + " (" + Why + ")");
    else Resources::TurnedAway("board.unresolved " + Entry_->Host + " (" + Why + ")");
    Back_ = nullptr;
    Back.Unreached(W);
}

// "" once the lookup is under way; else why not: too many under way
// already, or no descriptor or thread for it (the dial fails as for a
// number nobody answers, and the call goes on).
std::string BoardLink::StartLookup() {
    if (++LookupsRunning > LookupLimit) {
        --LookupsRunning;
        return Busy;
    }
    auto L = std::make_shared<HostLookup>();
    // A socket pair rather than a pipe: the thread's word to a call that has
    // gone (its end closed) is a failed send, never a SIGPIPE.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, L->Pipe) != 0) {
        --LookupsRunning;
        return std::string("no descriptors for the lookup: ") + std::strerror(errno);
    }
    try {
        std::thread([L, Resolve = Resolve_, Host = Entry_->Host, Port = Entry_->Port] {
            L->Found = Resolve(Host, Port, L->Addresses);
            L->Done = true;
            --LookupsRunning;
            const char Byte = 1;
            [[maybe_unused]] const ssize_t N = send(L->Pipe[1], &Byte, 1, MSG_NOSIGNAL);
        }).detach();
    } catch (const std::system_error& E) {
        --LookupsRunning;
        return std::string("no thread for the lookup: ") + std::strerror(E.code().value());
    }
    Lookup_ = std::move(L);
    return "";
}

// The lookup's answer (or an address that needed none) in Addresses_.
void BoardLink::Resolved(Sim::Wire& W) {
    Sim::ExchangeCall* Back = Back_;
    if (Addresses_.empty()) {
        State_ = Mode::Idle;
        Log("board.unresolved " + Entry_->Host);
        Back_ = nullptr;
        if (Back) Back->Unreached(W);
        return;
    }
    State_ = Mode::Connecting;
    if (Back) Back->Ringing(W);
    if (!ConnectNext(W)) Failed(W, FirstError_);
}

bool BoardLink::ConnectNext(Sim::Wire& W) {
    while (Next_ < Addresses_.size()) {
        const BoardAddress& A = Addresses_[Next_++];
        if (Fd_ >= 0) close(Fd_);
        Fd_ = socket(A.Address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (Fd_ < 0) {
            if (!FirstError_) FirstError_ = errno;
            continue;
        }
        if (connect(Fd_, reinterpret_cast<const sockaddr*>(&A.Address), A.Length) == 0) {
            Connected(W);
            return true;
        }
        if (errno == EINPROGRESS || errno == EINTR) return true;
        if (!FirstError_ || errno == ECONNREFUSED) FirstError_ = errno;
        close(Fd_);
        Fd_ = -1;
    }
    return false;
}

void BoardLink::Connected(Sim::Wire& W) {
    State_ = Mode::Up;
    Behind_ = Ended_ = false;
    Inbox_.clear();
    NextFree_ = Now();
    Log("board.connected");
    if (Entry_->Protocol == BoardProtocol::Telnet) Out_.Put(Fd_, Telnet_.Opening());
    if (Back_) Back_->Answered(W);
}

// Refused is a busy line; anything else came to nothing.
void BoardLink::Failed(Sim::Wire& W, int Error) {
    const std::string Said = std::string(Error == ECONNREFUSED ? "board.refused" : "board.failed ") +
                             (Error == ECONNREFUSED ? "" : std::strerror(Error));
    // No descriptor for the board's connection: counted with the callers
    // turned away at the limit.
    if (Error == EMFILE || Error == ENFILE) Resources::TurnedAway(Said);
    else Log(Said);
    Sim::ExchangeCall* Back = Back_;
    Close();
    if (!Back) return;
    if (Error == ECONNREFUSED) Back->Refused(W);
    else Back->Unreached(W);
}

void BoardLink::Send(Sim::Wire&, uint8_t Byte) {
    if (State_ != Mode::Up) return;
    std::string Bytes;
    if (Entry_->Protocol == BoardProtocol::Telnet) Telnet_.ToBoard(Byte, Bytes);
    else Bytes = static_cast<char>(Byte);
    if (LogBytes_) Log("board.out " + Hex(Bytes));
    // The program's bytes of one pass go in one write (see Flush).
    Out_.Add(Bytes);
}

void BoardLink::Flush() {
    if (State_ == Mode::Up && Out_.Waiting()) Out_.Flush(Fd_);
}

void BoardLink::HangUp() {
    if (State_ != Mode::Idle) Log("board.hangup");
    Back_ = nullptr;
    Close();
}

// The program's bytes still due go first, and what the board still had for
// us is read away, so the close is an orderly one the board sees as such.
// Only so much of it, though, and only so long: a board that never stops
// sending would otherwise hold the hang-up, and every call and signal
// behind it, for as long as it likes. Past that the close resets.
void BoardLink::Close() {
    if (Fd_ >= 0) {
        if (State_ == Mode::Up) {
            Out_.Flush(Fd_);
            shutdown(Fd_, SHUT_WR);
            const Sim::Time Until = Now() + DrainTime;
            char Drain[4096];
            for (size_t Drained = 0; Drained < DrainLimit && Now() < Until;) {
                const ssize_t N = read(Fd_, Drain, sizeof Drain);
                if (N <= 0) break;
                Drained += static_cast<size_t>(N);
            }
        }
        close(Fd_);
    }
    Fd_ = -1;
    Out_.Clear();
    Inbox_.clear();
    Behind_ = Ended_ = false;
    // A lookup under way is left to end alone; its answer goes nowhere.
    Drop(Lookup_);
    State_ = Mode::Idle;
}

// The bytes one pace step takes: as many as PaceTick's time on the line.
size_t BoardLink::Step() const {
    // No more than a read's worth, which is all the allowance ever comes to.
    if (ByteMicros_ <= 0) return 1;
    return std::clamp<size_t>(static_cast<size_t>(PaceTick / ByteMicros_), 1, ReadLimit);
}

size_t BoardLink::Allowance() const {
    if (ByteMicros_ <= 0) return ReadLimit;
    const Sim::Time Ahead = Now() + PaceSlack - NextFree_;
    if (Ahead <= 0) return 0;
    return std::min<size_t>(ReadLimit, static_cast<size_t>(Ahead / ByteMicros_));
}

pollfd BoardLink::Poll(size_t Room) const {
    pollfd P{-1, 0, 0};
    if (State_ == Mode::Resolving) return {Lookup_->Pipe[0], POLLIN, 0};
    if (Fd_ < 0) return P;
    if (State_ == Mode::Connecting) {
        P.fd = Fd_;
        P.events = POLLOUT;
    } else if (State_ == Mode::Up) {
        // Each read may add as much again as replies to the board's requests.
        const bool Read = Inbox_.empty() && !Ended_ && Allowance() >= Step() && Room > 0 && Out_.Size() < CallHold;
        P.events = static_cast<short>((Read ? POLLIN : 0) | (Out_.Waiting() ? POLLOUT : 0));
        // Nothing asked, nothing to hear: a closed connection's hang-up would
        // wake the poll each pass until there is room to read its last bytes.
        if (P.events != 0) P.fd = Fd_;
    }
    return P;
}

int BoardLink::MillisecondsToPace(size_t Room) const {
    if (State_ != Mode::Up) return -1;
    // Bytes in hand (or more, or the end, behind them) go at once when the
    // pace and the program's side let them.
    const bool InHand = Behind_ || Ended_ || !Inbox_.empty();
    if (Allowance() >= Step()) return InHand && Deliverable(Room) > 0 ? 0 : -1;
    if (ByteMicros_ <= 0) return -1;
    const Sim::Time Left = NextFree_ + static_cast<Sim::Time>(Step()) * ByteMicros_ - PaceSlack - Now();
    return std::max<int>(1, static_cast<int>((Left + Sim::Millisecond - 1) / Sim::Millisecond));
}

void BoardLink::SetLineSpeed(long BitsPerSecond) {
    // Ten bits a byte: start, eight data bits, stop.
    ByteMicros_ = BitsPerSecond > 0 ? std::max<long>(1, 10L * Sim::Second / BitsPerSecond) : 0;
}

void BoardLink::Ready(Sim::Wire& W, short Events, size_t Room) {
    if (State_ == Mode::Resolving) {
        if (!Lookup_->Done) return;
        if (Lookup_->Found) Addresses_ = std::move(Lookup_->Addresses);
        Drop(Lookup_);
        return Resolved(W);
    }
    if (Fd_ < 0 || Events == 0) return;
    if (State_ == Mode::Connecting) {
        int Error = 0;
        socklen_t Length = sizeof Error;
        if (getsockopt(Fd_, SOL_SOCKET, SO_ERROR, &Error, &Length) != 0) Error = errno;
        if (Error == 0 && !(Events & (POLLERR | POLLHUP))) return Connected(W);
        if (Error == 0) Error = ECONNREFUSED;
        if (!FirstError_ || Error == ECONNREFUSED) FirstError_ = Error;
        if (!ConnectNext(W)) Failed(W, FirstError_);
        return;
    }
    if (State_ != Mode::Up) return;
    if (Events & POLLOUT) Out_.Flush(Fd_);
    if (!(Events & (POLLIN | POLLHUP | POLLERR))) return;
    const size_t Want = Deliverable(Room);
    if (Want > 0) return Take(W, Want);
    // A connection that failed or closed both ways takes nothing more; what
    // it sent is read, and its end seen, once there is room for it.
    if (Events & (POLLHUP | POLLERR)) Out_.Clear();
}

size_t BoardLink::Deliverable(size_t Room) const {
    return std::min({Room, Allowance(), Out_.Size() < CallHold ? ReadLimit : size_t{0}});
}

bool BoardLink::Paced(Sim::Wire& W, size_t Room) {
    if (State_ != Mode::Up || !(Behind_ || Ended_ || !Inbox_.empty()) || Allowance() < Step()) return false;
    const size_t Want = Deliverable(Room);
    if (Want == 0) return false;
    Take(W, Want);
    return true;
}

// What the board sent is read as it comes, as much as the inbox holds, and
// given to the program Room bytes at a time: a paced call reads once for
// many steps of the pace.
void BoardLink::Take(Sim::Wire& W, size_t Room) {
    if (Inbox_.size() < Room && !Ended_) {
        char Buffer[ReadLimit];
        const size_t Asked = ReadLimit - Inbox_.size();
        const ssize_t N = read(Fd_, Buffer, Asked);
        // A read that took all it asked for may have left more behind: a
        // later step reads it at its time, without a poll between.
        Behind_ = N > 0 && static_cast<size_t>(N) == Asked;
        if (N > 0) Inbox_.append(Buffer, static_cast<size_t>(N));
        else if (N == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) Ended_ = true;
    }
    // The board's end comes after the last of its bytes.
    if (Ended_ && Inbox_.empty()) {
        Log("board.eof");
        ClosedByBoard_ = true;
        Sim::ExchangeCall* Back = Back_;
        Back_ = nullptr;
        close(Fd_);
        Fd_ = -1;
        Out_.Clear();
        Ended_ = false;
        State_ = Mode::Idle;
        if (Back) Back->Closed(W);
        return;
    }
    const size_t N = std::min(Room, Inbox_.size());
    if (N == 0) return;
    std::string In = Inbox_.substr(0, N);
    Inbox_.erase(0, N);
    if (ByteMicros_ > 0)
        NextFree_ = std::max(NextFree_, Now() - PaceSlack) + static_cast<Sim::Time>(N) * ByteMicros_;
    std::string Data;
    if (Entry_->Protocol == BoardProtocol::Telnet) {
        std::string Reply;
        Telnet_.FromBoard(In, Data, Reply);
        if (!Reply.empty()) Out_.Put(Fd_, Reply);
    } else {
        Data = std::move(In);
    }
    if (LogBytes_) Log("board.in " + Hex(Data));
    if (!Data.empty() && Back_) Back_->Received(W, Data);
}

}  // namespace Pcpsim
