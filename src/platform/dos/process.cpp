// The process: start-up, the command tail, the environment, the vectors
// the system lent us, running a DOS command, Ctrl-C, and the exit.

#include "comport/comport.h"
#include "platform/dos/dos.h"
#include "platform/platform.h"

namespace Dos {
namespace {

// Every vector the program or a library of its kind may take over. They
// are put back at every exit, and lent back to a child a command runs.
constexpr uint8_t SavedNumbers[] = {0x00, 0x02, 0x1B, 0x23, 0x24, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39,
                                    0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x75};
constexpr uint16_t SavedTotal = sizeof SavedNumbers;
Platform::FarAddress Saved[SavedTotal];

constexpr uint16_t CommandTailLength = 0x80;  // in the PSP: a count, then the text
constexpr uint16_t EnvironmentSegment = 0x2C;
constexpr uint16_t Fcb1 = 0x5C, Fcb2 = 0x6C;
constexpr uint16_t TailLimit = 126;
constexpr uint16_t PathLimit = 127;

// The command tail, copied out of the PSP before DOS can use that space as
// its default transfer area.
char Tail[128];
constexpr uint16_t MaxWords = 64;
uint16_t WordStart[MaxWords];
uint16_t WordLength[MaxWords];
uint16_t Words = 0;

void SplitCommandTail() {
    uint16_t Length = FarReadByte(Segment(), CommandTailLength);
    if (Length > 127) Length = 127;
    for (uint16_t i = 0; i < Length; ++i) Tail[i] = static_cast<char>(FarReadByte(Segment(), 0x81 + i));
    uint16_t i = 0;
    while (i < Length && Words < MaxWords) {
        while (i < Length && static_cast<uint8_t>(Tail[i]) <= 32) ++i;
        if (i == Length) break;
        WordStart[Words] = i;
        while (i < Length && static_cast<uint8_t>(Tail[i]) > 32) ++i;
        WordLength[Words] = static_cast<uint16_t>(i - WordStart[Words]);
        ++Words;
    }
}

void SaveVectors() {
    for (uint16_t i = 0; i < SavedTotal; ++i) Saved[i] = Platform::GetVector(SavedNumbers[i]);
}

// The system's Ctrl-C exit would leave our serial vector pointing into
// memory DOS is about to give away, a crash waiting for the next byte. So
// Ctrl-C ends the run here: the port released fully (the modem hangs up),
// the vectors back, 255, and nothing written.
void CtrlCExit() {
    ComPort::ClosePort();
    Platform::ExitProcess(255);
}

}  // namespace

void RestoreVectors() {
    for (uint16_t i = 0; i < SavedTotal; ++i) Platform::SetVector(SavedNumbers[i], Saved[i]);
}

void SwapVectors() {
    for (uint16_t i = 0; i < SavedTotal; ++i) {
        const Platform::FarAddress Ours = Platform::GetVector(SavedNumbers[i]);
        Platform::SetVector(SavedNumbers[i], Saved[i]);
        Saved[i] = Ours;
    }
}

}  // namespace Dos

extern "C" [[noreturn]] void DosStart() {
    Dos::SplitCommandTail();
    Dos::SaveVectors();
    Platform::SetVector(0x24, {Dos::Segment(), Dos::Near(reinterpret_cast<const void*>(DosCriticalError))});
    Platform::SetVector(0x23, Platform::InterruptEntry(Dos::CtrlCExit));
    ProgramEntry();
}

namespace Platform {

uint16_t ArgCount() { return Dos::Words; }

Base::Text ArgText(uint16_t Number) {
    if (Number < 1 || Number > Dos::Words) return {};
    return {Dos::Tail + Dos::WordStart[Number - 1], Dos::WordLength[Number - 1]};
}

uint16_t GetEnvVar(Base::Text Name, char* Value, uint16_t Capacity) {
    const uint16_t Env = Dos::FarReadWord(Dos::Segment(), Dos::EnvironmentSegment);
    if (Env == 0) return 0;
    // Entries are NAME=VALUE, each ended by a NUL, the list by an empty one.
    // The block is at most 32 KiB; the bound keeps a damaged one harmless.
    uint16_t At = 0;
    while (At < 0x8000 && Dos::FarReadByte(Env, At) != 0) {
        uint16_t i = 0;
        for (; i < Name.Length; ++i) {
            uint8_t C = Name[i];
            if (C >= 'a' && C <= 'z') C = static_cast<uint8_t>(C - 'a' + 'A');
            if (Dos::FarReadByte(Env, static_cast<uint16_t>(At + i)) != C) break;
        }
        uint16_t End = static_cast<uint16_t>(At + i);
        const bool Found = i == Name.Length && Dos::FarReadByte(Env, End) == '=';
        if (Found) {
            uint16_t Length = 0;
            for (uint16_t From = static_cast<uint16_t>(End + 1); From < 0x8000; ++From) {
                const uint8_t C = Dos::FarReadByte(Env, From);
                if (C == 0 || Length == Capacity) break;
                Value[Length++] = static_cast<char>(C);
            }
            return Length;
        }
        while (End < 0x8000 && Dos::FarReadByte(Env, End) != 0) ++End;
        At = static_cast<uint16_t>(End + 1);
    }
    return 0;
}

uint16_t RunCommand(Base::Text Program, Base::Text Tail) {
    constexpr uint16_t FileNotFound = 2;
    char Path[Dos::PathLimit + 1];
    if (Program.Length == 0 || Program.Length > Dos::PathLimit) return FileNotFound;
    for (uint16_t i = 0; i < Program.Length; ++i) {
        // A NUL would end the name early and start some other program.
        if (Program[i] == 0) return FileNotFound;
        Path[i] = static_cast<char>(Program[i]);
    }
    Path[Program.Length] = 0;

    // A command tail as DOS keeps one: its length, the text, a CR.
    const Base::Text Kept = Tail.Head(Dos::TailLimit);
    uint8_t CommandTail[Dos::TailLimit + 2];
    CommandTail[0] = static_cast<uint8_t>(Kept.Length);
    for (uint16_t i = 0; i < Kept.Length; ++i) CommandTail[1 + i] = Kept[i];
    CommandTail[1 + Kept.Length] = '\r';

    const uint16_t Seg = Dos::Segment();
    // The child gets a copy of our environment (segment 0) and our two FCBs.
    const uint16_t Block[7] = {0, Dos::Near(CommandTail), Seg, Dos::Fcb1, Seg, Dos::Fcb2, Seg};

    // The child runs under the system's own Ctrl-Break, Ctrl-C and critical
    // error handlers; our serial handler stays and goes on filling the ring.
    Dos::SwapVectors();
    const uint16_t Result = DosExec(Path, Block);
    Dos::SwapVectors();
    return Result;
}

[[noreturn]] void ExitProcess(uint8_t Code) {
    Dos::RestoreVectors();
    for (;;) (void)Dos::Call(static_cast<uint16_t>(0x4C00 | Code));
}

}  // namespace Platform
