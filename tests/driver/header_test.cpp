// The script header as a user meets it: the six lines of a script file, each
// rejection with its message and exit code, and the port that a good header
// opens. Every run is a whole process on the virtual PC.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "comport/comport.h"
#include "driver/driver.h"
#include "driver/script_file.h"
#include "harness/virtual_run.h"

namespace {

using namespace VirtualPc;
using TestSupport::Banner;
using TestSupport::RunChecked;
using TestSupport::Visible;

const std::string EmptyLine = "\r\n\r\n";
const std::string PortError = "    ERROR in port number !\a\r\n";
const std::string BaudError = "    ERROR in baud rate !\a\r\n";
const std::string ReadError = "\a    ERROR reading Script file !\n\r\n";
// A good header goes on to the dial; the tests stop it there with a
// Ctrl-Break, taken at the dial's first check.
const std::string BreakMessage = "\a\r\n\n  Control Break pressed, aborting....\r\n\n\r\n";
constexpr VirtualPc::Time BreakAt = VirtualPc::Millisecond;
std::string ComPortError(const std::string& Number) { return "    ERROR opening COM port " + Number + "\a\r\n"; }

// Lines 3 to 6 of a header whose test needs nothing of them.
const std::string Rest = "ATZ\r\nATDT5551234\r\nC D/NYNYC/2400,USER,PASS\r\n5551212\r\n";
std::string Header(const std::string& Port, const std::string& Baud) { return Port + "\r\n" + Baud + "\r\n" + Rest; }

constexpr uint8_t Com1Vector = 0x0C;
constexpr uint8_t Com2Vector = 0x0B;
// The machine's state before the program runs, as RunResult reports it.
constexpr uint8_t SystemPicMask = 0xB8;
Platform::FarAddress SystemVector(uint8_t Number) { return PcModel::Pc().Peek(Number); }
constexpr uint8_t Lcr8N1 = 0x03;

// What a run did to the hardware: port reads, port writes, and interrupt
// vectors read or set other than the Ctrl-Break one that start-up installs;
// and whether the script was closed when the process ended.
struct HardwareUse {
    int Reads = -1, Writes = -1, Vectors = -1;
    bool ScriptClosed = false;
};

// Runs the whole program with the hardware log on; the log comes back in a
// note as the process ends.
RunResult RunLogged(Machine& M, HardwareUse& Use) {
    const RunResult R = RunChecked(M, [] {
        Machine::Current()->Pc().StartRecording();
        TestSupport::AtExit([] {
            int Reads = 0, Writes = 0, Vectors = 0;
            for (const PcModel::Access& A : Machine::Current()->Pc().Recorded()) {
                using K = PcModel::Access::Kind;
                if (A.Op == K::In) ++Reads;
                if (A.Op == K::Out || A.Op == K::OutWord) ++Writes;
                if ((A.Op == K::GetVector || A.Op == K::SetVector) && A.Port != 0x1B) ++Vectors;
            }
            Machine::Current()->Note("hardware " + std::to_string(Reads) + " " + std::to_string(Writes) + " " +
                                     std::to_string(Vectors));
            // An open file reads on (here to its end, 0); a closed one fails.
            char Byte = 0;
            if (Machine::Current()->ReadFile(&Byte, 1) < 0) Machine::Current()->Note("script closed");
        });
        ProgramEntry();
    });
    for (const std::string& N : R.Notes)
        if (N.rfind("hardware ", 0) == 0)
            sscanf(N.c_str(), "hardware %d %d %d", &Use.Reads, &Use.Writes, &Use.Vectors);
        else if (N == "script closed")
            Use.ScriptClosed = true;
    return R;
}

// A header that failed before OpenPort: no port read or written, no vector
// taken, the 8259 and the UARTs as the machine started.
void ExpectPortUntouched(const RunResult& R, const HardwareUse& Use) {
    EXPECT_EQ(Use.Reads, 0);
    EXPECT_EQ(Use.Writes, 0);
    EXPECT_EQ(Use.Vectors, 0);
    EXPECT_EQ(R.PicMask, SystemPicMask);
    EXPECT_TRUE(R.Vectors.at(Com1Vector) == SystemVector(Com1Vector));
    EXPECT_TRUE(R.Vectors.at(Com2Vector) == SystemVector(Com2Vector));
    for (const UartState& U : R.Uarts) {
        SCOPED_TRACE("UART at " + std::to_string(U.Base));
        EXPECT_EQ(U.Registers.Ier, 0);
        EXPECT_EQ(U.Registers.Mcr, 0);
        EXPECT_EQ(U.Registers.Lcr, 0);
        EXPECT_EQ(U.Registers.Divisor, 0);
    }
}

// A header that passed: the UART was programmed for the speed and 8N1, and
// the run's end let it go fully (interrupt off, modem lines and OUT2 down,
// the IRQ masked and the vector given back).
void ExpectOpenedThenReleased(const RunResult& R, const UartState& U, uint16_t Divisor, uint8_t Vector) {
    EXPECT_EQ(U.Registers.Divisor, Divisor);
    EXPECT_EQ(U.Registers.Lcr, Lcr8N1);
    EXPECT_EQ(U.Registers.Ier, 0);
    EXPECT_EQ(U.Registers.Mcr, 0);
    EXPECT_EQ(R.PicMask, SystemPicMask);
    EXPECT_TRUE(R.Vectors.at(Vector) == SystemVector(Vector));
}

struct HeaderCase {
    const char* Name;
    std::string Script;
    std::string Message;  // what follows the banner and its empty line; none: the header passed
    uint16_t Divisor;     // the port was opened at this divisor; 0: never touched
};

// A bad header ends the run with its message and exit 1; a good one opens
// the port and the dial begins (stopped by Ctrl-Break, exit 0).
TEST(ScriptHeader, LinesOneAndTwo) {
    const std::string Long(254, ' ');
    const HeaderCase Cases[] = {
        {"an empty file", "", PortError, 0},
        {"a Ctrl-Z first", "\x1A" + Header("1", "2400"), PortError, 0},
        {"a Ctrl-Z after the port line ends the text", "1\r\n\x1A" "2400\r\n" + Rest, BaudError, 0},
        {"only the port line", "1\r\n", BaudError, 0},
        {"only the port line, without its CR", "1", BaudError, 0},
        {"lines 1 and 2 alone are a header", "1\r\n2400\r\n", "", 48},
        {"lines 1 and 2 without the last CR", "1\r\n2400", "", 48},
        {"three lines", "1\r\n2400\r\nATZ\r\n", "", 48},
        {"a full header", Header("1", "2400"), "", 48},

        {"blanks before the port number", Header("   1", "2400"), "", 48},
        {"a plus sign", Header("+1", "2400"), "", 48},
        {"a hexadecimal port number", Header("$1", "2400"), "", 48},
        {"a trailing blank", Header("1 ", "2400"), PortError, 0},
        {"a tab is not a blank", Header("\t1", "2400"), PortError, 0},
        {"port 0", Header("0", "2400"), PortError, 0},
        {"port 5", Header("5", "2400"), PortError, 0},
        {"port -1", Header("-1", "2400"), PortError, 0},
        {"port 257 is not port 1", Header("257", "2400"), PortError, 0},
        {"port 99999999999", Header("99999999999", "2400"), PortError, 0},
        {"port letters", Header("COM1", "2400"), PortError, 0},

        {"baud 2400 with a trailing blank", Header("1", "2400 "), BaudError, 0},
        {"baud 0", Header("1", "0"), BaudError, 0},
        {"an empty baud line", Header("1", ""), BaudError, 0},
        {"baud 1200", Header("1", "1200"), "", 96},
        {"baud 2400 after blanks", Header("1", "  2400"), "", 48},
        {"baud 9600", Header("1", "9600"), "", 12},
        {"baud 57600", Header("1", "57600"), "", 2},
        {"baud 64800", Header("1", "64800"), "", 1},
        {"baud 115200 does not fit", Header("1", "115200"), BaudError, 0},
        {"baud 66000, a multiple above the top", Header("1", "66000"), BaudError, 0},
        {"baud $960 is 2400", Header("1", "$960"), "", 48},
        {"baud 2401", Header("1", "2401"), BaudError, 0},
        {"baud 600", Header("1", "600"), BaudError, 0},
        {"baud -1200", Header("1", "-1200"), BaudError, 0},
        {"baud with letters after it", Header("1", "2400bps"), BaudError, 0},
        {"baud 99999999999", Header("1", "99999999999"), BaudError, 0},

        {"a bad port line and a bad baud line: the port error only", Header("0", "0"), PortError, 0},

        // The first 255 bytes of a line count; the rest of it is skipped.
        {"a 300-byte port line", Long + "1" + std::string(45, '9') + "\r\n2400\r\n" + Rest, "", 48},
        {"a 256-byte baud line", "1\r\n" + std::string(251, ' ') + "2400" + "7\r\n" + Rest, "", 48},
        {"a 300-byte line 3 leaves line 4 alone", "1\r\n2400\r\n" + std::string(300, 'A') + "\r\n" + Rest, "", 48},

        {"lines ending in LF alone are one line", "1\n2400\nATZ\nATDT5551234\nC D/NYNYC\n5551212\n", PortError, 0},
        {"lines ending in CR alone", "1\r2400\rATZ\rATDT5551234\rC D/NYNYC\r5551212\r", "", 48},
        {"CR and CR LF mixed", "1\r2400\r\nATZ\rATDT5551234\r\nC D/NYNYC\r5551212", "", 48},
        {"an LF after CR LF begins line 2", "1\r\n\n2400\r\n" + Rest, BaudError, 0},
        {"CR CR LF leaves an empty line 2", "1\r\r\n2400\r\n" + Rest, BaudError, 0},
        {"an LF before the CR belongs to line 1", "1\n\r2400\r\n" + Rest, PortError, 0},
        {"an LF first belongs to line 1", "\n1\r\n2400\r\n" + Rest, PortError, 0},
    };
    for (const HeaderCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        Machine M;
        M.SetArgs({"T.SCR"});
        M.AddFile("T.SCR", C.Script);
        M.PressBreakAt(BreakAt);
        HardwareUse Use;
        const RunResult R = RunLogged(M, Use);
        const bool Passed = C.Message.empty();
        EXPECT_EQ(R.How, RunResult::Ending::Exited);
        EXPECT_EQ(R.ExitCode, Passed ? 0 : 1);
        EXPECT_EQ(Visible(R.Output.Bytes), Visible(Banner + EmptyLine + (Passed ? BreakMessage : C.Message)));
        ASSERT_EQ(R.Uarts.size(), 1u);
        if (C.Divisor == 0) {
            ExpectPortUntouched(R, Use);
            EXPECT_TRUE(Use.ScriptClosed);
        } else {
            ExpectOpenedThenReleased(R, R.Uarts[0], C.Divisor, Com1Vector);
        }
    }
}

// Each number reaches the UART the BIOS table (or the standard address of
// COM3 and COM4) gives for it, and only that one.
TEST(ScriptHeader, EachPortNumberOpensItsOwnUart) {
    const struct {
        const char* Port;
        int Uart;
        uint8_t Vector;
    } Cases[] = {{"1", 0, Com1Vector}, {"2", 1, Com2Vector}, {"3", 2, Com1Vector}, {"4", 3, Com2Vector}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::string("port ") + C.Port);
        Machine M;
        M.RemoveUarts();
        M.AddUart(0x3F8, 4);
        M.AddUart(0x2F8, 3);
        M.AddUart(0x3E8, 4);
        M.AddUart(0x2E8, 3);
        M.SetBiosComPorts(0x3F8, 0x2F8, 0, 0);
        M.SetArgs({"T.SCR"});
        M.AddFile("T.SCR", Header(C.Port, "9600"));
        M.PressBreakAt(BreakAt);
        const RunResult R = RunChecked(M);
        EXPECT_EQ(R.ExitCode, 0);
        EXPECT_EQ(Visible(R.Output.Bytes), Visible(Banner + EmptyLine + BreakMessage));
        ASSERT_EQ(R.Uarts.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE("UART " + std::to_string(i));
            if (i == C.Uart)
                ExpectOpenedThenReleased(R, R.Uarts[i], 12, C.Vector);
            else
                EXPECT_EQ(R.Uarts[i].Registers.Divisor, 0);
        }
    }
}

