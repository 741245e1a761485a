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

#include "sim/far_side.h"
#include "sim/pcpsim/exchange/shared_network.h"
#include "sim/pcpsim/options.h"

namespace Pcpsim {

class BoardLink;

// CLOCK_MONOTONIC in microseconds since the program started.
Sim::Time Now();

// "pcpsim: SECONDS EVENT" on standard error, flushed.
void Log(const std::string& What);

// SIGINT and SIGTERM set a flag and wake a poll through a pipe; SIGPIPE is
// ignored, so a peer that went away shows as a failed write.
void InstallSignals();
int SignalFd();
// Whether SIGINT or SIGTERM came. Every loop of the real-time modes asks at
// each pass, so this is also where SIGUSR1 and SIGHUP are acted on, between
// the passes, never inside a call's models.
bool Stopping();
// What SIGUSR1 (the live state) and SIGHUP (read the network file again) do;
// set before InstallSignals, which catches them only when they are set.
void OnStateSignal(std::function<void()> Do);
void OnReloadSignal(std::function<void()> Do);
// Calls in progress, in every mode.
int LiveCalls();
// The call made on this thread sets Flag once it has given back what it
// held (Call::Finish), before its close is logged: a server that counts its
// calls by these flags has room again the moment the log says so.
void MarkReleasedHere(std::atomic<bool>* Flag);

// What one direction of a call holds at most: past it pcpsim reads no more
// from the side that fills it (the board, or the program), and the system's
// own buffers hold that side back, as a full line would. Nothing is dropped.
inline constexpr size_t CallHold = 64 * 1024;

// Bytes that could not be written yet, for a descriptor that does not block.
class Outbox {
public:
    void Put(int Fd, const std::string& Bytes);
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
    // Runs the far side's wakes that are due.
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
    void Finish();

private:
    void Heard(const Sim::Event& E);

    std::unique_ptr<SharedNetwork::Share> Share_;  // before the far side, which holds it
    std::shared_ptr<const NetworkFile> File_;      // the network's file as the call began
    std::unique_ptr<BoardLink> Link_;  // likewise
    Sim::FarSide Far_;
    Line Line_;
    double Speed_;
    int FarSideWake() const;
    // Room for more bytes for the program.
    size_t RoomForProgram() const;

    std::multiset<Sim::Time> Wakes_;
    bool Finished_ = false;
    bool Dtr_ = true, Rts_ = true;
    // What looks like the end of the call, should the carrier go next.
    std::string Cause_, CauseBy_;
    int Refusals_ = 0;
};

// The smaller of two poll timeouts, -1 meaning none.
int SoonerOf(int A, int B);

}  // namespace Pcpsim
