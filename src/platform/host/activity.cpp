// What the logic tells of its doing, on Linux: a start time the clock never
// shows is said on standard error before the wait begins, and the lines of
// the script that did not do what they seem to ask go to the transcript, as
// they happen, marked "!". The network password is kept out of the
// transcript.

#include <string>

#include "hosted/findings/script_findings.h"
#include "hosted/transcript/transcript.h"
#include "platform/host/run_summary.h"
#include "platform/host/script_preview.h"
#include "platform/host/transcript.h"
#include "platform/platform.h"

namespace Platform {

void NoteActivity(Activity What, uint16_t Line, int16_t Value, Base::Text Text) {
    const ::Transcript::ActivityEntry Entry =
        ::Transcript::FromActivity(What, Line, Value, std::string_view(Text.Data, Text.Length));
    if (What == Activity::WaitTimedOut) Host::Summary::WaitRanOut(Line);
    const std::string& Said = Entry.Finding;
    // The wait itself is the same as ever; the user only hears why it will
    // not end by itself.
    if (What == Activity::StartTimeWait) {
        if (!Said.empty()) {
            const std::string Advice = "ringmate: " + Said + "\n";
            WriteStandardError(Advice.data(), static_cast<uint16_t>(Advice.size()));
        }
        // The script is read only when the time comes; what it will say
        // then is said now, while someone is there to hear it.
        Host::PreviewScript();
    }
    ::Transcript::Enter(Host::Transcript::AsRecord(), Entry);
}

}  // namespace Platform