struct OpenFailureCase {
    const char* Name;
    uint16_t Bios[4];
    std::vector<uint16_t> UartsAt;  // IRQ 4 in the 3xxh block, 3 in the 2xxh block
    std::string Port;
    std::string Message;
};

// The number in the message is line 1's, also where COM1 stood in for it.
// Nothing is written to any port and no vector is taken: there was nothing
// to open.
TEST(ScriptHeader, PortThatFailsToOpen) {
    const OpenFailureCase Cases[] = {
        {"COM2 in the BIOS table, no UART there", {0x3F8, 0x2F8, 0, 0}, {0x3F8}, "2", ComPortError("2")},
        {"no COM2 in the BIOS table, and COM1 absent", {0x3F8, 0, 0, 0}, {0x2F8}, "2", ComPortError("2")},
        {"COM1 pointing to an absent address", {0x2E8, 0, 0, 0}, {0x3F8}, "1", ComPortError("1")},
        {"no COM1 in the BIOS table", {0, 0x2F8, 0, 0}, {0x3F8, 0x2F8}, "1", ComPortError("1")},
        {"nothing at COM3's standard address", {0x3F8, 0x2F8, 0, 0}, {0x3F8, 0x2F8}, "3", ComPortError("3")},
        {"nothing at COM4's standard address", {0x3F8, 0x2F8, 0, 0}, {0x3F8, 0x2F8}, "4", ComPortError("4")},
        {"no UART at all", {0x3F8, 0, 0, 0}, {}, "1", ComPortError("1")},
        // The header is tested before anything looks for a port.
        {"a bad baud line with no UART", {0x3F8, 0, 0, 0}, {}, "1\r\n1201", BaudError},
        {"a bad port line with no UART", {0x3F8, 0, 0, 0}, {}, "7", PortError},
    };
    for (const OpenFailureCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        Machine M;
        M.RemoveUarts();
        for (uint16_t Base : C.UartsAt) M.AddUart(Base, Base >= 0x300 ? 4 : 3);
        M.SetBiosComPorts(C.Bios[0], C.Bios[1], C.Bios[2], C.Bios[3]);
        M.SetArgs({"T.SCR"});
        // A port line with its own baud line brings it along.
        const bool WithBaud = C.Port.find('\n') != std::string::npos;
        M.AddFile("T.SCR", WithBaud ? C.Port + "\r\n" + Rest : Header(C.Port, "2400"));
        HardwareUse Use;
        const RunResult R = RunLogged(M, Use);
        EXPECT_EQ(R.How, RunResult::Ending::Exited);
        EXPECT_EQ(R.ExitCode, 1);
        EXPECT_EQ(Visible(R.Output.Bytes), Visible(Banner + EmptyLine + C.Message));
        EXPECT_EQ(Use.Writes, 0);
        EXPECT_EQ(Use.Vectors, 0);
        EXPECT_TRUE(Use.ScriptClosed);
        if (C.Message == BaudError || C.Message == PortError) {
            EXPECT_EQ(Use.Reads, 0);
        }
        EXPECT_EQ(R.PicMask, SystemPicMask);
        for (const UartState& U : R.Uarts) {
            EXPECT_EQ(U.Registers.Ier, 0);
            EXPECT_EQ(U.Registers.Mcr, 0);
            EXPECT_EQ(U.Registers.Divisor, 0);
        }
    }
}

