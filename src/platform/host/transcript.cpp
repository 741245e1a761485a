// The transcript file: lines stamped with the local date and time to the
// millisecond, each written with one write() to a descriptor opened with
// O_APPEND, so two runs appending to one file do not tear each other's lines.

#include "platform/host/transcript.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "hosted/transcript/transcript.h"
#include "platform/host/run_summary.h"

namespace Host::Transcript {
namespace {

std::mutex Lock;  // a leaf: nothing else is taken while it is held
int File = -1;
std::string Path;
bool Complained = false;

int64_t RealMicros() {
    timespec T{};
    clock_gettime(CLOCK_REALTIME, &T);
    return int64_t{T.tv_sec} * 1000000 + T.tv_nsec / 1000;
}

std::string LocalStamp(int64_t At) {
    const time_t Seconds = static_cast<time_t>(At / 1000000);
    tm Local{};
    localtime_r(&Seconds, &Local);
    char Text[48];
    std::snprintf(Text, sizeof Text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", Local.tm_year + 1900, Local.tm_mon + 1,
                  Local.tm_mday, Local.tm_hour, Local.tm_min, Local.tm_sec, static_cast<int>(At % 1000000 / 1000));
    return Text;
}

constexpr const char* LinkRefused = "a symbolic link, which is not followed";

void Complain(const char* Cause) {
    if (Complained) return;
    Complained = true;
    std::fprintf(stderr, "ringmate: transcript %s: %s; the run goes on without it\n", Path.c_str(), Cause);
}

void WriteLine(const std::string& Line) {
    if (File < 0) return;
    size_t Done = 0;
    while (Done < Line.size()) {
        const ssize_t N = write(File, Line.data() + Done, Line.size() - Done);
        if (N < 0 && errno == EINTR) continue;
        if (N <= 0) {
            Complain(N < 0 ? std::strerror(errno) : "nothing written");
            return;
        }
        Done += static_cast<size_t>(N);
    }
}

::Transcript::Writer& Lines() {
    static ::Transcript::Writer W(LocalStamp, WriteLine);
    return W;
}

}  // namespace

void Open(int ArgCount, char** Args) {
    const char* Named = std::getenv("RINGMATE_TRANSCRIPT");
    if (!Named || !*Named) return;
    std::lock_guard<std::mutex> Hold(Lock);
    Path = Named;
    // Only the user may read it: it holds whatever went out on the line.
    // The network password is hidden in it, but a board's password sent by
    // an S: line is a text like any other.
    //
    // A record, never a brake: a FIFO or a device could hold a write (or the
    // open itself) for as long as its reader likes, and with it the line and
    // the signals. Only a regular file is written, and the open never waits.
    //
    // Nor is a symbolic link followed: one planted in a shared folder would
    // have the run append text the far side chose to a file of the link
    // maker's choosing, with the rights of whoever runs it.
    struct stat Found{};
    if (lstat(Named, &Found) == 0 && !S_ISREG(Found.st_mode)) {
        Complain(S_ISLNK(Found.st_mode) ? LinkRefused : "not a regular file");
        return;
    }
    File = open(Named, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0600);
    if (File < 0) {
        Complain(errno == ELOOP ? LinkRefused : std::strerror(errno));
        return;
    }
    struct stat Opened{};
    if (fstat(File, &Opened) != 0 || !S_ISREG(Opened.st_mode)) {
        // Changed between the look and the open.
        close(File);
        File = -1;
        Complain("not a regular file");
        return;
    }
    // A file made by someone else, or before, may be open to more readers
    // than the line's traffic should have; it is the user's to decide.
    if (Opened.st_mode & (S_IRGRP | S_IROTH)) {
        char Mode[8];
        std::snprintf(Mode, sizeof Mode, "%04o", static_cast<unsigned>(Opened.st_mode & 07777));
        std::fprintf(stderr,
                     "ringmate: transcript %s: readable by others than its owner (mode %s), and it holds what the "
                     "line carried\n",
                     Path.c_str(), Mode);
    }
    std::string Started = "ringmate 1.0 started:";
    for (int I = 0; I < ArgCount; ++I) Started += std::string(" ") + Args[I];
    Lines().Note(RealMicros(), ::Transcript::Event, Started);
}

bool On() {
    std::lock_guard<std::mutex> Hold(Lock);
    return File >= 0;
}

void Sent(std::string_view Bytes) {
    std::lock_guard<std::mutex> Hold(Lock);
    if (File >= 0) Lines().Bytes(RealMicros(), ::Transcript::Sent, Bytes);
}

void Received(std::string_view Bytes) {
    std::lock_guard<std::mutex> Hold(Lock);
    if (File >= 0) Lines().Bytes(RealMicros(), ::Transcript::Received, Bytes);
}

void Event(std::string_view Text) {
    std::lock_guard<std::mutex> Hold(Lock);
    if (File >= 0) Lines().Note(RealMicros(), ::Transcript::Event, Text);
}

void Finding(std::string_view Text) {
    std::lock_guard<std::mutex> Hold(Lock);
    if (File >= 0) Lines().Note(RealMicros(), ::Transcript::Finding, Text);
}

void Flush() {
    std::lock_guard<std::mutex> Hold(Lock);
    if (File >= 0) Lines().Flush();
}

void Hide(std::string_view Secret) {
    std::lock_guard<std::mutex> Hold(Lock);
    Lines().Hide(Secret);
}

namespace {

class FileRecord final : public ::Transcript::Record {
public:
    void Bytes(char Way, std::string_view Data) override {
        if (Way == ::Transcript::Sent) Sent(Data);
        else Received(Data);
    }
    void Note(char Mark, std::string_view Text) override {
        if (Mark == ::Transcript::Finding) Finding(Text);
        else Event(Text);
    }
    void Hide(std::string_view Secret) override { Transcript::Hide(Secret); }
    void Flush() override { Transcript::Flush(); }
};

}  // namespace

::Transcript::Record& AsRecord() {
    static FileRecord R;
    return Summary::Tap(R);
}

}  // namespace Host::Transcript
