// Boards of the test's own on 127.0.0.1 that misbehave: one that sends
// without end, one that keeps asking for telnet options, one that never
// reads. Each takes one connection and plays on a thread of its own (the
// hardest flood on four more) until told to stop; what it sent is counted,
// so the test can see every byte arrive.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace PcpsimTest {

class HostileBoard {
public:
    enum class Does : uint8_t {
        Floods,       // bytes 0, 1, ... 250, 0, 1 ... as fast as they are taken
        FloodsHard,   // the same from four threads at once, in no order: faster than any reader
        AsksOptions,  // IAC DO TERMINAL-TYPE, again and again
        Listens,      // sends nothing and reads nothing
    };
    explicit HostileBoard(Does What);
    ~HostileBoard();
    HostileBoard(const HostileBoard&) = delete;
    HostileBoard& operator=(const HostileBoard&) = delete;

    uint16_t Port() const { return Port_; }
    // Whether its one connection has come (waits up to Ms).
    bool Connected(int Ms);
    // Stops sending and gives the count of bytes the connection took; the
    // connection stays open, to be read or closed.
    uint64_t StopSending();
    uint64_t Sent() const { return Sent_; }
    // The connection (after Connected), for the test to read or close.
    int Fd() const { return Fd_; }
    // A phonebook line for it: "CITY NUMBER 127.0.0.1:PORT PROTOCOL".
    std::string Entry(const std::string& Protocol) const;

    // The byte at Index of what Floods sends.
    static char FloodByte(uint64_t Index) { return static_cast<char>(Index % 251); }

private:
    void Play();
    void Send(int Fd);
    Does What_;
    int Listener_ = -1;
    uint16_t Port_ = 0;
    std::atomic<int> Fd_{-1};
    std::atomic<bool> Stop_{false};
    std::atomic<uint64_t> Sent_{0};
    std::thread Thread_;
    std::thread Helpers_[3];
};

// The receive buffer of the test's own ends of a call.
inline constexpr int SmallWindow = 16384;

// Resident memory of a process in kilobytes (-1 when it cannot be told).
long ResidentKb(int Pid);

}  // namespace PcpsimTest