struct ReadFailureCase {
    const char* Name;
    std::string Script;
    int64_t FailAt;       // reading fails once this many bytes have been read
    std::string Message;  // what follows the banner and its empty line; none: the header passed
    int ExitCode;
    bool Opened;          // the header passed and the port was opened
};

// A header the file could not deliver ends the run with the read error and 2,
// before any port is looked at; a failure the header never reaches is not
// an error of the header.
TEST(ScriptHeader, ScriptFileFailsToRead) {
    const std::string Full = Header("1", "2400");
    const std::string Short = "1\r\n2400\r\n";
    const ReadFailureCase Cases[] = {
        {"at the first byte", Full, 0, ReadError, 2, false},
        {"inside line 1", Full, 1, ReadError, 2, false},
        {"inside line 2", Full, 4, ReadError, 2, false},
        {"inside line 6", Full, static_cast<int64_t>(Full.size()) - 4, ReadError, 2, false},
        {"after a last line that has no CR", Full.substr(0, Full.size() - 2), static_cast<int64_t>(Full.size()) - 2,
         ReadError, 2, false},
        {"where a short file would have ended", Short, static_cast<int64_t>(Short.size()), ReadError, 2, false},
        {"after line 6's CR, before its LF", Full, static_cast<int64_t>(Full.size()) - 1, BreakMessage, 0, true},
        {"right after a complete header", Full + "S:AT\r\n", static_cast<int64_t>(Full.size()), BreakMessage, 0, true},
        {"at the end of a complete header", Full, static_cast<int64_t>(Full.size()), BreakMessage, 0, true},
        {"past a Ctrl-Z in line 3", "1\r\n2400\r\nAT\x1A", 12, BreakMessage, 0, true},
        // Lines 1 and 2 are tested before line 3 is read.
        {"inside line 3 after a bad port line", Header("0", "2400"), 10, PortError, 1, false},
        {"inside line 3 after a bad baud line", Header("1", "2401"), 10, BaudError, 1, false},
    };
    for (const ReadFailureCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        Machine M;
        M.SetArgs({"T.SCR"});
        M.AddFile("T.SCR", C.Script, C.FailAt);
        M.PressBreakAt(BreakAt);
        HardwareUse Use;
        const RunResult R = RunLogged(M, Use);
        EXPECT_EQ(R.How, RunResult::Ending::Exited);
        EXPECT_EQ(R.ExitCode, C.ExitCode);
        EXPECT_EQ(Visible(R.Output.Bytes), Visible(Banner + EmptyLine + C.Message));
        ASSERT_EQ(R.Uarts.size(), 1u);
        if (C.Opened)
            ExpectOpenedThenReleased(R, R.Uarts[0], 48, Com1Vector);
        else
            ExpectPortUntouched(R, Use);
    }
}

