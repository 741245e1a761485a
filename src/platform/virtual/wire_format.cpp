#include "platform/virtual/wire_format.h"

#include <cstring>

namespace VirtualPc::WireFormat {
namespace {

constexpr uint32_t Magic = 0x52554E31;  // "RUN1"

class Writer {
public:
    template <typename T>
    void Put(T Value) {
        Out.append(reinterpret_cast<const char*>(&Value), sizeof Value);
    }
    void Put(const std::string& S) {
        Put<uint64_t>(S.size());
        Out.append(S);
    }
    void Put(const TimedBytes& T) {
        Put(T.Bytes);
        for (Time At : T.Times) Put(At);
    }
    std::string Out;
};

class Reader {
public:
    explicit Reader(const std::string& In) : In_(In) {}
    template <typename T>
    bool Get(T& Value) {
        if (In_.size() - At_ < sizeof Value) return false;
        std::memcpy(&Value, In_.data() + At_, sizeof Value);
        At_ += sizeof Value;
        return true;
    }
    bool Get(std::string& S) {
        uint64_t Size = 0;
        if (!Get(Size) || In_.size() - At_ < Size) return false;
        S.assign(In_, At_, Size);
        At_ += Size;
        return true;
    }
    bool Get(TimedBytes& T) {
        if (!Get(T.Bytes)) return false;
        T.Times.resize(T.Bytes.size());
        for (Time& At : T.Times)
            if (!Get(At)) return false;
        return true;
    }
    bool AtEnd() const { return At_ == In_.size(); }

private:
    const std::string& In_;
    size_t At_ = 0;
};

}  // namespace

std::string Encode(const RunResult& R) {
    Writer W;
    W.Put(Magic);
    W.Put(static_cast<uint8_t>(R.How));
    W.Put(R.ExitCode);
    W.Put(R.Failure);
    W.Put(R.EndTime);
    W.Put(R.Output);
    W.Put(R.LineOut);
    W.Put(R.LineIn);
    W.Put<uint64_t>(R.ModemLines.size());
    for (const ModemLineChange& C : R.ModemLines) {
        W.Put(C.At);
        W.Put(C.Dtr);
        W.Put(C.Rts);
    }
    W.Put<uint64_t>(R.Commands.size());
    for (const CommandRun& C : R.Commands) {
        W.Put(C.At);
        W.Put(C.Program);
        W.Put(C.Tail);
    }
    W.Put<uint64_t>(R.Notes.size());
    for (const std::string& N : R.Notes) W.Put(N);
    W.Put(R.PeerHistory.has_value());
    if (R.PeerHistory) {
        W.Put<uint64_t>(R.PeerHistory->size());
        for (const PeerEvent& E : *R.PeerHistory) {
            W.Put(E.At);
            W.Put(E.What);
        }
    }
    W.Put(R.Ring.has_value());
    if (R.Ring) {
        W.Put(R.Ring->Overflow);
        W.Put(R.Ring->MaxCount);
    }
    W.Put<uint64_t>(R.Vectors.size());
    for (const Platform::FarAddress& V : R.Vectors) W.Put(V);
    W.Put(R.PicMask);
    W.Put(R.PicInService);
    for (uint16_t Port : R.BiosComPorts) W.Put(Port);
    W.Put<uint64_t>(R.Uarts.size());
    for (const UartState& U : R.Uarts) W.Put(U);
    W.Put(R.InterruptFlag);
    W.Put(R.BreakChecking);
    W.Put(R.KeysLeft);
    W.Put(Magic);
    return W.Out;
}

bool Decode(const std::string& Bytes, RunResult& R) {
    Reader In(Bytes);
    uint32_t Head = 0, Tail = 0;
    uint8_t How = 0;
    uint64_t Count = 0;
    if (!In.Get(Head) || Head != Magic || !In.Get(How) || !In.Get(R.ExitCode) || !In.Get(R.Failure) ||
        !In.Get(R.EndTime) || !In.Get(R.Output) || !In.Get(R.LineOut) || !In.Get(R.LineIn) || !In.Get(Count))
        return false;
    R.How = static_cast<RunResult::Ending>(How);
    R.ModemLines.resize(Count);
    for (ModemLineChange& C : R.ModemLines)
        if (!In.Get(C.At) || !In.Get(C.Dtr) || !In.Get(C.Rts)) return false;
    if (!In.Get(Count)) return false;
    R.Commands.resize(Count);
    for (CommandRun& C : R.Commands)
        if (!In.Get(C.At) || !In.Get(C.Program) || !In.Get(C.Tail)) return false;
    if (!In.Get(Count)) return false;
    R.Notes.resize(Count);
    for (std::string& N : R.Notes)
        if (!In.Get(N)) return false;
    bool Present = false;
    if (!In.Get(Present)) return false;
    if (Present) {
        if (!In.Get(Count)) return false;
        R.PeerHistory.emplace(Count);
        for (PeerEvent& E : *R.PeerHistory)
            if (!In.Get(E.At) || !In.Get(E.What)) return false;
    }
    if (!In.Get(Present)) return false;
    if (Present) {
        R.Ring.emplace();
        if (!In.Get(R.Ring->Overflow) || !In.Get(R.Ring->MaxCount)) return false;
    }
    if (!In.Get(Count)) return false;
    R.Vectors.resize(Count);
    for (Platform::FarAddress& V : R.Vectors)
        if (!In.Get(V)) return false;
    if (!In.Get(R.PicMask) || !In.Get(R.PicInService)) return false;
    for (uint16_t& Port : R.BiosComPorts)
        if (!In.Get(Port)) return false;
    if (!In.Get(Count)) return false;
    R.Uarts.resize(Count);
    for (UartState& U : R.Uarts)
        if (!In.Get(U)) return false;
    return In.Get(R.InterruptFlag) && In.Get(R.BreakChecking) && In.Get(R.KeysLeft) && In.Get(Tail) &&
           Tail == Magic && In.AtEnd();
}

}  // namespace VirtualPc::WireFormat
