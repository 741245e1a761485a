/*
 * Carries one call at a time to a real board over a non-blocking TCP socket, and reports its
 * progress to the caller through ExchangeCall. Dial looks the number up, resolves the host and
 * starts connecting; after that the owner's poll loop drives everything, taking the descriptor and
 * events from Poll, the timeout from MillisecondsToPace, and handing the result to Ready. Bytes
 * from the board are read no faster than the set line speed allows, tracked in NextFree_, and pass
 * through the Telnet client when the phonebook entry asks for it.
 */
#include "sim/pcpsim/board_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Pcpsim {

namespace {

// How much the line may take at once after a quiet spell.
constexpr Sim::Time PaceSlack = 20 * Sim::Millisecond;
constexpr size_t ReadLimit = 4096;

std::string Hex(const std::string& Bytes) {
    std::string Out;
    char Two[4];
    // Unsigned, because a negative char would widen to an int and print as ffffffff instead of ff.
    for (unsigned char C : Bytes) {
        std::snprintf(Two, sizeof Two, "%02x", C);
        Out += Two;
    }
    return Out;
}

// An IPv6 address is bracketed to keep its colons apart from the port's: host ::1 with port 23
// gives [::1]:23.
std::string Named(const PhonebookEntry& E) {
    const bool V6 = E.Host.find(':') != std::string::npos;
    return (V6 ? "[" + E.Host + "]" : E.Host) + ":" + std::to_string(E.Port);
}

}  // namespace

// Appends the results to Out in the resolver's order, which is the order ConnectNext tries them
// in. The addresses are copied, so the list can be freed before returning.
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
    // An earlier call is closed before its entry, Telnet state and addresses are overwritten.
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
    if (!Resolve_(Entry_->Host, Entry_->Port, Addresses_)) {
        Log("board.unresolved " + Entry_->Host);
        Back_ = nullptr;
        return Back.Unreached(W);
    }
    State_ = Mode::Connecting;
    // Ringing comes before the first connect, since a connect that completes at once reports
    // Answered from inside ConnectNext.
    Back.Ringing(W);
    if (!ConnectNext(W)) Failed(W, FirstError_);
}

// True means connected or still under way, in which case Ready learns the outcome; false means no
// address is left and the caller must report the failure. Next_ keeps the place between calls, so
// a later failure resumes with the following address.
bool BoardLink::ConnectNext(Sim::Wire& W) {
    while (Next_ < Addresses_.size()) {
        const BoardAddress& A = Addresses_[Next_++];
        // When Ready comes here after a failed attempt, that attempt's socket is still open.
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
        // A refusal outranks other errors, otherwise the first one stands: a timeout followed by a
        // refusal is reported as refused, and so is the reverse.
        if (!FirstError_ || errno == ECONNREFUSED) FirstError_ = errno;
        close(Fd_);
        Fd_ = -1;
    }
    return false;
}

void BoardLink::Connected(Sim::Wire& W) {
    State_ = Mode::Up;
    NextFree_ = Now();
    Log("board.connected");
    // The Telnet opening is queued before the caller hears Answered, so it precedes the program's
    // bytes.
    if (Entry_->Protocol == BoardProtocol::Telnet) Out_.Put(Fd_, Telnet_.Opening());
    if (Back_) Back_->Answered(W);
}

// Refused is a busy line; anything else came to nothing.
void BoardLink::Failed(Sim::Wire& W, int Error) {
    Log(std::string(Error == ECONNREFUSED ? "board.refused" : "board.failed ") +
        (Error == ECONNREFUSED ? "" : std::strerror(Error)));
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
    Out_.Put(Fd_, Bytes);
}

void BoardLink::HangUp() {
    if (State_ != Mode::Idle) Log("board.hangup");
    // Cleared first: a caller that hangs up gets no callback for it.
    Back_ = nullptr;
    Close();
}

// The program's bytes still due go first, and what the board still had for
// us is read away, so the close is an orderly one the board sees as such.
void BoardLink::Close() {
    if (Fd_ >= 0) {
        if (State_ == Mode::Up) {
            Out_.Flush(Fd_);
            shutdown(Fd_, SHUT_WR);
            char Drain[1024];
            while (read(Fd_, Drain, sizeof Drain) > 0) {
            }
        }
        close(Fd_);
    }
    Fd_ = -1;
    Out_.Clear();
    State_ = Mode::Idle;
}