struct FieldCase {
    const char* Name;
    std::string Script;
    uint8_t Port;
    uint16_t Baud;
    std::string ModemInit, LocalDial, PcpConnect, RemotePhone;
    std::string Line7;  // what the script runner would read next
    bool EndAfterLine7;
};

std::string Bytes(Base::Text T) { return std::string(T.Data, T.Length); }

// Lines 3 to 6 are taken as they stand, cut to their fields, and the file is
// left at line 7.
TEST(ScriptHeader, TextFields) {
    const std::string M80(80, 'M'), D80(80, 'D'), C80(80, 'C');
    const FieldCase Cases[] = {
        {"a full header and a command line", Header("1", "2400") + "S:ATH\r\nQ:\r\n", 1, 2400, "ATZ", "ATDT5551234",
         "C D/NYNYC/2400,USER,PASS", "5551212", "S:ATH", false},
        {"a 300-byte line 3: its first 80 bytes, line 4 next",
         "1\r\n2400\r\n" + M80 + std::string(220, 'm') + "\r\nATDT5551234\r\nC D/X\r\n555\r\nQ:", 1, 2400, M80,
         "ATDT5551234", "C D/X", "555", "Q:", true},
        {"fields one byte too long", "1\r\n2400\r\n" + M80 + "m\r\n" + D80 + "d\r\n" + C80 + "c\r\n555-123-45678\r\n",
         1, 2400, M80, D80, C80, "555-123-4567", "", true},
        {"fields far too long",
         "1\r\n2400\r\n" + std::string(255, 'M') + "\r\n" + std::string(256, 'D') + "\r\n" + std::string(300, 'C') +
             "\r\n" + std::string(300, '5') + "\r\nQ:\r\n",
         1, 2400, M80, D80, C80, std::string(12, '5'), "Q:", true},
        {"fields that just fit", "1\r\n2400\r\n" + M80 + "\r\n" + D80 + "\r\n" + C80 + "\r\n555-123-4567\r\n", 1, 2400,
         M80, D80, C80, "555-123-4567", "", true},
        {"blanks and lone LFs are kept", "1\r\n2400\r\n  AT&F  \r\n\nATDT 555\r\nC\nD\r\n\r\nW:5:x\r\n", 1, 2400,
         "  AT&F  ", "\nATDT 555", "C\nD", "", "W:5:x", true},
        {"fewer than six lines leave empty fields", "1\r\n2400\r\nATZ", 1, 2400, "ATZ", "", "", "", "", true},
        {"a Ctrl-Z in line 4 ends the text", "1\r\n2400\r\nATZ\r\nATDT\x1A" "555\r\nC D\r\n555\r\nQ:\r\n", 1, 2400,
         "ATZ", "ATDT", "", "", "", true},
        {"CR alone ends the lines", "1\r$E100\rATZ\rATDT1\rC D/Y\r5\rQ:\r", 1, 57600, "ATZ", "ATDT1", "C D/Y", "5", "Q:",
         true},
        // COM1 stands in for a COM2 the BIOS lacks; the header keeps the 2.
        {"port 2 at 64800", Header("2", "64800"), 2, 64800, "ATZ", "ATDT5551234", "C D/NYNYC/2400,USER,PASS",
         "5551212", "", true},
    };
    for (const FieldCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        Machine M;
        M.SetArgs({"T.SCR"});
        M.AddFile("T.SCR", C.Script);
        const RunResult R = RunChecked(M, [&C] {
            Driver::ReadScriptHeader();
            EXPECT_TRUE(ComPort::PortOpen);
            const Driver::ScriptHeaderFields& H = Driver::ScriptHeader;
            EXPECT_EQ(H.PortNumber, C.Port);
            EXPECT_EQ(H.BaudRate, C.Baud);
            EXPECT_EQ(Visible(Bytes(H.ModemInit.View())), Visible(C.ModemInit));
            EXPECT_EQ(Visible(Bytes(H.LocalDial.View())), Visible(C.LocalDial));
            EXPECT_EQ(Visible(Bytes(H.PcpConnect.View())), Visible(C.PcpConnect));
            EXPECT_EQ(Visible(Bytes(H.RemotePhone.View())), Visible(C.RemotePhone));
            EXPECT_TRUE(Driver::ReadScriptLine());
            EXPECT_EQ(Visible(Bytes(Driver::ScriptLine.View())), Visible(C.Line7));
            EXPECT_EQ(Driver::ScriptAtEnd(), C.EndAfterLine7);
            ComPort::ClosePort();
        });
        EXPECT_EQ(R.How, RunResult::Ending::Returned);
        EXPECT_EQ(Visible(R.Output.Bytes), "");
    }
}

}  // namespace

