#include "base/console.h"
#include "base/short_string.h"
#include "platform/platform.h"
#include "wait/keyboard.h"
#include "wait/line_buffer.h"
#include "wait/wait.h"

namespace Wait {
namespace {

constexpr uint8_t Separator = ';';

// The call's own copy of its list; Entries point into it.
Base::String255 ListCopy;

}  // namespace

Base::Text Entries[MaxEntries];
uint8_t EntryCount = 0;

void MakeEntries(Base::Text List) {
    ListCopy.Assign(List);
    for (Base::Text& Entry : Entries) Entry = {};
    EntryCount = 0;
    Base::Text Rest = ListCopy.View();
    do {
        uint16_t End = 0;
        while (End < Rest.Length && Rest[End] != Separator) ++End;
        Entries[EntryCount++] = Rest.Head(End);
        Rest = Rest.From(static_cast<uint16_t>(End + 1));
    } while (Rest.Length > 0 && EntryCount < MaxEntries);
}

uint8_t WaitForAny(Base::Text List, uint16_t Seconds, bool AllowAbort, bool Echo) {
    MakeEntries(List);
    const int32_t Start = Secs();
    LineBuffer.Clear();
    uint8_t Result = TimedOut;
    bool Done = false;
    while (!Done) {
        // A wait that reads keys takes one byte for each look at the
        // keyboard, so a key typed early ends it where it always did.
        const Taken Got = TakePass(Echo, AllowAbort ? 1 : PassBytes, Entries, EntryCount);
        if (Got == Taken::Matched) {
            Done = true;
            Result = MatchNumber;
        }
        bool Busy = Got != Taken::Nothing;
        // The clock overrules a match of the same pass, and Esc both.
        if (SecsSince(Start) > Seconds) {
            Done = true;
            Result = TimedOut;
        }
        if (AllowAbort && BiosKeyReady()) {
            Busy = true;
            if (BiosReadKey() == Base::Esc) {
                Done = true;
                Result = Aborted;
            }
        }
        // A key taken is a pass with something in it: keys typed earlier are
        // taken one per pass without waiting for the clock.
        // Nothing but a byte, a key or a break can end the wait before the
        // clock passes its limit.
        if (!Done && !Busy) Platform::IdleUntil(Start + Seconds);
    }
    return Result;
}

}  // namespace Wait
