// Running one wait in a fresh virtual process and seeing how it went: the
// bytes already in the ring, the bytes that arrive while it runs, the keys,
// and where the clock stood. Times are checked against a clock of the test's
// own, so a wrong step in the program's clock cannot hide by being shared.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/virtual/machine.h"

namespace WaitSupport {

using VirtualPc::Time;

// How far behind the event that allows it a wait may echo a byte or end:
// a few platform calls, far less than one byte at 9600 or one clock tick.
constexpr Time Promptly = 20 * VirtualPc::Microsecond;

// One byte on the wire at the line speed of every case: ten bits at 9600.
constexpr Time ByteTime9600 = 10 * VirtualPc::Second * 12 / 115200;

// Seconds since midnight as T / 18.2 rounds, worked out in floating point.
int32_t SecsOfTick(uint32_t Tick);
// The tick at which the clock, standing at StartTick, has taken Steps steps
// (a change of value, midnight's fall to 0 included).
uint32_t TickOfStep(uint32_t StartTick, int Steps);
// The first moment of Tick, in virtual time of a run that started at the
// first moment of RunTick, going forward round the day.
Time TimeOfTick(uint32_t RunTick, uint32_t Tick);
// The tick that a run started at the first moment of RunTick shows At later.
uint32_t TickAt(uint32_t RunTick, Time At);

enum class Call { WaitFor, WaitForAny, Pause };

// How a wait must end: promptly after the last byte it took (or its start,
// when it took none), promptly after the clock's Step-th step from the
// reading the wait started with, or promptly after the case's last key.
struct Ending {
    enum class Kind { AfterLastByte, AtStep, AtLastKey } What = Kind::AfterLastByte;
    int Step = 0;
};
inline Ending AtStep(int Step) { return {Ending::Kind::AtStep, Step}; }
inline constexpr Ending AtLastKey = {Ending::Kind::AtLastKey, 0};

struct Key {
    Time After;  // from the wait's start; 0 or less: typed before the call
    uint16_t Code;
    bool operator==(const Key&) const = default;
};

struct WaitCase {
    const char* Name;
    Call What = Call::WaitFor;
    std::string Text = {};  // WaitFor's target, WaitForAny's list
    uint16_t Seconds = 5;
    bool Echo = true;
    bool AllowAbort = true;
    std::string Before = {};  // in the ring when the wait starts
    std::string During = {};  // starts on the wire DuringAfter into the wait,
    Time DuringAfter = 200 * VirtualPc::Millisecond;
    int LandsAtStep = 0;  // or, when set, so that its last byte lands as the clock takes this step
    std::vector<Key> Keys = {};

    int Result = 0;           // WaitFor: 1 true, 0 false; Pause: not checked
    std::string Echoed = {};  // exactly what standard output got
    std::string Left = {};    // what the next reader finds in the ring
    Ending Ends = {};
    int KeysLeft = 0;

    uint32_t RunTick = 74565;  // the clock when the run starts
    Time WaitAt = 1 * VirtualPc::Second;
};

struct WaitRun {
    VirtualPc::RunResult Run;
    int Result = -1;
    Time Begin = 0;
    Time End = 0;
    uint32_t StartTick = 0;  // the tick at the wait's start
    std::string Left;
    uint64_t Idles = 0;      // Idle calls during the wait
};

// Plays the case and checks every expectation it states; the run comes back
// for checks of the test's own.
WaitRun CheckWait(const WaitCase& C);

}  // namespace WaitSupport