namespace {

// A file from a Linux editor: the header fails as the Parts say, and one
// line on standard error says why; standard output is unchanged.
TEST(ScriptHeader, LinuxLineEndsAreExplained) {
    const std::string Advice =
        "Script lines end in CR LF, and this file has LF alone; convert it with unix2dos FILE or sed -i 's/\\r*$/\\r/' FILE\n";
    struct Case {
        const char* Name;
        std::string Script;
        std::string Message;
        bool Advised;
    } Cases[] = {
        {"LF alone throughout", "1\n2400\nATZ\nATDT5551234\nC D/NYNYC/2400,U,P\n5551212\n", PortError, true},
        {"LF alone after a good first line", "1\r2400\nATZ\n", BaudError, true},
        {"CR LF with a bad port number", Header("x", "2400"), PortError, false},
        {"CR alone with a bad speed", "1\r300\rATZ\r", BaudError, false},
        {"a bad port and no line end at all", "9", PortError, false},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Machine M;
        M.SetArgs({"TEST.SCR"});
        M.AddFile("TEST.SCR", C.Script);
        const RunResult R = RunChecked(M);
        EXPECT_EQ(R.ExitCode, 1);
        EXPECT_EQ(Visible(R.Output.Bytes), Visible(Banner + EmptyLine + C.Message));
        std::vector<std::string> Errors;
        for (const std::string& N : R.Notes)
            if (N.rfind("stderr: ", 0) == 0) Errors.push_back(N.substr(8));
        EXPECT_EQ(Errors, C.Advised ? std::vector<std::string>{Advice} : std::vector<std::string>{});
    }
}

}  // namespace
