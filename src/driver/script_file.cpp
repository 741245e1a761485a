// Reading the script a block at a time, so a line costs a system call only
// every few hundred bytes.

#include "driver/script_file.h"

#include <cstdint>

#include "base/console.h"
#include "platform/platform.h"

namespace Driver {

Base::String255 ScriptLine;

namespace {

constexpr uint16_t BlockSize = 512;

char Block[BlockSize];
uint16_t BlockLength = 0;
uint16_t BlockPos = 0;
bool FileEnded = false;
bool ReadFailed = false;
bool BareLineFeed = false;

// The next byte without taking it; false at the end of the file or once a
// read has failed.
bool Peek(uint8_t& Byte) {
    if (BlockPos == BlockLength) {
        if (FileEnded || ReadFailed) return false;
        const int32_t Got = Platform::ReadTextFile(Block, BlockSize);
        if (Got < 0) {
            ReadFailed = true;
            return false;
        }
        if (Got == 0) {
            FileEnded = true;
            return false;
        }
        BlockLength = static_cast<uint16_t>(Got);
        BlockPos = 0;
    }
    Byte = static_cast<uint8_t>(Block[BlockPos]);
    return true;
}

void Take() { ++BlockPos; }

}  // namespace

bool OpenScript(Base::Text Name) {
    BlockLength = BlockPos = 0;
    FileEnded = ReadFailed = BareLineFeed = false;
    return Platform::OpenTextFile(Name) == 0;
}

void CloseScript() {
    Platform::CloseTextFile();
    // Whatever is still buffered belongs to a file that is gone.
    BlockLength = BlockPos = 0;
    FileEnded = true;
}

bool ReadScriptLine() {
    ScriptLine.Clear();
    uint8_t Byte = 0;
    // Bytes past the 255th fall away in Append; the line is still consumed.
    while (Peek(Byte) && Byte != Base::Cr && Byte != Base::CtrlZ) {
        // The LF of a CR LF pair was taken with its CR; any other is bare.
        if (Byte == Base::Lf) BareLineFeed = true;
        ScriptLine.Append(Byte);
        Take();
    }
    bool Ended = false;
    if (Peek(Byte) && Byte == Base::Cr) {
        Take();
        Ended = true;
        if (Peek(Byte) && Byte == Base::Lf) Take();
    }
    // A line whose CR came in is whole even if the read after it failed;
    // the next call reports the failure.
    if (ReadFailed && !Ended) {
        ScriptLine.Clear();
        return false;
    }
    return true;
}

bool ScriptHasBareLineFeed() { return BareLineFeed; }

bool ScriptAtEnd() {
    uint8_t Byte = 0;
    return !Peek(Byte) || Byte == Base::CtrlZ;
}

}  // namespace Driver
