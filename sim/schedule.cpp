/*
 * Turns delayed replies into timed sends on the wire. Lane::Reply shapes the text and queues its
 * sends through After, which puts them in the shared Schedule and asks the wire for a wake-up;
 * RunDue must then be called for them to go out.
 */
#include "sim/schedule.h"

#include <algorithm>
#include <cstdio>

namespace Sim {

void Schedule::At(Wire& W, Time When, Action Do) {
    When = std::max(When, W.Now());
    // Taken makes every key unique, so two actions due at the same time both fit in the map.
    Due.emplace(std::make_pair(When, Taken++), std::move(Do));
    W.WakeAt(When);
}

void Schedule::RunDue(Wire& W) {
    // One at a time: an action may add to the map or run a model that does.
    while (!Due.empty() && Due.begin()->first.first <= W.Now()) {
        Action Do = std::move(Due.begin()->second);
        // Erased before it runs, since the action may itself put a new entry at the front.
        Due.erase(Due.begin());
        Do(W);
    }
}

void Lane::After(Wire& W, Time Delay, Schedule::Action Do) {
    // The entry holds a pointer to the lane, so the lane must outlive it; after Drop it still
    // comes due but does nothing.
    S.At(W, W.Now() + Delay, [this, Mine = Generation, Do = std::move(Do)](Wire& Later) {
        if (Mine == Generation) Do(Later);
    });
}

Time Lane::Reply(Wire& W, Time Delay, std::string_view Text, Delivery How, std::string_view Key) {
    const std::string Bytes = Shaped(Text, How, Key);
    Time At = std::max(W.Now() + Delay, FreeAt);
    if (Bytes.empty()) return At;
    if (How != Delivery::ByteAtATime) {
        After(W, At - W.Now(), [Bytes](Wire& Later) { Later.Send(Bytes); });
        FreeAt = At;
        return At;
    }
    for (char Byte : Bytes) {
        After(W, At - W.Now(), [Byte](Wire& Later) { Later.Send(std::string(1, Byte)); });
        At += ByteGap;
    }
    // One gap past the last byte: three bytes from time T leave at T, T + ByteGap and T + 2 *
    // ByteGap, and the lane is free at T + 3 * ByteGap.
    FreeAt = At;
    return At - ByteGap;
}

void Lane::Drop() {
    ++Generation;
    FreeAt = 0;
}

std::string SplitKeyWord(std::string_view Text, std::string_view Key) {
    std::string Out(Text);
    if (Key.empty()) return Out;
    const size_t Where = Out.find(Key);
    if (Where == std::string::npos) return Out;
    const size_t Blank = Key.find(' ');
    // "NO CARRIER" breaks before its blank, at 2; "BUSY" has none and breaks at 4 / 2, into "BU"
    // and "SY".
    Out.insert(Where + (Blank != std::string_view::npos ? Blank : Key.size() / 2), "\r\n");
    return Out;
}

std::string BeforeKeyWord(std::string_view Text, std::string_view Key, std::string_view Filler) {
    std::string Out(Text);
    if (Key.empty()) return Out;
    const size_t Where = Out.find(Key);
    if (Where != std::string::npos) Out.insert(Where, Filler);
    return Out;
}

std::string Shaped(std::string_view Text, Delivery How, std::string_view Key) {
    switch (How) {
    case Delivery::SplitAcrossLines: return SplitKeyWord(Text, Key);
    case Delivery::LongLine: return BeforeKeyWord(Text, Key, LongLine());
    case Delivery::NoisyLine: return BeforeKeyWord(Text, Key, Texts::NoiseBytes);
    case Delivery::Whole:
    case Delivery::ByteAtATime: break;
    }
    return std::string(Text);
}

std::string LongLine() {
    std::string Out;
    Out.reserve(LongLineBytes + 8);
    char Number[8];
    for (unsigned N = 0; Out.size() < LongLineBytes; ++N) {
        // The remainder keeps each group at six characters, which fit Number with their NUL.
        std::snprintf(Number, sizeof Number, "%05u ", N % 100000);
        Out += Number;
    }
    Out.resize(LongLineBytes);
    return Out;
}

}  // namespace Sim
