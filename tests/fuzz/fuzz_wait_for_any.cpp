// WaitForAny and WaitFor on the virtual PC against a plain reading of their
// rules: the result, how many bytes the wait takes, what it echoes, the keys
// it takes, and when it ends.
//
// The input:
//   byte 0   bit 0: WaitFor instead of WaitForAny; bit 1: abort allowed;
//            bit 2: echo; bit 3: bytes also arrive during the wait;
//            bits 4-7: the time limit in seconds
//   byte 1   the list's length, low 8 bits
//   byte 2   bit 0: the length's ninth bit; bit 7: the wait runs across
//            midnight
//   ...      the list (WaitForAny's texts, or WaitFor's one text)
//   1 byte   the number of keys (low 4 bits, at most the BIOS's 15), then
//            3 bytes each: character code, scan code, and when: 0 for typed
//            before the call, else 50 ms + 20 ms for each step into the wait
//   rest     the received bytes. Without bit 3 all of them are in the ring
//            when the wait starts. With it they come in chunks of a gap byte
//            (10 ms each, from 50 ms into the wait), a length byte and the
//            bytes; a first chunk with a gap of 0 is in the ring at the start.
//
// The wait starts just after the seconds clock has stepped, so the bytes
// already in the ring are all taken long before the clock moves again; bytes
// and keys that come later are each taken within a few microseconds. A run
// in which a byte, a key or the clock's deciding step come too close together
// for their order to be plain is played but not judged.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "comport/comport.h"
#include "fresh_state.h"
#include "platform/pcmodel/bios_clock.h"
#include "platform/virtual/machine.h"
#include "reference.h"
#include "wait/wait.h"

namespace {

using VirtualPc::Machine;
using VirtualPc::Millisecond;
using VirtualPc::Time;

constexpr uint16_t LineSpeed = 57600;
constexpr size_t RingCapacity = ComPort::RxBufferSize - 1;
// Events closer than this to each other may fall in one pass of the wait.
constexpr Time Margin = 30;
// How long after the event that decides it a wait may end.
constexpr Time Promptly = 20;
constexpr Time TimedStart = 50 * Millisecond;

struct Key {
    uint16_t Code;
    Time At;  // from the wait's start; 0: typed before the call
};

struct Input {
    bool OneText = false, AllowAbort = false, Echo = false, Timed = false, Midnight = false;
    uint16_t Seconds = 0;
    std::string List;
    std::vector<Key> Keys;
    std::string Before;
    std::vector<std::pair<Time, std::string>> During;  // sent at, from the wait's start
};

class Reader {
public:
    Reader(const uint8_t* D, size_t N) : D_(D), N_(N) {}
    uint8_t Byte() { return At_ < N_ ? D_[At_++] : 0; }
    std::string Bytes(size_t Count) {
        Count = std::min(Count, N_ - At_);
        std::string S(reinterpret_cast<const char*>(D_ + At_), Count);
        At_ += Count;
        return S;
    }
    bool Done() const { return At_ >= N_; }

private:
    const uint8_t* D_;
    size_t N_;
    size_t At_ = 0;
};

Input Decode(const uint8_t* Data, size_t Size) {
    Reader R(Data, Size);
    Input In;
    const uint8_t Flags = R.Byte();
    In.OneText = Flags & 1;
    In.AllowAbort = Flags & 2;
    In.Echo = Flags & 4;
    In.Timed = Flags & 8;
    In.Seconds = Flags >> 4;
    const uint8_t Low = R.Byte(), High = R.Byte();
    In.Midnight = High & 0x80;
    In.List = R.Bytes(static_cast<size_t>(Low | (High & 1) << 8));
    const int KeyCount = R.Byte() & 15;
    for (int k = 0; k < KeyCount && !R.Done(); ++k) {
        uint8_t Char = R.Byte();
        const uint8_t Scan = R.Byte();
        const uint8_t When = R.Byte();
        // A Ctrl-C at the head of the buffer is the system's, at the next echo.
        if (Char == 3) Char = 4;
        In.Keys.push_back({static_cast<uint16_t>(Scan << 8 | Char), In.Timed && When ? TimedStart + When * 20 * Millisecond : 0});
    }
    if (!In.Timed) {
        In.Before = R.Bytes(RingCapacity);
        return In;
    }
    size_t Total = 0;
    Time SendAt = TimedStart;
    bool First = true;
    while (!R.Done() && Total < RingCapacity) {
        const uint8_t Gap = R.Byte();
        std::string Chunk = R.Bytes(std::min<size_t>(R.Byte(), RingCapacity - Total));
        Total += Chunk.size();
        if (First && Gap == 0) {
            In.Before = Chunk;
        } else {
            SendAt += Gap * 10 * Millisecond;
            In.During.emplace_back(SendAt, Chunk);
        }
        First = false;
    }
    return In;
}

std::string Hex(const std::string& S) {
    std::string Out;
    char B[4];
    for (size_t i = 0; i < S.size() && i < 600; ++i) {
        std::snprintf(B, sizeof B, "%02X", static_cast<unsigned char>(S[i]));
        Out += B;
    }
    return S.size() > 600 ? Out + "..." : Out;
}

// ---- The clock as the rule reads it ------------------------------------------

int32_t SecsOfTick(uint32_t Tick) { return static_cast<int32_t>((10ull * Tick + 91) / 182); }

// The first tick after Tick at which the seconds clock shows another value,
// midnight's fall to 0 included.
uint32_t NextStep(uint32_t Tick) {
    const int32_t Shown = SecsOfTick(Tick);
    do Tick = (Tick + 1) % PcModel::TicksPerDay;
    while (SecsOfTick(Tick) == Shown);
    return Tick;
}

// Time of the first moment of Tick, in virtual time of a run started at the
// first moment of RunTick, going forward round the day.
Time TimeOfTick(uint32_t RunTick, uint32_t Tick) {
    const Time D = PcModel::MicrosOfTick(Tick) - PcModel::MicrosOfTick(RunTick);
    return D < 0 ? D + PcModel::MicrosPerDay : D;
}

// ---- The rule, pass by pass ---------------------------------------------------

struct Expected {
    int Result = 0;
    size_t Taken = 0;
    size_t KeysLeft = 0;
    // When the deciding event came; -1 when the wait ends among the bytes and
    // keys that were waiting when it started.
    Time DecidedAt = -1;
};

class Rule {
public:
    explicit Rule(const Input& In) : In_(In) {
        if (In.OneText)
            Entries_ = {In.List.substr(0, 255)};
        else
            Entries_ = Reference::SplitList(In.List);
    }