size_t BoardLink::Allowance() const {
    if (ByteMicros_ <= 0) return ReadLimit;
    const Sim::Time Ahead = Now() + PaceSlack - NextFree_;
    if (Ahead <= 0) return 0;
    // Whole bytes only. At 2400 bits a second a byte takes about 4.17 ms, so with NextFree_ equal
    // to now the 20 ms of slack allow 4 bytes.
    return std::min<size_t>(ReadLimit, static_cast<size_t>(Ahead / ByteMicros_));
}

// A descriptor of -1 makes poll skip the entry. While the pace allows nothing, POLLIN is left out,
// or waiting bytes would wake the loop again and again.
pollfd BoardLink::Poll() const {
    pollfd P{-1, 0, 0};
    if (Fd_ < 0) return P;
    P.fd = Fd_;
    if (State_ == Mode::Connecting) P.events = POLLOUT;
    else if (State_ == Mode::Up) P.events = static_cast<short>((Allowance() > 0 ? POLLIN : 0) | (Out_.Waiting() ? POLLOUT : 0));
    return P;
}

// The wait until one more byte is allowed, or -1 when the pace holds nothing back. After those 4
// bytes at 2400, NextFree_ is 16.7 ms ahead: 16.7 + 4.2 - 20 leaves 0.8 ms, rounded up to 1 so the
// loop doesn't wake early.
int BoardLink::MillisecondsToPace() const {
    if (State_ != Mode::Up || ByteMicros_ <= 0 || Allowance() > 0) return -1;
    const Sim::Time Left = NextFree_ + ByteMicros_ - PaceSlack - Now();
    return std::max<int>(1, static_cast<int>((Left + Sim::Millisecond - 1) / Sim::Millisecond));
}

// Zero or less turns pacing off. The floor of 1 keeps a very high speed from rounding down to 0,
// which would mean the same.
void BoardLink::SetLineSpeed(long BitsPerSecond) {
    // Ten bits a byte: start, eight data bits, stop.
    ByteMicros_ = BitsPerSecond > 0 ? std::max<long>(1, 10L * Sim::Second / BitsPerSecond) : 0;
}

void BoardLink::Ready(Sim::Wire& W, short Events) {
    if (Fd_ < 0 || Events == 0) return;
    if (State_ == Mode::Connecting) {
        int Error = 0;
        socklen_t Length = sizeof Error;
        // A non-blocking connect leaves its outcome in SO_ERROR.
        if (getsockopt(Fd_, SOL_SOCKET, SO_ERROR, &Error, &Length) != 0) Error = errno;
        if (Error == 0 && !(Events & (POLLERR | POLLHUP))) return Connected(W);
        if (Error == 0) Error = ECONNREFUSED;
        if (!FirstError_ || Error == ECONNREFUSED) FirstError_ = Error;
        if (!ConnectNext(W)) Failed(W, FirstError_);
        return;
    }
    if (State_ != Mode::Up) return;
    if (Events & POLLOUT) Out_.Flush(Fd_);
    if (Events & (POLLIN | POLLHUP | POLLERR)) Take(W);
}

void BoardLink::Take(Sim::Wire& W) {
    // A hang-up wakes the poll even while the pace holds reading back.
    const size_t Room = Allowance();
    char Buffer[ReadLimit];
    // At least one byte is asked for even with no allowance: a read of length zero returns 0,
    // which would pass for the end of the connection.
    const ssize_t N = read(Fd_, Buffer, std::max<size_t>(1, Room));
    if (N < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (N <= 0) {
        Log("board.eof");
        ClosedByBoard_ = true;
        // The link is back to idle before Closed is called, and nothing here is touched
        // afterwards.
        Sim::ExchangeCall* Back = Back_;
        Back_ = nullptr;
        close(Fd_);
        Fd_ = -1;
        Out_.Clear();
        State_ = Mode::Idle;
        if (Back) Back->Closed(W);
        return;
    }
    std::string In(Buffer, static_cast<size_t>(N));
    if (ByteMicros_ > 0)
        NextFree_ = std::max(NextFree_, Now() - PaceSlack) + static_cast<Sim::Time>(N) * ByteMicros_;
    std::string Data;
    if (Entry_->Protocol == BoardProtocol::Telnet) {
        std::string Reply;
        Telnet_.FromBoard(In, Data, Reply);
        // Telnet replies go straight back to the board; the caller sees just the data, which may
        // be empty if the read held only negotiation.
        if (!Reply.empty()) Out_.Put(Fd_, Reply);
    } else {
        Data = std::move(In);
    }
    // Logged after Telnet handling, whereas board.out shows the bytes as queued for the socket.
    if (LogBytes_) Log("board.in " + Hex(Data));
    if (!Data.empty() && Back_) Back_->Received(W, Data);
}

}  // namespace Pcpsim
