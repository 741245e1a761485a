// What the logic tells of its doing, on Linux: a start time the clock never
// shows is said on standard error before the wait begins, and the lines of
// the script that did not do what they seem to ask go to the run's record.

#include <string>

#include "findings/script_findings.h"
#include "platform/host/host.h"
#include "platform/platform.h"

namespace Host {
namespace {

FindingSink Sink = nullptr;

void Record(const std::string& Line) {
    if (Sink) Sink(Line);
}

}  // namespace

void SetFindingSink(FindingSink To) { Sink = To; }

}  // namespace Host

namespace Platform {

void NoteActivity(Activity What, uint16_t Line, int16_t Value, Base::Text Text) {
    const std::string Bytes(Text.Data, Text.Length);
    switch (What) {
    case Activity::StartTimeWait: {
        // The wait itself is the same as ever; the user only hears why it
        // will not end by itself.
        const std::string Why = Findings::StartTimeFinding(Bytes, Value);
        if (Why.empty()) return;
        const std::string Advice = "ringmate: " + Why + "\n";
        WriteStandardError(Advice.data(), static_cast<uint16_t>(Advice.size()));
        Host::Record(Why);
        return;
    }
    case Activity::WaitTimedOut:
        Host::Record(Findings::Format({Line, Findings::WaitTimedOutFinding(Value, Bytes)}));
        return;
    case Activity::Comment: {
        // A plain comment is what it says it is; only one that looks like a
        // command is worth a line.
        const std::string Why = Findings::CommentFinding(Bytes);
        if (!Why.empty()) Host::Record(Findings::Format({Line, Why}));
        return;
    }
    }
}

}  // namespace Platform
