// Whole runs of the program on the virtual PC: the script file, the command
// line, the machine's set-up and the peer on the line all come from the
// input. Every run must end as the program's process may end: through
// ExitProcess with one of its exit codes, with every vector and the 8259 as
// the process found them, and within a virtual time that the input bounds.
// Where nothing but the command line and the header decide the end, it must
// be the end they call for.
//
// The input is four parts, separated by the bytes LF % % LF:
//   1. the script file, byte for byte;
//   2. the command tail, split into words at bytes 0 to 32 as DOS does (at
//      most 126 bytes of it); the script file is CALL.SCR;
//   3. the set-up, a byte each (missing ones are 0):
//      0  bit 0: no COMSPEC; bit 1: the command interpreter cannot be
//         started; bits 2, 3, 4: DCD, DSR, RI on at the start; bit 5: the
//         modem drops DCD 50 ms after DTR drops; bit 6: the modem's UART is
//         a 16550
//      1, 2  the time of day at the start, in steps of 2 s; with a start time
//         on the command line, byte 2 is instead how many seconds before
//         that minute the run starts
//      3  how long a D: command runs, in steps of 50 ms
//      4  reading the script file fails after this many blocks of 8 bytes
//         (0: never)
//      5  how long the peer stays quiet after its last record, in steps of 2 s
//      6  the serial ports: bits 0-1 the COM port the modem is on (COM1 to
//         COM4 at their standard addresses and IRQs); bit 2: a UART at each
//         of the other three addresses too, with nothing on its line but CTS
//         and DSR held up; bit 3: the BIOS table has no COM1; bit 4: the BIOS
//         table has COM2, whether or not a UART is there
//   4. the peer's records, each a header byte (bits 0-2 the kind, bits 3-7 a
//      number d for a delay of d * d * 20 ms) and its operands:
//      0, 7  a reply: a length byte and the bytes, sent d after the next CR
//            the program sends, or after 70 s without one
//      1     a reply: a length byte and the bytes, sent d after the record
//            before
//      2     modem inputs, d after the record before: bit 0 CTS, 1 DSR, 2 RI,
//            3 DCD (a dropped CTS comes back after 200 ms: each byte sent
//            without it costs the program 32767 reads)
//      3     a key, d after the record before: its character code (0: F1)
//      4     Ctrl-Break, d after the record before
//      5     the peer starts or stops echoing what the program sends, d after
//            the record before
//      6     nothing, for 10 d
//   When the records are done and the quiet time is over, the peer presses
//   Ctrl-Break every 10 seconds, so that a run whose peer has nothing more to
//   say ends at its next break check.
//
// D: lines run the virtual machine's stand-in for the command interpreter.
// An input whose script could wait longer than a quarter of an hour in all
// is passed over: such a run is slow and shows nothing a shorter one does not.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fresh_state.h"
#include "platform/virtual/machine.h"
#include "reference.h"

