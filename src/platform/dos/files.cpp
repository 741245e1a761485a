// The script file and the two output handles, through DOS file handles.

#include "platform/dos/dos.h"
#include "platform/platform.h"

namespace Dos {
namespace {

constexpr uint16_t StandardOutput = 1;
constexpr uint16_t StandardError = 2;
constexpr uint16_t NoFile = 0xFFFF;
constexpr uint16_t NameLimit = 127;
uint16_t TextFile = NoFile;

void WriteHandle(uint16_t Handle, const char* Data, uint16_t Length) {
    // A disk that fills up takes fewer bytes than asked; what it refuses is
    // lost rather than tried for ever.
    while (Length > 0) {
        const Registers R = Call(0x4000, Handle, Length, Near(Data));
        if (R.Carry() || R.Ax == 0 || R.Ax > Length) return;
        Data += R.Ax;
        Length = static_cast<uint16_t>(Length - R.Ax);
    }
}

}  // namespace
}  // namespace Dos

namespace Platform {

uint16_t OpenTextFile(Base::Text Name) {
    constexpr uint16_t FileNotFound = 2, PathNotFound = 3;
    CloseTextFile();
    if (Name.Length == 0) return FileNotFound;
    if (Name.Length > Dos::NameLimit) return PathNotFound;
    char Path[Dos::NameLimit + 1];
    for (uint16_t i = 0; i < Name.Length; ++i) {
        // A name with a NUL in it names no file, whatever its first part would.
        if (Name[i] == 0) return FileNotFound;
        Path[i] = static_cast<char>(Name[i]);
    }
    Path[Name.Length] = 0;
    const Dos::Registers R = Dos::Call(0x3D00, 0, 0, Dos::Near(Path));
    if (R.Carry()) return R.Ax != 0 ? R.Ax : FileNotFound;
    Dos::TextFile = R.Ax;
    return 0;
}

int32_t ReadTextFile(char* Buffer, uint16_t Capacity) {
    if (Dos::TextFile == Dos::NoFile) return -1;
    const Dos::Registers R = Dos::Call(0x3F00, Dos::TextFile, Capacity, Dos::Near(Buffer));
    if (R.Carry()) return -1;
    return R.Ax;
}

void CloseTextFile() {
    if (Dos::TextFile == Dos::NoFile) return;
    (void)Dos::Call(0x3E00, Dos::TextFile);
    Dos::TextFile = Dos::NoFile;
}

void WriteStandardOutput(const char* Data, uint16_t Length) { Dos::WriteHandle(Dos::StandardOutput, Data, Length); }

void WriteStandardError(const char* Data, uint16_t Length) { Dos::WriteHandle(Dos::StandardError, Data, Length); }

// A DOS run keeps no record of itself, and its user reads the screen.
void NoteActivity(Activity, uint16_t, int16_t, Base::Text) {}

}  // namespace Platform
