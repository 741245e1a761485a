// The seam on the virtual PC: each operation is one step of the machine that
// is running the process.

#include <string>

#include "platform/platform.h"
#include "platform/virtual/process.h"

namespace Platform {
namespace {

VirtualPc::Process& M() { return *VirtualPc::Process::Current(); }

std::string Bytes(Base::Text T) { return std::string(T.Data, T.Length); }

// DOS keeps at most this much of a command tail.
constexpr uint16_t CommandTailLimit = 126;

}  // namespace

uint8_t PortIn(uint16_t Port) {
    M().Step();
    return M().Pc().In(Port);
}

void PortOut(uint16_t Port, uint8_t Value) {
    M().Step();
    M().Pc().Out(Port, Value);
    M().AfterOperation();
}

void PortOutWord(uint16_t Port, uint16_t Value) {
    M().Step();
    M().Pc().OutWord(Port, Value);
    M().AfterOperation();
}

uint16_t ReadBiosWord(uint16_t Offset) {
    M().Step();
    return M().Pc().BiosWord(Offset);
}

void WriteBiosWord(uint16_t Offset, uint16_t Value) {
    M().Step();
    M().Pc().SetBiosWord(Offset, Value);
}

FarAddress GetVector(uint8_t Number) {
    M().DosCall(false);
    return M().Pc().Vector(Number);
}

void SetVector(uint8_t Number, FarAddress Address) {
    M().DosCall(false);
    M().Pc().SetVector(Number, Address);
}

FarAddress InterruptEntry(InterruptHandler Handler) { return M().Pc().EntryFor(Handler); }

void DisableInterrupts() {
    M().Step();
    M().Pc().SetInterruptFlag(false);
}

void EnableInterrupts() {
    M().Step();
    M().Pc().SetInterruptFlag(true);
    M().AfterOperation();
}

TimeOfDay GetTimeOfDay() {
    M().DosCall(false);
    return M().TimeOfDayNow();
}

TickCount ReadTickCount() {
    M().Step();
    const uint32_t Ticks = M().TicksNow();
    return {static_cast<uint16_t>(Ticks >> 16), static_cast<uint16_t>(Ticks & 0xFFFF)};
}

bool KeyWaiting() { return M().KeyWaiting(); }
uint16_t ReadKey() { return M().ReadKey(); }

void SetBreakChecking(bool On) {
    M().DosCall(false);
    M().SetBreakChecking(On);
}

uint16_t ArgCount() { return static_cast<uint16_t>(M().Args().size()); }

Base::Text ArgText(uint16_t Number) {
    if (Number < 1 || Number > M().Args().size()) return {};
    const std::string& Arg = M().Args()[Number - 1];
    return {Arg.data(), static_cast<uint16_t>(Arg.size() > 65535 ? 65535 : Arg.size())};
}

uint16_t GetEnvVar(Base::Text Name, char* Value, uint16_t Capacity) {
    std::string Upper = Bytes(Name);
    for (char& C : Upper)
        if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
    return M().GetEnv(Upper, Value, Capacity);
}

uint16_t RunCommand(Base::Text Program, Base::Text Tail) {
    return M().RunCommand(Bytes(Program), Bytes(Tail.Head(CommandTailLimit)));
}

uint16_t OpenTextFile(Base::Text Name) { return M().OpenFile(Bytes(Name)); }
int32_t ReadTextFile(char* Buffer, uint16_t Capacity) { return M().ReadFile(Buffer, Capacity); }
void CloseTextFile() { M().CloseFile(); }

void WriteStandardOutput(const char* Data, uint16_t Length) { M().WriteOutput(Data, Length); }

// Carried back with the notes, one per call, so a test can read it apart
// from standard output.
void WriteStandardError(const char* Data, uint16_t Length) { M().Note("stderr: " + std::string(Data, Length)); }

void NoteActivity(Activity What, uint16_t Line, int16_t Value, Base::Text Text) {
    M().NoteActivity(What, Line, Value, Bytes(Text));
}

void ExitProcess(uint8_t Code) { M().Exit(Code); }

void Idle() {
    M().CountIdle();
    M().IdleUntilSomethingHappens();
}

// Virtual time costs nothing to pass tick by tick, and the tests count the
// yields of a wait by the tick.
void IdleUntil(int32_t) { Idle(); }
// So does the start-time wait's: tick by tick, as on DOS.
void IdleUntilClock(int32_t) { Idle(); }

}  // namespace Platform