    // One received byte: the result it decides, or 0.
    int Take(char B) {
        if (B == '\r' || B == '\n') {
            Line_.clear();
            return 0;
        }
        if (Line_.size() < 255) Line_.push_back(B);
        int Result = 0;
        for (size_t e = 0; e < Entries_.size(); ++e)
            if (Reference::Occurs(Entries_[e], Line_)) Result = static_cast<int>(e + 1);
        return Result;
    }

    bool ReadsKeys() const { return !In_.OneText && In_.AllowAbort; }

private:
    const Input& In_;
    std::vector<std::string> Entries_;
    std::string Line_;
};

bool IsEsc(uint16_t Code) { return (Code & 0xFF) == 27; }

struct Event {
    Time At;
    enum class Kind { Byte, Key, Limit } What;
    size_t Index;  // into the bytes that arrived during the wait, or the keys
};

// Bytes and keys in the order they reach the wait; Arrived holds the arrival
// time of each byte of the stream, Before first.
Expected Play(const Input& In, const std::vector<Time>& Arrived, Time Limit, bool& Plain) {
    Rule R(In);
    Expected E;
    std::vector<Key> Early, Late;
    for (const Key& K : In.Keys) (K.At == 0 ? Early : Late).push_back(K);

    // The bytes and keys already waiting: one of each a pass, the byte first.
    const bool Keys = R.ReadsKeys();
    for (size_t Pass = 0;; ++Pass) {
        const bool Byte = Pass < In.Before.size();
        const bool KeyNow = Keys && Pass < Early.size();
        if (!Byte && !KeyNow) break;
        int Result = 0;
        if (Byte) {
            Result = R.Take(In.Before[Pass]);
            E.Taken = Pass + 1;
        }
        if (KeyNow && IsEsc(Early[Pass].Code)) Result = 255;
        if (Result) {
            E.Result = In.OneText ? 1 : Result;
            E.KeysLeft = Keys ? Early.size() - std::min(Pass + 1, Early.size()) : Early.size();
            return E;
        }
    }

    // Then everything else by its time, each taken as it comes.
    std::vector<Event> Events;
    for (size_t i = In.Before.size(); i < Arrived.size(); ++i) Events.push_back({Arrived[i], Event::Kind::Byte, i});
    for (size_t k = 0; k < Late.size(); ++k) Events.push_back({Late[k].At, Event::Kind::Key, k});
    Events.push_back({Limit, Event::Kind::Limit, 0});
    std::stable_sort(Events.begin(), Events.end(), [](const Event& A, const Event& B) { return A.At < B.At; });

    std::string Stream = In.Before;
    for (const auto& [At, Chunk] : In.During) Stream += Chunk;
    size_t LateKeysSeen = 0;
    for (size_t i = 0; i < Events.size(); ++i) {
        const Event& Ev = Events[i];
        // Where two events could share a pass (any two of bytes, keys and the
        // deciding step; bytes come a byte time apart), their order is not plain.
        for (size_t j = i + 1; j < Events.size() && Events[j].At - Ev.At < Margin; ++j)
            if (Ev.What != Event::Kind::Byte || Events[j].What != Event::Kind::Byte) Plain = false;
        int Result = 0;
        switch (Ev.What) {
        case Event::Kind::Byte:
            Result = R.Take(Stream[Ev.Index]);
            E.Taken = Ev.Index + 1;
            if (Result && In.OneText) Result = 1;
            break;
        case Event::Kind::Key:
            ++LateKeysSeen;
            if (Keys && IsEsc(Late[Ev.Index].Code)) Result = 255;
            break;
        case Event::Kind::Limit:
            E.Result = 0;
            E.DecidedAt = Ev.At;
            E.KeysLeft = Keys ? 0 : Early.size() + LateKeysSeen;
            return E;
        }
        if (Result) {
            E.Result = Result;
            E.DecidedAt = Ev.At;
            E.KeysLeft = Keys ? 0 : Early.size() + LateKeysSeen;
            return E;
        }
    }
    std::abort();  // the limit always comes
}

class Wire : public SerialLine::FarEnd {
public:
    void Start(SerialLine::Wire& L) override { Far = &VirtualPc::LineOf(L); }
    VirtualPc::Line* Far = nullptr;
};

void Fail(const Input& In, const char* What) {
    std::fprintf(stderr,
                 "%s\n  %s, abort %s, echo %s, %s, limit %u s\n  list %s\n  before %s\n", What,
                 In.OneText ? "WaitFor" : "WaitForAny", In.AllowAbort ? "on" : "off", In.Echo ? "on" : "off",
                 In.Timed ? "timed" : "all in the ring", In.Seconds, Hex(In.List).c_str(), Hex(In.Before).c_str());
    for (const auto& [At, Chunk] : In.During)
        std::fprintf(stderr, "  at %lld us: %s\n", static_cast<long long>(At), Hex(Chunk).c_str());
    for (const Key& K : In.Keys) std::fprintf(stderr, "  key %04X at %lld us\n", K.Code, static_cast<long long>(K.At));
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const Input In = Decode(Data, Size);

    // The run starts at a tick; the wait starts 100 us after the clock steps,
    // once the bytes that should wait in the ring have crossed the wire.
    const uint32_t RunTick = In.Midnight ? PcModel::TicksPerDay - 240 : 500000;
    const Time ByteTime = 10 * VirtualPc::Second * 2 / 115200;
    uint32_t StartTick = NextStep(PcModel::TicksAt(PcModel::MicrosOfTick(RunTick) +
                                                    static_cast<Time>(In.Before.size() + 4) * ByteTime +
                                                    2 * Millisecond));
    const Time WaitAt = TimeOfTick(RunTick, StartTick) + 100;
    uint32_t LimitTick = StartTick;
    for (int s = 0; s <= In.Seconds; ++s) LimitTick = NextStep(LimitTick);
    const Time Limit = TimeOfTick(RunTick, LimitTick);

    Machine M;
    Wire P;
    M.ConnectPeer(&P);
    M.SetTickCount(RunTick);
    for (const Key& K : In.Keys) M.PressKeyAt(K.At ? WaitAt + K.At : 0, K.Code);

    int Result = -1;
    Time Begin = -1, End = -1;
    int16_t InRing = -1;
    std::string Left;
    FuzzSupport::FreshLogicState();
    const VirtualPc::RunResult Run = M.RunHere([&] {
        Machine& Pc = *Machine::Current();
        if (!ComPort::OpenPort(1, LineSpeed, 'N', 8, 1)) Fail(In, "the port did not open");
        VirtualPc::Line& W = *P.Far;
        W.Send(In.Before);
        for (const auto& [At, Chunk] : In.During) W.SendAt(WaitAt + At, Chunk);
        W.WakeAt(WaitAt);
        while (Pc.Now() < WaitAt) Platform::Idle();
        if (Pc.Now() != WaitAt || ComPort::RxCount != static_cast<int16_t>(In.Before.size()))
            Fail(In, "the bytes meant to wait in the ring were not all there when the wait began");

        Begin = Pc.Now();
        const Base::Text Text{In.List.data(), static_cast<uint16_t>(In.List.size())};
        Result = In.OneText ? Wait::WaitFor(Text, In.Seconds, In.Echo)
                            : Wait::WaitForAny(Text, In.Seconds, In.AllowAbort, In.Echo);
        End = Pc.Now();
        InRing = ComPort::RxCount;
        uint8_t B = 0;
        // ReadChar costs no machine time: the ring as the wait left it.
        while (ComPort::ReadChar(B)) Left.push_back(static_cast<char>(B));
        Platform::ExitProcess(0);
    });
    if (Run.How != VirtualPc::RunResult::Ending::Exited) Fail(In, ("the run did not end as it should: " + Run.Failure).c_str());

    // What had arrived when the wait ended, and what it took of that.
    size_t Arrived = 0;
    while (Arrived < Run.LineIn.Times.size() && Run.LineIn.Times[Arrived] <= End) ++Arrived;
    if (InRing < 0 || static_cast<size_t>(InRing) != Left.size() || Left.size() > Arrived)
        Fail(In, "the ring's count does not match its bytes");
    const size_t Taken = Arrived - Left.size();
    if (Run.LineIn.Bytes.substr(Taken, Left.size()) != Left) Fail(In, "the ring lost or reordered bytes");

    std::vector<Time> ArrivedAt;
    for (const Time T : Run.LineIn.Times) ArrivedAt.push_back(T - Begin);
    bool Plain = true;
    const Expected Want = Play(In, ArrivedAt, Limit - Begin, Plain);
    // RINGMATE_FUZZ_SHOW=1: the wait, for a look at one input.
    static const bool Show = std::getenv("RINGMATE_FUZZ_SHOW") != nullptr;
    if (Show)
        std::fprintf(stderr, "%s: result %d after %zu bytes in %lld us, %u keys left; the rule: %d after %zu, %zu keys%s\n",
                     In.OneText ? "WaitFor" : "WaitForAny", Result, Taken, static_cast<long long>(End - Begin),
                     Run.KeysLeft, Want.Result, Want.Taken, Want.KeysLeft, Plain ? "" : " (not judged)");
    if (!Plain) return 0;

    char Why[512];
    if (Result != Want.Result || Taken != Want.Taken) {
        std::snprintf(Why, sizeof Why, "the wait gave %d after taking %zu bytes; the rule gives %d after %zu", Result,
                      Taken, Want.Result, Want.Taken);
        Fail(In, Why);
    }
    const std::string Echo = In.Echo ? Run.LineIn.Bytes.substr(0, Taken) : "";
    if (Run.Output.Bytes != Echo) {
        std::snprintf(Why, sizeof Why, "the echo differs from the bytes taken: %s", Hex(Run.Output.Bytes).c_str());
        Fail(In, Why);
    }
    if (Run.KeysLeft != Want.KeysLeft) {
        std::snprintf(Why, sizeof Why, "%u keys left in the buffer; the rule leaves %zu", Run.KeysLeft, Want.KeysLeft);
        Fail(In, Why);
    }
    const Time Due = Want.DecidedAt < 0 ? Begin : Begin + Want.DecidedAt;
    const Time Late = Want.DecidedAt < 0 ? 20 * Millisecond : Promptly;
    if (End < Due || End - Due > Late) {
        std::snprintf(Why, sizeof Why, "the wait ended at %lld us; it was due at %lld us", static_cast<long long>(End - Begin),
                      static_cast<long long>(Due - Begin));
        Fail(In, Why);
    }
    return 0;
}
