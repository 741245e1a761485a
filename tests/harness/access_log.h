// The software PC's log of hardware operations, as the driver's tests read
// it: operations written like the driver's own steps, and printed readably
// when a sequence differs.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <vector>

#include "platform/pcmodel/pc.h"
#include "platform/virtual/machine.h"

namespace PcModel {
// Found through the argument's namespace, so a failing sequence prints as a log.
inline void PrintTo(const Access& A, std::ostream* Os) {
    static const char* const Names[] = {"In", "Out", "OutWord", "Off", "On", "GetVector", "SetVector"};
    char Text[48];
    std::snprintf(Text, sizeof Text, "%s %03X %X", Names[static_cast<int>(A.Op)], A.Port, static_cast<unsigned>(A.Value));
    *Os << Text;
}
}  // namespace PcModel

namespace Platform {
inline void PrintTo(const FarAddress& A, std::ostream* Os) {
    char Text[16];
    std::snprintf(Text, sizeof Text, "%04X:%04X", A.Segment, A.Offset);
    *Os << Text;
}
}  // namespace Platform

namespace AccessLog {

using PcModel::Access;
using Sequence = std::vector<Access>;

inline Access In(int Port, int Value) {
    return {Access::Kind::In, static_cast<uint16_t>(Port), static_cast<uint32_t>(Value)};
}
inline Access Out(int Port, int Value) {
    return {Access::Kind::Out, static_cast<uint16_t>(Port), static_cast<uint32_t>(Value)};
}
inline Access OutWord(int Port, int Value) {
    return {Access::Kind::OutWord, static_cast<uint16_t>(Port), static_cast<uint32_t>(Value)};
}
inline Access Off() { return {Access::Kind::InterruptsOff, 0, 0}; }
inline Access On() { return {Access::Kind::InterruptsOn, 0, 0}; }
inline uint32_t Packed(Platform::FarAddress A) { return static_cast<uint32_t>(A.Segment) << 16 | A.Offset; }
inline Access GetVec(int Number, Platform::FarAddress A) {
    return {Access::Kind::GetVector, static_cast<uint16_t>(Number), Packed(A)};
}
inline Access SetVec(int Number, Platform::FarAddress A) {
    return {Access::Kind::SetVector, static_cast<uint16_t>(Number), Packed(A)};
}

// Inside a run: the machine's bus, and what Step did to it.
inline PcModel::Pc& Bus() { return VirtualPc::Machine::Current()->Pc(); }

inline Sequence Recording(const std::function<void()>& Step) {
    Bus().StartRecording();
    Step();
    Bus().StopRecording();
    return Bus().Recorded();
}

}  // namespace AccessLog