namespace {

using VirtualPc::Millisecond;
using VirtualPc::Second;
using VirtualPc::Time;

const std::string ScriptName = "CALL.SCR";
const std::string Comspec = "C:\\COMMAND.COM";
const std::string Banner = "\r\n\n  Ringmate v1.0      by the Ringmate authors\r\n\r\n";
constexpr Time ScriptBudget = 900 * Second;
constexpr Time BreakEvery = 10 * Second;
constexpr Time CtsDropLasts = 200 * Millisecond;
// A program that talks on another port, or waits in a script line, sends no
// CR to answer; a reply waits for one no longer than this.
constexpr Time CrWaitsAtMost = 70 * Second;

struct Record {
    enum Kind : uint8_t { ReplyAfterCr, Reply, Inputs, Key, Break, Echo, Quiet };
    Kind What;
    Time Delay;
    std::string Bytes;
    uint8_t Value = 0;
};

std::vector<std::string_view> Split(std::string_view In) {
    static constexpr std::string_view Separator = "\n%%\n";
    std::vector<std::string_view> Parts;
    for (;;) {
        const size_t At = In.find(Separator);
        if (At == std::string_view::npos) break;
        Parts.push_back(In.substr(0, At));
        In.remove_prefix(At + Separator.size());
    }
    Parts.push_back(In);
    return Parts;
}

std::vector<Record> DecodeRecords(std::string_view In) {
    std::vector<Record> Out;
    size_t At = 0;
    auto Byte = [&] { return At < In.size() ? static_cast<uint8_t>(In[At++]) : uint8_t{0}; };
    while (At < In.size()) {
        const uint8_t Head = Byte();
        const Time D = (Head >> 3) * (Head >> 3) * 20 * Millisecond;
        Record R{Record::Quiet, D, {}, 0};
        switch (Head & 7) {
        case 0:
        case 7:
        case 1: {
            R.What = (Head & 7) == 1 ? Record::Reply : Record::ReplyAfterCr;
            const size_t Length = std::min<size_t>(Byte(), In.size() - At);
            R.Bytes = std::string(In.substr(At, Length));
            At += Length;
            break;
        }
        case 2: R.What = Record::Inputs, R.Value = Byte(); break;
        case 3: R.What = Record::Key, R.Value = Byte(); break;
        case 4: R.What = Record::Break; break;
        case 5: R.What = Record::Echo; break;
        default: R.What = Record::Quiet, R.Delay = 10 * D; break;
        }
        Out.push_back(std::move(R));
    }
    return Out;
}

// The far end of the line, playing its records in order.
class FuzzPeer : public SerialLine::FarEnd {
public:
    FuzzPeer(std::vector<Record> Records, Time Quiet, Time FirstBreak, bool HangUpOnDtr, PcModel::ModemInputs Inputs)
        : Records_(std::move(Records)), Quiet_(Quiet), FirstBreak_(FirstBreak), HangUpOnDtr_(HangUpOnDtr),
          Inputs_(Inputs) {}

    void Start(SerialLine::Wire& L) override {
        Line_ = &VirtualPc::LineOf(L);
        Arm(L.Now());
    }

    void OnByte(SerialLine::Wire& L, uint8_t B) override {
        if (Echo_) L.Send(std::string(1, static_cast<char>(B)));
        if (B == '\r' && WaitingForCr_) {
            WaitingForCr_ = false;
            At(L.Now() + Records_[Next_].Delay, Action::Fire);
        }
    }

    void OnModemControl(SerialLine::Wire& L, bool Dtr, bool) override {
        if (HangUpOnDtr_ && DtrWas_ && !Dtr) At(L.Now() + 50 * Millisecond, Action::DropCarrier);
        DtrWas_ = Dtr;
    }

    void OnWake(SerialLine::Wire& L) override {
        while (!Timers_.empty() && Timers_.begin()->first <= L.Now()) {
            const auto [A, Record] = Timers_.begin()->second;
            Timers_.erase(Timers_.begin());
            Do(VirtualPc::LineOf(L), A, Record);
        }
    }

private:
    enum class Action { Fire, CrWaitOver, RestoreCts, DropCarrier, Break };

    void At(Time When, Action A) {
        Timers_.emplace(When, std::make_pair(A, Next_));
        Line_->WakeAt(When);
    }

    // The next record starts: it waits for a CR, or for its delay.
    void Arm(Time Now) {
        if (Next_ >= Records_.size()) {
            At(std::max(Now + Quiet_, FirstBreak_), Action::Break);
            return;
        }
        if (Records_[Next_].What == Record::ReplyAfterCr) {
            WaitingForCr_ = true;
            At(Now + CrWaitsAtMost, Action::CrWaitOver);
        } else
            At(Now + Records_[Next_].Delay, Action::Fire);
    }

    void Inputs(VirtualPc::Line& L) { L.SetModemInputs(Inputs_); }

