// What the real-time ways onto the line share: the clock, the event log, the
// signals that end the program, and one call of the far side on a real wire.
#pragma once

#include <atomic>

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "sim/far_side.h"
#include "sim/pcpsim/exchange/shared_network.h"
#include "sim/pcpsim/options.h"

namespace Pcpsim {

class BoardLink;

// CLOCK_MONOTONIC in microseconds since the program started.
Sim::Time Now();

// "pcpsim: SECONDS EVENT" on standard error; inside a call's work (see
// CallScope) "pcpsim: SECONDS call N: EVENT".
void Log(const std::string& What);
class Outlet;
// From now on Log puts its lines into Out (none: standard error at once).
void LogThrough(Outlet* Out);
// The call whose work the loop does now: every line logged meanwhile
// carries its number. Calls nest no deeper than one at a time.
class CallScope {
public:
    explicit CallScope(uint64_t Number);
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    uint64_t Outer_;
};

// Whether pcpsim was told to stop (SIGINT, SIGTERM): a call ended now ends
// by the network's stop.
bool Stopping();
// Calls in progress, in every mode.
int LiveCalls();

// What one direction of a call holds at most: past it pcpsim reads no more
// from the side that fills it (the board, or the program), and the system's
// own buffers hold that side back, as a full line would. Nothing is dropped.
inline constexpr size_t CallHold = 64 * 1024;

// Bytes that could not be written yet, for a descriptor that does not block.
class Outbox {
public:
    void Put(int Fd, const std::string& Bytes);
    // Held for the next Flush, so that what one pass makes goes in one write.
    void Add(const std::string& Bytes) { Pending_ += Bytes; }
    // Writes what it can; false when the descriptor failed for good.
    bool Flush(int Fd);
    bool Waiting() const { return !Pending_.empty(); }
    size_t Size() const { return Pending_.size(); }
    void Clear() { Pending_.clear(); }

private:
    std::string Pending_;
};

// One call: a fresh far side on a wire whose time is real. The way onto the
// line says how bytes and modem inputs reach the program.
class Call : public Sim::Wire {
public:
    struct Line {
        std::function<void(const std::string&)> Send;
        std::function<void(const Sim::ModemInputs&)> SetInputs;
        // Whether the program can see the carrier go on this line; where it
        // cannot, a real board's close gives the user the node's prompt.
        bool CarriesCarrier = true;
        // The bytes sent that the program has not taken yet.
        std::function<size_t()> Held;
        // Who calls (an address, or the line's name), for the network's
        // records and its count of refusals.
        std::string Caller;
        // The kind of line (modem, rfc2217, nullmodem, pty), for the listing.
        std::string Kind;
    };
    Call(const Options& O, uint64_t Index, Line L);
    ~Call() override;
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    void Begin();
    void Byte(uint8_t B);
    // How many of the program's bytes may be read now: none while the call
    // holds its fill of bytes for the program (which the program's bytes may
    // add to, as echoes and answers) or for the board.
    size_t ProgramRoom() const;
    // Logs what changed and tells the far side.
    void ModemControl(bool Dtr, bool Rts);
    bool Dtr() const { return Dtr_; }
    // A real board's connection, for the poll loop (a descriptor of -1 when
    // there is none), and what the poll found on it.
    pollfd BoardPoll() const;
    void BoardReady(short Events);
    // The program's line speed in bits per second, which paces a real board.
    void SetLineSpeed(long BitsPerSecond);
    // Whether a real board closed this call's connection.
    bool BoardClosed() const;
    bool Rts() const { return Rts_; }
    // From now on, a call of the shared network that has not logged in
    // by its deadline (login-time) is ended, with a line to the caller.
    void WatchLogin();
    // The deadline passed: the call is over, the line says so, and the
    // connection goes.
    bool TimedOut() const { return TimedOut_; }
    // Runs the far side's wakes that are due, and sends the board what the
    // program sent it meanwhile.
    void RunDue();
    // Real milliseconds until the next wake (rounded up, and at least 1 for
    // a wake not yet due), 0 for one that is due, or -1 for none.
    int MillisecondsToWake() const;

    // The far side's clock: the real time since the start, Speed times over.
    Sim::Time Now() const override;
    void Send(const std::string& Bytes) override;
    void SetModemInputs(const Sim::ModemInputs& Inputs) override;
    void WakeAt(Sim::Time At) override;

    // How the call ended, as the network's record tells it, if the far side
    // did not say already (the connection closed, pcpsim stopped).
    void Ending(const std::string& How, const std::string& By);
    // The call is over: what it held of the network (outdial, board line,
    // the account's call) is given back, and its end noted for the record.
    // Said before the close is logged; the destructor does it otherwise.
    // Logs how the call ended, what it held and for how long.
    void Finish();
    bool Finished() const { return Finished_; }

    // The call's number in the log: one more than the calls before it.
    uint64_t Number() const { return Number_; }
    // Told after a login's verdict came and the call went on with it, so
    // the line can look again at what to wait for.
    std::function<void()> AfterDecided;

    // One line of SIGUSR1's listing: number, peer, mode, account, stage,
    // city, board, and since when.
    std::string Listing() const;

private:
    void Heard(const Sim::Event& E);
    void Staged(std::string_view What);
    void Decided(Sim::Verdict V);
    std::string EndLine() const;

    std::unique_ptr<SharedNetwork::Share> Share_;  // before the far side, which holds it
    std::shared_ptr<const NetworkFile> File_;      // the network's file as the call began
    std::unique_ptr<BoardLink> Link_;  // likewise
    Sim::FarSide Far_;
    Line Line_;
    double Speed_;
    int FarSideWake() const;
    int ToLoginDeadline() const;
    bool LoginOverdue();
    // Room for more bytes for the program.
    size_t RoomForProgram() const;

    std::multiset<Sim::Time> Wakes_;
    bool Finished_ = false;
    bool Dtr_ = true, Rts_ = true;
    // What looks like the end of the call, should the carrier go next.
    std::string Cause_, CauseBy_;
    int Refusals_ = 0;
    uint64_t Number_;
    Sim::Time Since_;
    std::string Stage_;
    // The program's bytes that came while a login's verdict was awaited: at
    // most one read's worth, since the call has no room meanwhile.
    std::string Held_;
    Sim::Time LoginBy_ = -1;  // real time; -1: no deadline
    int LoginSeconds_ = 0;
    bool TimedOut_ = false;
};

// SIGUSR1: every live call, one line each, in the order they came.
void ListCalls();

// The smaller of two poll timeouts, -1 meaning none.
int SoonerOf(int A, int B);

}  // namespace Pcpsim
