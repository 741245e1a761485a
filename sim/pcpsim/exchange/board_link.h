// The exchange of the real-time modes: the phonebook's boards, reached over
// TCP. One call at a time; the host's poll loop waits on Poll() and hands
// what it finds to Ready().
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/exchange.h"
#include "sim/pcpsim/exchange/phonebook.h"
#include "sim/pcpsim/exchange/telnet_client.h"
#include "sim/pcpsim/realtime.h"

namespace Pcpsim {

struct BoardAddress {
    sockaddr_storage Address{};
    socklen_t Length = 0;
};

// A host name or address with its port to the addresses it stands for;
// false when it names none. It runs on a thread of its own, off the poll
// loop, and may take as long as it likes: the call that asked goes on
// without it, and gives it up with the dial.
using Resolver = std::function<bool(const std::string& Host, uint16_t Port, std::vector<BoardAddress>& Out)>;
bool SystemResolver(const std::string& Host, uint16_t Port, std::vector<BoardAddress>& Out);

struct HostLookup;

class BoardLink : public Sim::Exchange {
public:
    BoardLink(const Phonebook& Book, bool LogBytes, Resolver Resolve = SystemResolver);
    ~BoardLink() override;
    BoardLink(const BoardLink&) = delete;
    BoardLink& operator=(const BoardLink&) = delete;

    bool Serves(std::string_view City) const override;
    bool Maps(std::string_view City, std::string_view Number) const override;
    void Unlisted(std::string_view City, std::string_view Number, std::string_view Answer) override;
    void Dial(Sim::Wire& W, std::string_view City, std::string_view Number, Sim::ExchangeCall& Back) override;
    void Send(Sim::Wire& W, uint8_t Byte) override;
    void HangUp() override;
    // Writes what the program sent the board since the last time; the host
    // calls it once a pass, after the program's bytes (Poll asks to write
    // whatever the board could not take yet).
    void Flush();

    // What to wait for (a descriptor of -1 when nothing). Room is how many
    // bytes the program's side can take now; while it is 0, or while the
    // board has not taken what is held for it, the board is not read.
    pollfd Poll(size_t Room = SIZE_MAX) const;
    void Ready(Sim::Wire& W, short Events, size_t Room = SIZE_MAX);
    // The bytes held for the board that it has not taken yet.
    size_t Held() const { return Out_.Size(); }
    // Reads the pace's next step when it is due and the board had more than
    // the last step took, so a paced call costs a read a step and no poll;
    // whether it read.
    bool Paced(Sim::Wire& W, size_t Room = SIZE_MAX);
    // Real milliseconds until the line's pace lets the next bytes in (0:
    // bytes in hand may go now, Room for them), or -1.
    int MillisecondsToPace(size_t Room = SIZE_MAX) const;
    // The program's line speed in bits per second; 0 leaves the pace to the
    // line itself.
    void SetLineSpeed(long BitsPerSecond);
    // Whether the board closed the last call (rather than pcpsim).
    bool ClosedByBoard() const { return ClosedByBoard_; }

private:
    enum class Mode : uint8_t { Idle, Resolving, Connecting, Up };
    // Starts the lookup of the entry's host; false when none can start.
    std::string StartLookup();
    void Resolved(Sim::Wire& W);
    // Starts a connection to the next address; false when none is left.
    bool ConnectNext(Sim::Wire& W);
    void Connected(Sim::Wire& W);
    void Failed(Sim::Wire& W, int Error);
    void Take(Sim::Wire& W, size_t Room);
    size_t Allowance() const;
    size_t Step() const;
    // What the board may give the program now: its room, the pace's, and
    // none while the board has not taken what is held for it.
    size_t Deliverable(size_t Room) const;
    void Close();

    const Phonebook& Book_;
    bool LogBytes_;
    Resolver Resolve_;
    Mode State_ = Mode::Idle;
    int Fd_ = -1;
    const PhonebookEntry* Entry_ = nullptr;
    std::vector<BoardAddress> Addresses_;
    std::shared_ptr<HostLookup> Lookup_;  // while Resolving
    size_t Next_ = 0;
    int FirstError_ = 0;
    Sim::ExchangeCall* Back_ = nullptr;
    TelnetClient Telnet_;
    Outbox Out_;
    long ByteMicros_ = 0;  // one byte's time on the program's line; 0: no pace
    Sim::Time NextFree_ = 0;
    bool ClosedByBoard_ = false;
    bool Behind_ = false;  // the last read took all it asked for
    bool Ended_ = false;   // the board closed, or failed; its inbox goes first
    std::string Inbox_;    // read from the board, not yet the program's (a read's worth at most)
};

}  // namespace Pcpsim
