// The seam on Linux. The hardware operations go to the software PC; the DOS
// services are the process's own.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/host.h"
#include "platform/platform.h"

extern char** environ;

namespace Host {
namespace {
int ArgTotal = 0;
char** ArgValues = nullptr;
int TextFile = -1;
}  // namespace

void SetArgs(int Count, char** Values) {
    ArgTotal = Count;
    ArgValues = Values;
}

}  // namespace Host

namespace Platform {
namespace {

// The software PC, once any Ctrl-Break that came in since the last call has
// been handed on: every operation is a point at which the processor would
// have taken it.
PcModel::Pc& ServicedPc() {
    Host::DeliverPendingBreak();
    return Host::Machine();
}

std::string Bytes(Base::Text T) { return std::string(T.Data, T.Length); }

constexpr uint16_t CommandTailLimit = 126;

}  // namespace

uint8_t PortIn(uint16_t Port) { return ServicedPc().In(Port); }
void PortOut(uint16_t Port, uint8_t Value) {
    ServicedPc().Out(Port, Value);
    Host::Machine().ServiceInterrupts();
}
void PortOutWord(uint16_t Port, uint16_t Value) {
    ServicedPc().OutWord(Port, Value);
    Host::Machine().ServiceInterrupts();
}
uint16_t ReadBiosWord(uint16_t Offset) { return ServicedPc().BiosWord(Offset); }
void WriteBiosWord(uint16_t Offset, uint16_t Value) { ServicedPc().SetBiosWord(Offset, Value); }
FarAddress GetVector(uint8_t Number) { return ServicedPc().Vector(Number); }
void SetVector(uint8_t Number, FarAddress Address) { ServicedPc().SetVector(Number, Address); }
FarAddress InterruptEntry(InterruptHandler Handler) { return Host::Machine().EntryFor(Handler); }
void DisableInterrupts() { ServicedPc().SetInterruptFlag(false); }
void EnableInterrupts() {
    ServicedPc().SetInterruptFlag(true);
    Host::DeliverPendingBreak();
    Host::Machine().ServiceInterrupts();
}

TimeOfDay GetTimeOfDay() {
    ServicedPc();
    timespec Real{};
    clock_gettime(CLOCK_REALTIME, &Real);
    tm Local{};
    const time_t Seconds = Real.tv_sec;
    localtime_r(&Seconds, &Local);
    return {static_cast<uint8_t>(Local.tm_hour), static_cast<uint8_t>(Local.tm_min),
            static_cast<uint8_t>(Local.tm_sec > 59 ? 59 : Local.tm_sec), static_cast<uint8_t>(Real.tv_nsec / 10000000)};
}

TickCount ReadTickCount() {
    ServicedPc();
    const uint32_t Ticks = Host::TicksNow();
    return {static_cast<uint16_t>(Ticks >> 16), static_cast<uint16_t>(Ticks & 0xFFFF)};
}

// No keyboard yet: a run without one simply sees no keys.
bool KeyWaiting() {
    ServicedPc();
    return false;
}
uint16_t ReadKey() { return 0; }

// Linux has no break checking of its own to switch; Ctrl-C is always seen.
void SetBreakChecking(bool) {}

uint16_t ArgCount() { return static_cast<uint16_t>(Host::ArgTotal > 1 ? Host::ArgTotal - 1 : 0); }

Base::Text ArgText(uint16_t Number) {
    if (Number < 1 || Number >= Host::ArgTotal) return {};
    const char* Arg = Host::ArgValues[Number];
    const size_t Length = std::strlen(Arg);
    return {Arg, static_cast<uint16_t>(Length > 65535 ? 65535 : Length)};
}

uint16_t GetEnvVar(Base::Text Name, char* Value, uint16_t Capacity) {
    std::string Upper = Bytes(Name);
    for (char& C : Upper)
        if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
    const char* Found = std::getenv(Upper.c_str());
    if (!Found) return 0;
    size_t Length = std::strlen(Found);
    if (Length > Capacity) Length = Capacity;
    std::memcpy(Value, Found, Length);
    return static_cast<uint16_t>(Length);
}

uint16_t RunCommand(Base::Text Program, Base::Text Tail) {
    // "/C command" is the DOS interpreter's way of saying what sh says with -c.
    std::string Command = Bytes(Tail.Head(CommandTailLimit));
    std::string Flag = "-c";
    if (Command.size() >= 2 && Command[0] == '/' && (Command[1] == 'C' || Command[1] == 'c'))
        Command.erase(0, Command.size() > 2 && Command[2] == ' ' ? 3 : 2);
    std::string Path = Bytes(Program);
    if (Path.empty() || Path.find('\0') != std::string::npos) return ENOENT;
    char* Argv[] = {Path.data(), Flag.data(), Command.data(), nullptr};
    pid_t Child = 0;
    const int Failed = posix_spawn(&Child, Path.c_str(), nullptr, nullptr, Argv, environ);
    if (Failed != 0) return static_cast<uint16_t>(Failed);
    int Status = 0;
    while (waitpid(Child, &Status, 0) < 0 && errno == EINTR) {
    }
    return 0;
}

uint16_t OpenTextFile(Base::Text Name) {
    ServicedPc();
    CloseTextFile();
    const std::string Path = Bytes(Name);
    // A name with a NUL in it names no file, whatever its first part would.
    if (Path.empty() || Path.find('\0') != std::string::npos) return ENOENT;
    Host::TextFile = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    return Host::TextFile < 0 ? static_cast<uint16_t>(errno ? errno : EIO) : 0;
}

int32_t ReadTextFile(char* Buffer, uint16_t Capacity) {
    ServicedPc();
    if (Host::TextFile < 0) return -1;
    for (;;) {
        const ssize_t N = read(Host::TextFile, Buffer, Capacity);
        if (N < 0 && errno == EINTR) continue;
        return N < 0 ? -1 : static_cast<int32_t>(N);
    }
}

void CloseTextFile() {
    if (Host::TextFile >= 0) close(Host::TextFile);
    Host::TextFile = -1;
}

void WriteStandardOutput(const char* Data, uint16_t Length) {
    ServicedPc();
    // Unbuffered: what the program writes stands on the console at once.
    while (Length > 0) {
        const ssize_t N = write(STDOUT_FILENO, Data, Length);
        if (N < 0 && errno == EINTR) continue;
        if (N <= 0) return;  // a closed or full output loses the text, never the run
        Data += N;
        Length = static_cast<uint16_t>(Length - N);
    }
}

void ExitProcess(uint8_t Code) {
    CloseTextFile();
    Host::Machine().RestoreProcessVectors();
    _exit(Code);
}

void Idle() {
    Host::SleepUntilNextTick();
    ServicedPc();
}

}  // namespace Platform
