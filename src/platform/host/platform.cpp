// The seam on Linux. The hardware operations go to the software PC; the DOS
// services are the process's own.

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/args.h"
#include "platform/host/clock.h"
#include "platform/host/com_ports.h"
#include "platform/host/idle.h"
#include "platform/host/keys/keyboard.h"
#include "platform/host/machine.h"
#include "platform/host/run_summary.h"
#include "platform/host/signals.h"
#include "platform/host/transcript.h"
#include "platform/platform.h"

namespace Host {
namespace {
int TextFile = -1;
int64_t TextRead = 0;  // bytes of it read so far
constexpr int64_t LargestScript = 1 << 20;
}  // namespace
}  // namespace Host

namespace Platform {
namespace {

// The software PC, held for one operation, once any signal that came in
// since the last one has been acted on: every operation is a point at which
// the processor would have taken a Ctrl-Break.
class Serviced {
public:
    Serviced() { Host::ServiceSignals(); }
    PcModel::Pc& Pc() { return Host::Machine(); }

private:
    Host::MachineHold Hold_;
};

std::string Bytes(Base::Text T) { return std::string(T.Data, T.Length); }

constexpr uint16_t ComTwoEntry = 0x0002;  // COM2's base address in the BIOS table

// "ERROR opening Script file !" is all the program says, as on DOS; which
// file and why is the first thing its user will want to know.
uint16_t ScriptNotOpened(const std::string& Path, int Error) {
    const std::string Said = "ringmate: the script " + Path + " cannot be opened: " + std::strerror(Error) + "\n";
    WriteStandardError(Said.data(), static_cast<uint16_t>(std::min<size_t>(Said.size(), 65535)));
    return static_cast<uint16_t>(Error);
}

}  // namespace

uint8_t PortIn(uint16_t Port) {
    Serviced S;
    Host::BeforeAccess(Port);
    const uint8_t Value = S.Pc().In(Port);
    Host::AfterRead(Port);
    return Value;
}
void PortOut(uint16_t Port, uint8_t Value) {
    Serviced S;
    Host::BeforeAccess(Port);
    S.Pc().Out(Port, Value);
    S.Pc().ServiceInterrupts();
}
void PortOutWord(uint16_t Port, uint16_t Value) {
    Serviced S;
    Host::BeforeAccess(Port);
    Host::BeforeAccess(static_cast<uint16_t>(Port + 1));
    S.Pc().OutWord(Port, Value);
    S.Pc().ServiceInterrupts();
}
uint16_t ReadBiosWord(uint16_t Offset) {
    const uint16_t Value = Serviced().Pc().BiosWord(Offset);
    // The driver looks at COM2's entry only for a header's port 2, and an
    // empty one sends the call to COM1 without a word, as on DOS.
    if (Offset == ComTwoEntry && Value == 0) Host::SayComTwoFallback();
    return Value;
}
void WriteBiosWord(uint16_t Offset, uint16_t Value) { Serviced().Pc().SetBiosWord(Offset, Value); }
FarAddress GetVector(uint8_t Number) { return Serviced().Pc().Vector(Number); }
void SetVector(uint8_t Number, FarAddress Address) { Serviced().Pc().SetVector(Number, Address); }
FarAddress InterruptEntry(InterruptHandler Handler) { return Serviced().Pc().EntryFor(Handler); }
void DisableInterrupts() { Serviced().Pc().SetInterruptFlag(false); }
void EnableInterrupts() {
    Serviced S;
    S.Pc().SetInterruptFlag(true);
    Host::ServiceSignals();
    S.Pc().ServiceInterrupts();
}

TimeOfDay GetTimeOfDay() {
    Serviced S;
    timespec Real{};
    clock_gettime(CLOCK_REALTIME, &Real);
    tm Local{};
    const time_t Seconds = Real.tv_sec;
    localtime_r(&Seconds, &Local);
    return {static_cast<uint8_t>(Local.tm_hour), static_cast<uint8_t>(Local.tm_min),
            static_cast<uint8_t>(Local.tm_sec > 59 ? 59 : Local.tm_sec), static_cast<uint8_t>(Real.tv_nsec / 10000000)};
}

TickCount ReadTickCount() {
    Serviced S;
    const uint32_t Ticks = Host::TicksNow();
    return {static_cast<uint16_t>(Ticks >> 16), static_cast<uint16_t>(Ticks & 0xFFFF)};
}

bool KeyWaiting() {
    Serviced S;
    const int64_t Now = Host::MonotonicNow();
    Host::Keyboard::Poll(Now);
    return Host::Keyboard::KeyWaiting(Now);
}
uint16_t ReadKey() {
    Serviced S;
    return Host::Keyboard::ReadKey(Host::MonotonicNow());
}

// Linux has no break checking of its own to switch; Ctrl-C is always seen.
void SetBreakChecking(bool) {}

uint16_t GetEnvVar(Base::Text Name, char* Value, uint16_t Capacity) {
    std::string Upper = Bytes(Name);
    for (char& C : Upper)
        if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
    const char* Found = std::getenv(Upper.c_str());
    // The command interpreter a Linux system always has.
    if (!Found && Upper == "COMSPEC") Found = "/bin/sh";
    if (!Found) return 0;
    size_t Length = std::strlen(Found);
    if (Length > Capacity) Length = Capacity;
    std::memcpy(Value, Found, Length);
    return static_cast<uint16_t>(Length);
}

uint16_t OpenTextFile(Base::Text Name) {
    Serviced S;
    CloseTextFile();
    const std::string Path = Bytes(Name);
    // A name with a NUL in it names no file, whatever its first part would.
    if (Path.empty() || Path.find('\0') != std::string::npos) return ScriptNotOpened(Path, ENOENT);
    for (;;) {
        Host::TextFile = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
        if (Host::TextFile >= 0) return 0;
        if (errno != EINTR) return ScriptNotOpened(Path, errno ? errno : EIO);
        // An open a signal cut short (a FIFO with no writer yet) failed for
        // no fault of the file. A SIGTERM and the like end the run here; a
        // Ctrl-C is the user's break, and since no port is open yet it ends
        // the run as a break in the start-time wait does.
        if (Host::PendingExitSignal()) Host::ServiceSignals();
        if (Host::TakeBreak()) {
            constexpr char Halting[] = "\r\n\n  Control-Break Pressed, halting..\r\n\r\n";
            WriteStandardOutput(Halting, sizeof Halting - 1);
            ExitProcess(0);  // ended by the user
        }
    }
}

int32_t ReadTextFile(char* Buffer, uint16_t Capacity) {
    Serviced S;
    if (Host::TextFile < 0) return -1;
    // A script is a file of text, or text through a pipe: a device gives
    // bytes without end (/dev/zero) or none that mean anything, and past any
    // script's size the program would read on for as long as it is fed.
    // Either is a file that cannot be read.
    struct stat File{};
    if (fstat(Host::TextFile, &File) != 0 || !(S_ISREG(File.st_mode) || S_ISFIFO(File.st_mode))) return -1;
    if (S_ISREG(File.st_mode) && File.st_size > Host::LargestScript) return -1;
    for (;;) {
        const ssize_t N = read(Host::TextFile, Buffer, Capacity);
        if (N < 0 && errno == EINTR) continue;
        if (N < 0) return -1;
        Host::TextRead += N;
        return Host::TextRead > Host::LargestScript ? -1 : static_cast<int32_t>(N);
    }
}

void CloseTextFile() {
    if (Host::TextFile >= 0) close(Host::TextFile);
    Host::TextFile = -1;
    Host::TextRead = 0;
}

void WriteStandardOutput(const char* Data, uint16_t Length) {
    { Serviced S; }
    Host::Summary::Wrote(Data, Length);
    // Unbuffered: what the program writes stands on the console at once.
    while (Length > 0) {
        const ssize_t N = write(STDOUT_FILENO, Data, Length);
        if (N < 0 && errno == EINTR) continue;
        if (N <= 0) return;  // a closed or full output loses the text, never the run
        Data += N;
        Length = static_cast<uint16_t>(Length - N);
    }
}

void WriteStandardError(const char* Data, uint16_t Length) {
    while (Length > 0) {
        const ssize_t N = write(STDERR_FILENO, Data, Length);
        if (N < 0 && errno == EINTR) continue;
        if (N <= 0) return;
        Data += N;
        Length = static_cast<uint16_t>(Length - N);
    }
}

void ExitProcess(uint8_t Code) {
    // With no script the only way out is the usage exit.
    if (Host::UsageAnswers() && Code == 1) Code = 0;
    CloseTextFile();
    if (Code != 0) Host::ExplainCarrierLoss();
    Host::ReleaseLines(false);
    Host::Transcript::Event(::Transcript::ExitCode(Code));
    Host::Transcript::Flush();
    Host::Summary::Say(Code);
    Host::Keyboard::Restore();
    {
        std::lock_guard<std::recursive_mutex> Hold(Host::MachineLock());
        Host::Machine().RestoreProcessVectors();
    }
    _exit(Code);
}

}  // namespace Platform