    void Do(VirtualPc::Line& L, Action A, size_t ForRecord) {
        VirtualPc::Machine& M = *VirtualPc::Machine::Current();
        switch (A) {
        case Action::CrWaitOver:
            if (WaitingForCr_ && Next_ == ForRecord) {
                WaitingForCr_ = false;
                break;
            }
            return;
        case Action::RestoreCts:
            if (!Inputs_.Cts) {
                Inputs_.Cts = true;
                Inputs(L);
            }
            return;
        case Action::DropCarrier:
            if (Inputs_.Dcd) {
                Inputs_.Dcd = false;
                Inputs(L);
            }
            return;
        case Action::Break:
            M.PressBreakLater(L.Now());
            At(L.Now() + BreakEvery, Action::Break);
            return;
        case Action::Fire:
            break;
        }
        const Record& R = Records_[Next_++];
        switch (R.What) {
        case Record::ReplyAfterCr:
        case Record::Reply: L.Send(R.Bytes); break;
        case Record::Inputs:
            Inputs_ = {(R.Value & 1) != 0, (R.Value & 2) != 0, (R.Value & 4) != 0, (R.Value & 8) != 0};
            Inputs(L);
            if (!Inputs_.Cts) At(L.Now() + CtsDropLasts, Action::RestoreCts);
            break;
        case Record::Key: M.PressKeyLater(L.Now(), R.Value ? VirtualPc::Key(static_cast<char>(R.Value)) : VirtualPc::KeyF1); break;
        case Record::Break: M.PressBreakLater(L.Now()); break;
        case Record::Echo: Echo_ = !Echo_; break;
        case Record::Quiet: break;
        }
        Arm(L.Now());
    }

