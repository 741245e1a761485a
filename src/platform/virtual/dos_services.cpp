// DOS and the BIOS as the virtual process sees them: the keyboard and its
// Ctrl-Break, DOS's looks for Ctrl-C, the environment, the script file, the
// command interpreter stand-in and standard output.
#include <algorithm>

#include "platform/virtual/process.h"

namespace VirtualPc {
namespace {

// The BIOS keeps 15 keystrokes; one more is lost with a beep.
constexpr size_t KeyBufferSize = 15;
constexpr uint16_t BiosBreakFlagOffset = 0x71;
constexpr uint8_t CtrlBreakVector = 0x1B;
constexpr uint8_t CtrlCVector = 0x23;
// EXEC and OPEN find no file by this name.
constexpr uint16_t FileNotFound = 2;

}  // namespace

// ---- The keyboard -------------------------------------------------------------

void Process::PressKey(uint16_t Key) {
    if (KeyBuffer_.size() < KeyBufferSize) KeyBuffer_.push_back(Key);
}

// What the BIOS keyboard handler does with Ctrl-Break: it empties the key
// buffer, notes the break in the BIOS data area, calls vector 1Bh, and leaves
// a key of 0 behind.
void Process::DeliverBreak() {
    BreakPending_ = false;
    KeyBuffer_.clear();
    Pc_.SetBiosWord(BiosBreakFlagOffset, static_cast<uint16_t>(Pc_.BiosWord(BiosBreakFlagOffset) | 0x80));
    // The system's own handler turns it into a Ctrl-C for DOS's next check.
    if (!Pc_.Interrupt(CtrlBreakVector)) SystemBreakPending_ = true;
    KeyBuffer_.push_back(0x0000);
}

bool Process::KeyWaiting() {
    Step();
    return !KeyBuffer_.empty();
}

uint16_t Process::ReadKey() {
    Step();
    while (KeyBuffer_.empty()) {
        if (KeysToCome_ == 0 && !BreakPending_) return 0;
        IdleUntilSomethingHappens();
    }
    const uint16_t Key = KeyBuffer_.front();
    KeyBuffer_.erase(KeyBuffer_.begin());
    return Key;
}

// ---- DOS ----------------------------------------------------------------------

// DOS looks for Ctrl-C at its calls: at console input and output always, at
// every other call once break checking is on. A child program deals with
// its own.
void Process::DosCall(bool ConsoleIo) {
    Step();
    if (InCommand_ || !(ConsoleIo || BreakChecking_)) return;
    const bool CtrlCTyped = !KeyBuffer_.empty() && (KeyBuffer_.front() & 0xFF) == 0x03;
    if (!CtrlCTyped && !SystemBreakPending_) return;
    if (CtrlCTyped) KeyBuffer_.erase(KeyBuffer_.begin());
    SystemBreakPending_ = false;
    // A handler of the program's that returns lets the call go on.
    if (!Pc_.Interrupt(CtrlCVector)) Exit(255);
}

const std::vector<std::string>& Process::Args() const { return Owner_.Args_; }

uint16_t Process::GetEnv(const std::string& UpperName, char* Value, uint16_t Capacity) const {
    for (const auto& [Name, Text] : Owner_.Env_) {
        if (Name != UpperName) continue;
        const uint16_t Length = static_cast<uint16_t>(std::min<size_t>(Text.size(), Capacity));
        std::copy_n(Text.data(), Length, Value);
        return Length;
    }
    return 0;
}

uint16_t Process::RunCommand(const std::string& Program, const std::string& Tail) {
    DosCall(false);
    Result_.Commands.push_back({Now_, Program, Tail});
    if (Program.empty()) return FileNotFound;
    Transcript::Record* const Record = Owner_.Transcript_;
    // Said as the Linux program says it, which runs it with a shell.
    if (Record) Record->Note(Transcript::Event, Transcript::CommandStarted(Transcript::AsShellCommand(Program, Tail)));
    if (Owner_.CommandResult_ != 0) {
        if (Record)
            Record->Note(Transcript::Event, "command not started: DOS error " + std::to_string(Owner_.CommandResult_));
        return Owner_.CommandResult_;
    }
    Pc_.SwapProcessVectors();
    InCommand_ = true;
    IdleUntil(Now_ + Owner_.CommandDuration_);
    // Whatever Ctrl-C the child had coming ended with it.
    SystemBreakPending_ = false;
    InCommand_ = false;
    Pc_.SwapProcessVectors();
    if (Record) Record->Note(Transcript::Event, Transcript::CommandEnded(0));
    return 0;
}

uint16_t Process::OpenFile(const std::string& Name) {
    DosCall(false);
    const auto Found = Owner_.Files_.find(Name);
    if (Found == Owner_.Files_.end()) return FileNotFound;
    OpenFile_ = &Found->second;
    FilePosition_ = 0;
    return 0;
}

int32_t Process::ReadFile(char* Buffer, uint16_t Capacity) {
    DosCall(false);
    if (!OpenFile_) return -1;
    size_t End = OpenFile_->Contents.size();
    if (OpenFile_->FailAt >= 0) {
        if (FilePosition_ >= static_cast<size_t>(OpenFile_->FailAt)) return -1;
        End = std::min(End, static_cast<size_t>(OpenFile_->FailAt));
    }
    const size_t Count = std::min<size_t>(Capacity, End - FilePosition_);
    std::copy_n(OpenFile_->Contents.data() + FilePosition_, Count, Buffer);
    FilePosition_ += Count;
    return static_cast<int32_t>(Count);
}

void Process::CloseFile() {
    DosCall(false);
    OpenFile_ = nullptr;
}

void Process::WriteOutput(const char* Data, uint16_t Length) {
    DosCall(true);
    for (uint16_t i = 0; i < Length; ++i) Result_.Output.Add(Now_, Data[i]);
}

}  // namespace VirtualPc
