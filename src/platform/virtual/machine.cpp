// The test-facing machine: its set-up, and the hooks a test or a peer uses
// inside a run, each handed to the process being played.
#include "platform/virtual/machine.h"

#include "platform/pcmodel/bios_clock.h"
#include "platform/virtual/process.h"

namespace VirtualPc {

Machine::Machine() { AddUart(0x3F8, 4); }

Machine::~Machine() = default;

// ---- Set-up -----------------------------------------------------------------

void Machine::SetTimeOfDay(int Hours, int Minutes, int Seconds, int Hundredths) {
    // 12:30:15.50 gives 45,015,500,000 microseconds, which is why the hours and hundredths are
    // widened before multiplying.
    StartOfDay_ = ((int64_t{Hours} * 60 + Minutes) * 60 + Seconds) * Second + int64_t{Hundredths} * 10 * Millisecond;
    // 24:00 becomes midnight, 0.
    StartOfDay_ %= Day;
}

void Machine::SetTickCount(uint32_t Ticks) {
    // The first microsecond at which the BIOS count reads Ticks.
    StartOfDay_ = PcModel::MicrosOfTick(Ticks);
}

void Machine::SetArgs(std::vector<std::string> Args) { Args_ = std::move(Args); }
void Machine::AddEnv(std::string Name, std::string Value) { Env_.emplace_back(std::move(Name), std::move(Value)); }
void Machine::AddFile(std::string Name, std::string Contents, int64_t FailAt) {
    // A name added twice keeps the last contents, unlike an environment entry. With FailAt 5 a
    // ten-byte file gives its first five bytes, and the next read fails.
    Files_[std::move(Name)] = {std::move(Contents), FailAt};
}
void Machine::PressKeyAt(Time At, uint16_t Key) { Keys_.emplace_back(At, Key); }
void Machine::PressBreakAt(Time At) { Breaks_.push_back(At); }
void Machine::SetCommandResult(uint16_t Result, Time Duration) {
    // A nonzero Result means the command never starts, and Duration then plays no part.
    CommandResult_ = Result;
    CommandDuration_ = Duration;
}
void Machine::SetBiosComPorts(uint16_t Com1, uint16_t Com2, uint16_t Com3, uint16_t Com4) {
    // Changes the BIOS table only; the UARTs themselves come from AddUart, so a test can make the
    // two disagree.
    BiosComPorts_[0] = Com1;
    BiosComPorts_[1] = Com2;
    BiosComPorts_[2] = Com3;
    BiosComPorts_[3] = Com4;
}
void Machine::AddUart(uint16_t Base, uint8_t Irq, PcModel::Uart8250::Kind Kind) {
    Uarts_.push_back({Base, Irq, Kind});
}
void Machine::RemoveUarts() { Uarts_.clear(); }
// With null the line has no far end, and events meant for one are passed over.
void Machine::ConnectPeer(SerialLine::FarEnd* P) { Peer_ = P; }
void Machine::SetModemInputs(const PcModel::ModemInputs& Inputs) { InitialInputs_ = Inputs; }
void Machine::SetPicMask(uint8_t Mask) { PicMask_ = Mask; }

// ---- Inside a run -------------------------------------------------------------

Machine* Machine::Current() {
    Process* const P = Process::Current();
    return P ? &P->Owner() : nullptr;
}

// This and the calls below follow Running_ without a test, so they may be used only during a run;
// Current() tells whether there is one.
PcModel::Pc& Machine::Pc() { return Running_->Pc(); }
PcModel::Uart8250& Machine::Uart(int Index) { return Running_->Uart(Index); }
Time Machine::Now() const { return Running_->Now(); }
uint32_t Machine::TicksNow() const { return Running_->TicksNow(); }
void Machine::PressKeyLater(Time At, uint16_t Key) { Running_->PressKeyLater(At, Key); }
void Machine::PressBreakLater(Time At) { Running_->PressBreakLater(At); }
void Machine::Note(std::string Text) { Running_->Note(std::move(Text)); }
void Machine::RecordPeerHistory(std::vector<PeerEvent> History) { Running_->RecordPeerHistory(std::move(History)); }
void Machine::RecordRing(RingRecord Ring) { Running_->RecordRing(Ring); }
void Machine::SetExitHook(std::function<void()> Hook) { Running_->SetExitHook(std::move(Hook)); }
uint64_t Machine::IdleCalls() const { return Running_->IdleCalls(); }
// Costs a microsecond and applies what is due, as any seam call does.
bool Machine::KeyWaiting() { return Running_->KeyWaiting(); }
// Counts as a DOS call: with break checking on, a waiting Ctrl-C is acted on here and may end the
// process.
int32_t Machine::ReadFile(char* Buffer, uint16_t Capacity) { return Running_->ReadFile(Buffer, Capacity); }

}  // namespace VirtualPc
