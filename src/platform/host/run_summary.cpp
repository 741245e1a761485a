#include "platform/host/run_summary.h"

#include <time.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "hosted/transcript/run_summary.h"
#include "platform/platform.h"

namespace Host::Summary {

namespace {

std::mutex Lock;  // a leaf: nothing else is taken while it is held
Logic Reads;
::Transcript::RunSummary Run;
bool Said = false;

int64_t SteadyMicros() {
    timespec T{};
    clock_gettime(CLOCK_MONOTONIC, &T);
    return int64_t{T.tv_sec} * 1000000 + T.tv_nsec / 1000;
}

// Whether the call is meant to be up is the logic's own flag, looked at
// whenever the program does something: the time on line is right to the
// step.
void LookAtCall() {
    if (Reads.CallUp) Run.Online(Reads.CallUp(), SteadyMicros());
}

class Counting final : public ::Transcript::Record {
public:
    explicit Counting(::Transcript::Record& Inner) : Inner_(Inner) {}
    void Bytes(char Way, std::string_view Data) override {
        if (Way == ::Transcript::Sent) {
            std::lock_guard<std::mutex> Hold(Lock);
            Run.Sent(Data);
            LookAtCall();
        }
        Inner_.Bytes(Way, Data);
    }
    void Note(char Mark, std::string_view Text) override { Inner_.Note(Mark, Text); }
    void Hide(std::string_view Secret) override { Inner_.Hide(Secret); }
    void Flush() override { Inner_.Flush(); }

private:
    ::Transcript::Record& Inner_;
};

bool Wanted() {
    const char* Setting = std::getenv("RINGMATE_SUMMARY");
    if (Setting && (std::strcmp(Setting, "0") == 0 || std::strcmp(Setting, "off") == 0 ||
                    std::strcmp(Setting, "no") == 0))
        return false;
    // The usage text is no run.
    return Reads.DialLines && Reads.ScriptGiven && Reads.ScriptGiven();
}

}  // namespace

void Watch(Logic Given) {
    std::lock_guard<std::mutex> Hold(Lock);
    Reads = Given;
}

::Transcript::Record& Tap(::Transcript::Record& Inner) {
    static Counting Tapped(Inner);
    return Tapped;
}

void Wrote(const char* Data, uint16_t Length) {
    std::lock_guard<std::mutex> Hold(Lock);
    Run.Wrote(std::string_view(Data, Length));
}

void WaitRanOut(uint16_t Line) {
    std::lock_guard<std::mutex> Hold(Lock);
    Run.WaitRanOut(Line);
}

void Say(int Code, int Signal) {
    std::string Line;
    {
        std::lock_guard<std::mutex> Hold(Lock);
        if (Said || !Wanted()) return;
        Said = true;
        LookAtCall();
        Line = "ringmate: " + Run.Line(Reads.DialLines(), Code, Signal, SteadyMicros()) + "\n";
    }
    Platform::WriteStandardError(Line.data(), static_cast<uint16_t>(Line.size()));
}

}  // namespace Host::Summary
