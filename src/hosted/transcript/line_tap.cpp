/*
 * Turns what passes a COM port into transcript entries on a Record, and words the entries for the
 * run around it. Calls from the UART side go on to the inner line side, when one is set, and are
 * then recorded; the machine reports received bytes, inputs, opening and release itself. Modem
 * lines and frame are compared with the values last shown, so repeats add no entry. The free
 * functions word shell commands and exit codes and sort activity into secrets and findings.
 */
#include "hosted/transcript/line_tap.h"

#include <cstdio>

#include "hosted/findings/script_findings.h"
#include "hosted/transcript/transcript.h"

namespace Transcript {

namespace {

const char* OnOff(bool On) { return On ? "on" : "off"; }

std::string Shown(const PcModel::ModemInputs& In) {
    return std::string("CTS ") + OnOff(In.Cts) + ", DSR " + OnOff(In.Dsr) + ", DCD " + OnOff(In.Dcd) + ", RI " +
           OnOff(In.Ri);
}

// The inputs that changed from Was to Now, as "DCD off, RI on".
std::string Changes(const PcModel::ModemInputs& Was, const PcModel::ModemInputs& Now) {
    std::string Out;
    auto One = [&Out](const char* Name, bool A, bool B) {
        if (A == B) return;
        if (!Out.empty()) Out += ", ";
        Out += std::string(Name) + " " + OnOff(B);
    };
    One("CTS", Was.Cts, Now.Cts);
    One("DSR", Was.Dsr, Now.Dsr);
    One("DCD", Was.Dcd, Now.Dcd);
    One("RI", Was.Ri, Now.Ri);
    return Out;
}

}  // namespace

std::string LineTap::Label() const { return "COM" + std::to_string(Number_); }

void LineTap::Opened(std::string_view Name, bool Dtr, bool Rts, const PcModel::ModemInputs& In) {
    // Sets the baseline before the note, so a later Inputs or ModemControlChanged with these same
    // values records nothing.
    Starts(Dtr, Rts, In);
    To_->Note(Event, Label() + " opened: " + std::string(Name) + " (DTR " + OnOff(Dtr) + ", RTS " + OnOff(Rts) +
                        "; " + Shown(In) + ")");
}

void LineTap::NotOpened(std::string_view Reason) { To_->Note(Event, Label() + " not opened: " + std::string(Reason)); }

// ShownFormat_ is left alone, so opening does not count as having shown a frame.
void LineTap::Starts(bool Dtr, bool Rts, const PcModel::ModemInputs& In) {
    ShownDtr_ = Dtr;
    ShownRts_ = Rts;
    ShownInputs_ = In;
}

void LineTap::Received(std::string_view Bytes) {
    // Qualified because the member function Received hides the constant of that name here.
    if (!Bytes.empty()) To_->Bytes(Transcript::Received, Bytes);
}

void LineTap::Inputs(const PcModel::ModemInputs& In) {
    if (In == ShownInputs_) return;
    // Must come before the assignment below: Changes needs the old inputs to tell what moved.
    To_->Note(Event, Label() + " " + Changes(ShownInputs_, In));
    ShownInputs_ = In;
}

void LineTap::ClosedByFarSide() { To_->Note(Event, Label() + " closed by the far side"); }

// HangUp decides first; Dtr only matters when the line was not hung up.
void LineTap::Released(bool HangUp, bool Dtr) {
    To_->Note(Event, Label() + (HangUp ? " released, hung up"
                               : Dtr  ? " released, the call kept (DTR on)"
                                      : " released (DTR off)"));
}

void LineTap::Transmit(uint8_t Byte) {
    if (Inner_) Inner_->Transmit(Byte);
    const char C = static_cast<char>(Byte);
    // The view points at a local, so a Record that keeps the byte past this call has to copy it.
    To_->Bytes(Sent, std::string_view(&C, 1));
}

void LineTap::ModemControlChanged(bool Dtr, bool Rts) {
    if (Inner_) Inner_->ModemControlChanged(Dtr, Rts);
    if (Dtr != ShownDtr_ || Rts != ShownRts_)
        To_->Note(Event, Label() + " DTR " + OnOff(Dtr) + ", RTS " + OnOff(Rts));
    ShownDtr_ = Dtr;
    ShownRts_ = Rts;
}

void LineTap::LineSettingsChanged(uint16_t Divisor, const SerialLine::Format& F) {
    if (Inner_) Inner_->LineSettingsChanged(Divisor, F);
    // A divisor of 0 is the latch on its way to a new value.
    if (Divisor == 0 || F == ShownFormat_) return;
    // The longest text is 34 bytes with its NUL: two blanks, three 32-bit numbers of up to ten
    // digits, and the parity character.
    char Frame[48];
    std::snprintf(Frame, sizeof Frame, " %u %u%c%u", static_cast<unsigned>(F.Baud), static_cast<unsigned>(F.DataBits),
                  F.Parity, static_cast<unsigned>(F.StopBits));
    To_->Note(Event, Label() + Frame);
    // Reached only after a note, so a frame that goes through divisor 0 and comes back the same is
    // not recorded twice.
    ShownFormat_ = F;
}

// ---- The run around the line --------------------------------------------------

ShellCommand AsShellCommand(std::string_view Program, std::string_view Tail) {
    std::string Command(Tail);
    // "/C dir" and "/Cdir" both give "dir", and a bare "/C" gives an empty command. Only one blank
    // is dropped; further ones stay.
    if (Command.size() >= 2 && Command[0] == '/' && (Command[1] == 'C' || Command[1] == 'c'))
        Command.erase(0, Command.size() > 2 && Command[2] == ' ' ? 3 : 2);
    return {std::string(Program), "-c", Command};
}

std::string CommandStarted(const ShellCommand& C) {
    return "command started: " + C.Path + " " + C.Flag + " " + C.Command;
}

std::string CommandEnded(int ExitStatus) { return "command ended: exit status " + std::to_string(ExitStatus); }

std::string ExitCode(int Code) { return "exit code " + std::to_string(Code); }

Span PasswordPlace(std::string_view ConnectCommand) {
    const size_t First = ConnectCommand.find(',');
    const size_t Second = First == std::string_view::npos ? First : ConnectCommand.find(',', First + 1);
    if (Second == std::string_view::npos) return {ConnectCommand.size(), 0};
    // For "C D/CITY/2400,U,PW,X" the second comma is at 15 of 20 bytes, giving offset 16 and
    // length 4: "PW,X", later commas included.
    return {Second + 1, ConnectCommand.size() - Second - 1};
}

ActivityEntry FromActivity(Platform::Activity What, uint16_t Line, int16_t Value, std::string_view Text) {
    // The command becomes a secret only, with no finding, so its text is not noted from here.
    if (What == Platform::Activity::ConnectCommand) {
        const Span P = PasswordPlace(Text);
        return {std::string(Text.substr(P.Offset, P.Length)), {}};
    }
    return {{}, Findings::ActivityFinding(What, Line, Value, Text)};
}

void Enter(Record& R, const ActivityEntry& E) {
    // Has to happen before the password passes the line: Writer looks for a secret only in bytes
    // that come after Hide.
    if (!E.Secret.empty()) R.Hide(E.Secret);
    if (!E.Finding.empty()) R.Note(Finding, E.Finding);
}

}  // namespace Transcript
