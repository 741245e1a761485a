// The host's side of a line for the tests that drive the far side's models
// by hand, in virtual time with a clock the test turns: it keeps what the far
// side sent and when, every change of the modem lines it drove, and the
// wakes it asked for, and plays those wakes in order as the clock moves on.
#pragma once

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "line/serial_line.h"

namespace TestLine {

using SerialLine::FarEnd;
using SerialLine::ModemInputs;
using SerialLine::Time;

class HandWire : public SerialLine::Wire {
public:
    struct Sent {
        Time At;
        std::string Bytes;
    };

    Time Now() const override { return Clock; }
    void Send(const std::string& Bytes) override {
        Out += Bytes;
        Sends.push_back({Now(), Bytes});
    }
    void SetModemInputs(const ModemInputs& Inputs) override { Lines.push_back({Now(), Inputs}); }
    void WakeAt(Time At) override { Wakes.insert(At); }

    // Plays every wake Far asked for up to Until, each at its time (a wake
    // asked for in the past comes at once), and leaves the clock at Until;
    // the clock never goes back.
    void RunTo(FarEnd& Far, Time Until) {
        while (!Wakes.empty() && *Wakes.begin() <= Until) {
            Clock = std::max(Clock, *Wakes.begin());
            Wakes.erase(Wakes.begin());
            Far.OnWake(*this);
        }
        Clock = std::max(Clock, Until);
    }
    void Wait(FarEnd& Far, Time Span) { RunTo(Far, Clock + Span); }

    // What the far side sent since the last look.
    std::string Heard() {
        std::string Text = Out.substr(Seen);
        Seen = Out.size();
        return Text;
    }
    // The modem lines as the far side drives them now (all off before it
    // first drives them).
    ModemInputs Inputs() const { return Lines.empty() ? ModemInputs{} : Lines.back().second; }
    bool Dcd() const { return Inputs().Dcd; }

    Time Clock = 0;
    std::string Out;          // everything sent, in order
    std::vector<Sent> Sends;  // the same, a send at a time, with its time
    std::vector<std::pair<Time, ModemInputs>> Lines;
    std::multiset<Time> Wakes;
    size_t Seen = 0;  // how much of Out Heard has given
};

}  // namespace TestLine
