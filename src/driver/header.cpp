// The script header: the file named by argument 1 and its six lines.

#include "base/console.h"
#include "comport/comport.h"
#include "driver/driver.h"
#include "driver/parse_integer.h"
#include "driver/script_file.h"
#include "platform/platform.h"

using Base::Lit;

namespace Driver {

ScriptHeaderFields ScriptHeader;

namespace {


// The framing is fixed; the script only chooses the port and the speed.
constexpr char Parity = 'N';
constexpr int16_t DataBits = 8;
constexpr int16_t StopBits = 1;

constexpr char LineEndAdvice[] =
    "Script lines end in CR LF, and this file has LF alone; convert it with unix2dos FILE or sed -i 's/\\r*$/\\r/' FILE\n";

// Every header error ends alike once its text is out.
[[noreturn]] void HeaderFailed() {
    Base::WriteChar(Base::Bel);
    Base::WriteEndOfLine();
    // A file from a Linux editor fails here as one long first line; the
    // error alone would send the user looking at the wrong thing.
    if (ScriptHasBareLineFeed()) Platform::WriteStandardError(LineEndAdvice, sizeof LineEndAdvice - 1);
    CloseScript();
    Platform::ExitProcess(ExitError);
}

[[noreturn]] void ScriptFileError(Base::Text Message) {
    Base::WriteChar(Base::Bel);
    Base::WriteText(Message);
    Base::WriteChar(Base::Lf);
    Base::WriteEndOfLine();
    Platform::ExitProcess(ExitScriptNotOpened);
}

// A header the file could not deliver is not a header with empty lines: a
// dial with half its settings would run unattended to no purpose.
void ReadHeaderLine() {
    if (ReadScriptLine()) return;
    CloseScript();
    ScriptFileError(Lit("    ERROR reading Script file !"));
}

}  // namespace

void ReadScriptHeader() {
    if (!OpenScript(Platform::ArgText(1))) ScriptFileError(Lit("    ERROR opening Script file !"));

    ReadHeaderLine();
    const ParsedInteger Port = ParseInteger(ScriptLine.View());
    if (Port.ErrorPos != 0 || Port.Value < 1 || Port.Value > 4) {
        Base::WriteText(Lit("    ERROR in port number !"));
        HeaderFailed();
    }
    ScriptHeader.PortNumber = static_cast<uint8_t>(Port.Value);

    ReadHeaderLine();
    // A line that fails to parse gives 0, which the range test rejects.
    const int32_t Baud = ParseInteger(ScriptLine.View()).Value;
    if (Baud < BaudStep || Baud > MaxBaud || Baud % BaudStep != 0) {
        Base::WriteText(Lit("    ERROR in baud rate !"));
        HeaderFailed();
    }
    ScriptHeader.BaudRate = static_cast<uint16_t>(Baud);

    ReadHeaderLine();
    ScriptHeader.ModemInit.Assign(ScriptLine.View());
    ReadHeaderLine();
    ScriptHeader.LocalDial.Assign(ScriptLine.View());
    ReadHeaderLine();
    ScriptHeader.PcpConnect.Assign(ScriptLine.View());
    // Told before it is ever sent: it holds the network password.
    Platform::NoteActivity(Platform::Activity::ConnectCommand, 0, 0, ScriptHeader.PcpConnect.View());
    ReadHeaderLine();
    ScriptHeader.RemotePhone.Assign(ScriptLine.View());

    if (!ComPort::OpenPort(ScriptHeader.PortNumber, ScriptHeader.BaudRate, Parity, DataBits, StopBits)) {
        // The number the script asked for, even where another port stood in.
        Base::WriteText(Lit("    ERROR opening COM port "));
        Base::WriteDecimal(ScriptHeader.PortNumber);
        HeaderFailed();
    }
}

}  // namespace Driver
