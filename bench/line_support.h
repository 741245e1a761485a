// What the benchmarks that run build/ringmate on a pseudo-terminal share:
// the monotonic clock, a fatal error, whole writes to a non-blocking line,
// the bytes they stream, a pseudo-terminal pair, and the far side's models
// on a sped-up clock.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "sim/far_side.h"

namespace BenchLine {

// The bench's own name, for its error messages.
inline const char* Name = "bench";

inline int64_t Micros() {
    timespec T{};
    clock_gettime(CLOCK_MONOTONIC, &T);
    return int64_t{T.tv_sec} * 1000000 + T.tv_nsec / 1000;
}

[[noreturn]] inline void Die(const std::string& Why) {
    std::fprintf(stderr, "%s: %s\n", Name, Why.c_str());
    std::exit(1);
}

// The line is non-blocking (the models must never stall the bench), so a
// full line is waited on, a little at a time, until it takes everything.
inline void WriteAll(int Fd, const char* Data, size_t Length) {
    while (Length > 0) {
        const ssize_t N = write(Fd, Data, Length);
        if (N > 0) {
            Data += N;
            Length -= static_cast<size_t>(N);
        } else if (N < 0 && errno == EAGAIN) {
            pollfd P{Fd, POLLOUT, 0};
            poll(&P, 1, 100);
        } else if (N < 0 && errno != EINTR) {
            Die("a line went away");
        }
    }
}

// What the benches put on a program's line: letters, in lines that end in
// a LF every LineBytes bytes, so a wait, which looks within one line of at
// most 255 bytes, never holds a full one, and which never spell out a text
// a bench's script waits for. The byte at At of that endless stream:
inline char BurstByte(size_t At, size_t LineBytes = 64) {
    return At % LineBytes == LineBytes - 1 ? '\n' : static_cast<char>('a' + At % 26);
}

// Length bytes of the stream from From on.
inline std::string Burst(size_t From, size_t Length, size_t LineBytes = 64) {
    std::string Bytes(Length, '\0');
    for (size_t I = 0; I < Length; ++I) Bytes[I] = BurstByte(From + I, LineBytes);
    return Bytes;
}

struct Pty {
    int Master = -1;
    std::string Slave;
};

inline Pty OpenPty() {
    Pty P;
    P.Master = posix_openpt(O_RDWR | O_NOCTTY);
    if (P.Master < 0 || grantpt(P.Master) || unlockpt(P.Master)) Die("no pseudo-terminal");
    fcntl(P.Master, F_SETFL, O_NONBLOCK);
    P.Slave = ptsname(P.Master);
    return P;
}

// The far side's models on the master side of a pseudo-terminal, on a clock
// SpeedUp times faster than the bench's, so a call is through in seconds.
class FastWire : public Sim::Wire {
public:
    FastWire(int Master, int64_t SpeedUp) : Master_(Master), SpeedUp_(SpeedUp), Start_(Micros()) {}
    Sim::Time Now() const override { return (Micros() - Start_) * SpeedUp_; }
    void Send(const std::string& Bytes) override { WriteAll(Master_, Bytes.data(), Bytes.size()); }
    void SetModemInputs(const Sim::ModemInputs&) override {}
    void WakeAt(Sim::Time At) override { Wakes_.insert(At); }
    // How long a poll may sleep before the models' next wake-up: at most
    // 100 ms, so a bench loop also sees its own conditions.
    int MillisToWake() const {
        if (Wakes_.empty()) return 100;
        const Sim::Time Left = *Wakes_.begin() - Now();
        return Left <= 0 ? 0 : static_cast<int>(std::min<Sim::Time>(Left / SpeedUp_ / 1000 + 1, 100));
    }
    bool Due() {
        if (Wakes_.empty() || *Wakes_.begin() > Now()) return false;
        Wakes_.erase(Wakes_.begin());
        return true;
    }

private:
    int Master_;
    int64_t SpeedUp_;
    int64_t Start_;
    std::multiset<Sim::Time> Wakes_;
};

}  // namespace BenchLine
