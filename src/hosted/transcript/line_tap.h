// The one place where what passes a machine's serial line becomes its
// transcript: a decorator of the UART's line side, standing between the
// software UART and whatever the machine puts behind it (a Linux device, the
// virtual PC's paced wire). Bytes and modem lines that pass it record
// themselves; the machine tells it only what no UART register carries (the
// bytes that came off the wire, the inputs it hands the UART, the port's
// open and release). So the Linux program and pcpsim's dry run write the
// same lines for the same run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "hosted/transcript/transcript.h"
#include "platform/pcmodel/uart8250.h"
#include "platform/platform.h"

namespace Transcript {

// Where a machine's record of its run goes. Each call is stamped with the
// machine's own time as it comes (real or virtual).
class Record {
public:
    virtual ~Record() = default;
    // Bytes one way, Sent or Received.
    virtual void Bytes(char Way, std::string_view Data) = 0;
    // A line of its own, Event or Finding.
    virtual void Note(char Mark, std::string_view Text) = 0;
    // From now on shown as "<hidden>" wherever it goes by.
    virtual void Hide(std::string_view Secret) = 0;
    // What is still held goes out: at the end of the run.
    virtual void Flush() = 0;
};

class LineTap : public PcModel::LineSide {
public:
    // The tap of COM Number, recording into To.
    LineTap(Record& To, int Number) : To_(&To), Number_(Number) {}
    // What the UART's writes go on to after they are recorded.
    void Pass(PcModel::LineSide* Inner) { Inner_ = Inner; }

    // The port opened onto Name, its modem lines as the machine found them
    // (no change is recorded until they differ from these); or it did not.
    void Opened(std::string_view Name, bool Dtr, bool Rts, const PcModel::ModemInputs& In);
    void NotOpened(std::string_view Reason);
    // The lines as they stand at the start, said nowhere: the first change
    // from these is the first one recorded.
    void Starts(bool Dtr, bool Rts, const PcModel::ModemInputs& In);
    // Bytes the far side sent, as they come off the wire.
    void Received(std::string_view Bytes);
    // The inputs the machine hands the UART; a change from the last ones is
    // recorded.
    void Inputs(const PcModel::ModemInputs& In);
    void ClosedByFarSide();
    // The port let go of at the end of the run: hung up, or with the call
    // kept as DTR leaves it.
    void Released(bool HangUp, bool Dtr);

    // PcModel::LineSide.
    void Transmit(uint8_t Byte) override;
    void ModemControlChanged(bool Dtr, bool Rts) override;
    void LineSettingsChanged(uint16_t Divisor, const SerialLine::Format& Frame) override;

private:
    std::string Label() const;

    Record* To_;
    int Number_;
    PcModel::LineSide* Inner_ = nullptr;
    // The modem lines and frame as the transcript last gave them.
    bool ShownDtr_ = false, ShownRts_ = false;
    PcModel::ModemInputs ShownInputs_;
    SerialLine::Format ShownFormat_{0, 0, 0, 0};
};

// ---- The run around the line, in the same words on every machine ----------

// A D: line's command as a Linux shell runs it: the DOS interpreter's "/C"
// (or "/c", with or without its blank) is the shell's "-c".
struct ShellCommand {
    std::string Path;
    std::string Flag;
    std::string Command;
};
ShellCommand AsShellCommand(std::string_view Program, std::string_view Tail);
std::string CommandStarted(const ShellCommand& C);
std::string CommandEnded(int ExitStatus);
std::string ExitCode(int Code);

// What the logic's account of its doing puts into a transcript: a secret to
// hide from then on (the network password, at the place the connect command
// gives it), a line marked Finding, or nothing.
struct ActivityEntry {
    std::string Secret;
    std::string Finding;
};
ActivityEntry FromActivity(Platform::Activity What, uint16_t Line, int16_t Value, std::string_view Text);
// The entry into R.
void Enter(Record& R, const ActivityEntry& E);

// Where the network password lies in the header's connect command
// ("C D/CITY/Baud,User,Password"): all after its second comma; nothing (an
// empty span at the end) when it has fewer.
struct Span {
    size_t Offset;
    size_t Length;
};
Span PasswordPlace(std::string_view ConnectCommand);

}  // namespace Transcript