    std::vector<Record> Records_;
    size_t Next_ = 0;
    Time Quiet_, FirstBreak_;
    bool HangUpOnDtr_;
    PcModel::ModemInputs Inputs_;
    VirtualPc::Line* Line_ = nullptr;
    // What falls due when, with the record that was next when it was set.
    std::multimap<Time, std::pair<Action, size_t>> Timers_;
    bool WaitingForCr_ = false;
    bool Echo_ = false;
    bool DtrWas_ = false;
};

std::vector<std::string> Words(std::string_view Tail) {
    std::vector<std::string> Out;
    std::string Word;
    for (const char C : Tail) {
        if (static_cast<unsigned char>(C) <= 32) {
            if (!Word.empty()) Out.push_back(Word);
            Word.clear();
        } else {
            Word.push_back(C);
        }
    }
    if (!Word.empty()) Out.push_back(Word);
    return Out;
}

// How long the command lines of the script may take at most, by the rules
// of each line; D: lines with the time the stand-in runs.
Time ScriptTime(const Reference::ScriptText& S, Time CommandTakes) {
    Time Total = 0;
    for (const std::string& Line : S.Commands) {
        if (Line.size() < 2 || Line[1] != ':') continue;
        const char C = Line[0] >= 'a' && Line[0] <= 'z' ? static_cast<char>(Line[0] - 'a' + 'A') : Line[0];
        if (C == 'S') Total += 3 * Second;
        if (C == 'H') Total += 17 * Second;
        if (C == 'D') Total += 3 * Second + CommandTakes;
        if (C == 'W') {
            const std::string_view Rest = std::string_view(Line).substr(2);
            const size_t Colon = Rest.find(':');
            if (Colon == std::string_view::npos) continue;
            const Reference::Parsed N = Reference::ParseInteger(Rest.substr(0, Colon));
            if (N.ErrorPos == 0 && N.Value >= 1 && N.Value <= 32767) Total += (N.Value + 2) * Second;
        }
        if (C == 'Q') break;
    }
    return Total;
}

std::string Visible(const std::string& S, size_t Max = 3000) {
    std::string Out;
    for (size_t i = 0; i < S.size() && i < Max; ++i) {
        const unsigned char C = static_cast<unsigned char>(S[i]);
        char B[8];
        if (C == '\n')
            Out += "<LF>\n";
        else if (C < 32 || C >= 127) {
            std::snprintf(B, sizeof B, "<%02X>", C);
            Out += B;
        } else
            Out.push_back(static_cast<char>(C));
    }
    return S.size() > Max ? Out + "..." : Out;
}

[[noreturn]] void Fail(const VirtualPc::RunResult& R, const std::string& Why) {
    std::fprintf(stderr, "whole run: %s\n  exit code %d, ended at %lld us%s%s\n  output:\n%s\n  line:\n%s\n", Why.c_str(),
                 R.ExitCode, static_cast<long long>(R.EndTime), R.Failure.empty() ? "" : ", ", R.Failure.c_str(),
                 Visible(R.Output.Bytes).c_str(), Visible(R.LineOut.Bytes).c_str());
    std::abort();
}

// Whether OpenPort finds a UART for Port: COM2 only where the BIOS has it,
// COM3 and COM4 at their standard addresses, COM1 for anything else.
bool OpensAt(int32_t Port, const uint16_t (&Bios)[4], const bool (&UartAt)[4]) {
    static constexpr uint16_t Bases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
    int Index = 0;
    if (Port == 2 && Bios[1] != 0) Index = 1;
    else if (Port == 3) Index = 2;
    else if (Port == 4) Index = 3;
    const uint16_t Base = Index >= 2 ? Bases[Index] : Bios[Index];
    for (int i = 0; i < 4; ++i)
        if (UartAt[i] && Bases[i] == Base) return true;
    return false;
}

bool Contains(const std::string& S, std::string_view Part) { return S.find(Part) != std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::vector<std::string_view> Parts =
        Split(std::string_view(reinterpret_cast<const char*>(Data), Size));
    const std::string Script(Parts[0]);
    const std::vector<std::string> Args =
        Words(Parts.size() > 1 ? Parts[1].substr(0, 126) : std::string_view(ScriptName));
    const std::string_view SetUp = Parts.size() > 2 ? Parts[2] : std::string_view();
    auto Option = [&](size_t i) { return i < SetUp.size() ? static_cast<uint8_t>(SetUp[i]) : uint8_t{0}; };
    const std::vector<Record> Records = DecodeRecords(Parts.size() > 3 ? Parts[3] : std::string_view());

    const uint8_t Flags = Option(0);
    const bool HasComspec = !(Flags & 1);
    const Time CommandTakes = Option(3) * 50 * Millisecond;
    const Reference::ScriptText Text = Reference::ReadScript(Script);
    const Time ScriptTakes = ScriptTime(Text, CommandTakes);
    if (ScriptTakes > ScriptBudget) return -1;

    VirtualPc::Machine M;
    // The start time on the command line, read as the rules read it.
    enum class Start { None, Bad, Reached, Never } Wait = Start::None;
    Time StartEnds = 0;
    const int Before = Option(2);
    int ClockSeconds = (Option(1) << 8 | Option(2)) * 2 % 86400;
    if (Args.size() >= 2) {
        const std::string_view Arg = Args[1];
        const Reference::Parsed Hour = Reference::ParseInteger(Arg.substr(0, 2));
        const Reference::Parsed Minute = Reference::ParseInteger(Arg.size() > 2 ? Arg.substr(2, 2) : "");
        if (Hour.ErrorPos || Minute.ErrorPos) {
            Wait = Start::Bad;
        } else {
            const int Total = static_cast<int16_t>(Hour.Value) * 60 + static_cast<int16_t>(Minute.Value);
            if (Total >= 0 && Total < 1440) {
                Wait = Start::Reached;
                ClockSeconds = (Total * 60 - Before + 86400) % 86400;
                StartEnds = Before * Second;
            } else {
                // A minute the clock never shows: only Ctrl-Break ends the wait.
                Wait = Start::Never;
                StartEnds = (Before + 1) * Second;
                M.PressBreakAt(StartEnds);
            }
        }
    }
    M.SetTimeOfDay(ClockSeconds / 3600, ClockSeconds / 60 % 60, ClockSeconds % 60);
    M.SetArgs(Args);
    M.AddFile(ScriptName, Script, Option(4) ? Option(4) * 8 : -1);
    if (HasComspec) M.AddEnv("COMSPEC", Comspec);
    M.SetCommandResult(Flags & 2 ? 8 : 0, CommandTakes);
    // The serial ports: the modem's UART first, as the peer is on line 0.
    static constexpr uint16_t Bases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
    static constexpr uint8_t Irqs[4] = {4, 3, 4, 3};
    const uint8_t Ports = Option(6);
    const int ModemPort = Ports & 3;
    bool UartAt[4] = {};
    M.RemoveUarts();
    M.AddUart(Bases[ModemPort], Irqs[ModemPort],
              Flags & 0x40 ? PcModel::Uart8250::Kind::Ns16550A : PcModel::Uart8250::Kind::Ins8250);
    UartAt[ModemPort] = true;
    int Uarts = 1;
    for (int i = 0; i < 4; ++i) {
        if (i == ModemPort || !(Ports & 4)) continue;
        M.AddUart(Bases[i], Irqs[i]);
        UartAt[i] = true;
        ++Uarts;
    }
    const uint16_t Bios[4] = {static_cast<uint16_t>(Ports & 8 ? 0 : 0x3F8), static_cast<uint16_t>(Ports & 16 ? 0x2F8 : 0),
                              0, 0};
    M.SetBiosComPorts(Bios[0], Bios[1], Bios[2], Bios[3]);
    const PcModel::ModemInputs Inputs{true, (Flags & 8) != 0, (Flags & 16) != 0, (Flags & 4) != 0};
    M.SetModemInputs(Inputs);

    // What the user does besides, and the bound on the whole run.
    bool CtrlC = false, Breaks = false, Keys = false;
    Time PeerTakes = 0;
    for (const Record& R : Records) {
        PeerTakes += R.Delay + CtsDropLasts;
        if (R.What == Record::ReplyAfterCr) PeerTakes += CrWaitsAtMost;
        if (R.What == Record::Key) Keys = true, CtrlC |= R.Value == 3;
        if (R.What == Record::Break) Breaks = true;
    }
    const Time Quiet = Option(5) * 2 * Second;
    const Time FirstBreak = StartEnds + 2 * Second;
    M.SetTimeLimit(StartEnds + PeerTakes + Quiet + FirstBreak + ScriptTakes + 600 * Second);
    FuzzPeer Peer(Records, Quiet, FirstBreak, Flags & 0x20, Inputs);
    M.ConnectPeer(&Peer);

    FuzzSupport::FreshLogicState();
    const VirtualPc::RunResult R = M.RunHere([&] {
        // The other ports hold CTS up, as a plug that loops it back would:
        // without it every byte sent there waits out the driver's bounded
        // poll, a path the modem's own line takes whenever its CTS drops.
        VirtualPc::Machine& Pc = *VirtualPc::Machine::Current();
        for (int i = 1; i < Uarts; ++i) Pc.Uart(i).SetModemInputs({true, true, false, false});
        ProgramEntry();
    });

    // RINGMATE_FUZZ_SHOW=1: the run, for a look at one input.
    static const bool Show = std::getenv("RINGMATE_FUZZ_SHOW") != nullptr;
    if (Show)
        std::fprintf(stderr, "exit code %d at %.3f s\n--- output:\n%s\n--- line:\n%s\n", R.ExitCode, R.EndTime / 1e6,
                     Visible(R.Output.Bytes, 100000).c_str(), Visible(R.LineOut.Bytes, 100000).c_str());

    // ---- However the run went ----
    if (R.How == VirtualPc::RunResult::Ending::Returned) Fail(R, "ProgramEntry returned");
    if (R.How == VirtualPc::RunResult::Ending::Failed) Fail(R, "the run did not end: " + R.Failure);
    const int Code = R.ExitCode;
    if (Code != 0 && Code != 1 && Code != 2 && Code != 255) Fail(R, "an exit code the program does not have");
    // The system's Ctrl-C exit may come before the banner is out.
    if (Code != 255 && R.Output.Bytes.compare(0, Banner.size(), Banner) != 0) Fail(R, "the banner does not come first");
    if (Code == 255 && !CtrlC && !Breaks) Fail(R, "exit code 255 with no Ctrl-C or Ctrl-Break from the user");
    const bool Named = !Args.empty() && Args[0].substr(0, 79) == ScriptName;
    // A read that fails part way may cut a header line short; what then is
    // the program's own choice (and a read at the very end of the file fails
    // too).
    const bool ReadFails = Option(4) && static_cast<size_t>(Option(4)) * 8 <= Script.size();
    if (Code == 2 && Named && !ReadFails) Fail(R, "the script file failed to open");
    // Every way out puts back what the process took over: its vectors, the
    // IRQ's mask, the interrupt flag, and nothing left in service. The Ctrl-C
    // exit of the system releases nothing of the program's but the vectors
    // the system keeps for every process.
    for (int n = 0; n < 256; ++n) {
        if (Code == 255 && n >= 0x08 && n <= 0x0F) continue;
        const Platform::FarAddress System{PcModel::Pc::SystemSegment, static_cast<uint16_t>(n * 4)};
        if (!(R.Vectors[n] == System)) Fail(R, "vector " + std::to_string(n) + " was not put back");
    }
    if (Code != 255 && R.PicMask != 0xB8) Fail(R, "the 8259's mask was not put back");
    if (R.PicInService != 0) Fail(R, "an interrupt was left in service at the 8259");
    if (!R.InterruptFlag) Fail(R, "the process ended with interrupts disabled");
    for (const VirtualPc::CommandRun& C : R.Commands) {
        if (C.Program != (HasComspec ? Comspec : "")) Fail(R, "a command ran with another interpreter: " + C.Program);
        if (C.Tail.compare(0, 3, "/C ") != 0 || C.Tail.size() > 126) Fail(R, "a command tail out of form: " + C.Tail);
    }

    // ---- Where only the command line and the header decide ----
    if (Keys || Breaks) return 0;
    const Reference::Parsed Port = Reference::ParseInteger(Text.Header[0]);
    const Reference::Parsed Baud = Reference::ParseInteger(Text.Header[1]);
    const int32_t Speed = Baud.ErrorPos ? 0 : Baud.Value;
    int WantCode = -1;
    std::string WantText;
    if (Args.empty())
        WantCode = 1, WantText = "  Usage:  Ringmate  ScriptFile.Ext  <HHMM>\n\r\n";
    else if (Wait == Start::Bad)
        WantCode = 1, WantText = "\r\n\a  ERROR in start time, must be in HHMM format.\r\n\r\n";
    else if (Wait == Start::Never)
        WantCode = 0, WantText = "\r\n\n  Control-Break Pressed, halting..\r\n\r\n";
    else if (!Named)
        WantCode = 2, WantText = "\a    ERROR opening Script file !\n\r\n";
    else if (ReadFails)
        return 0;
    else if (Port.ErrorPos || Port.Value < 1 || Port.Value > 4)
        WantCode = 1, WantText = "    ERROR in port number !\a\r\n";
    else if (Speed < 1200 || Speed > 64800 || Speed % 1200)
        WantCode = 1, WantText = "    ERROR in baud rate !\a\r\n";
    else if (!OpensAt(Port.Value, Bios, UartAt))
        WantCode = 1, WantText = "    ERROR opening COM port " + std::to_string(Port.Value) + "\a\r\n";
    if (WantCode < 0) {
        if (Code != 0 && Code != 1) Fail(R, "a dial that ended neither by the user, the script nor an error");
    } else if (Code != WantCode || !Contains(R.Output.Bytes, WantText)) {
        Fail(R, "expected exit code " + std::to_string(WantCode) + " after \"" + Visible(WantText) + "\"");
    }
    return 0;
}
