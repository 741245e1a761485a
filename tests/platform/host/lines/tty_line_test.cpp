// The tty line against a pseudo-terminal made here: the test holds the master,
// as pcpsim does, and sees what a program on the far side of the pty sees.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "platform/host/line_device.h"
#include "termios2_probe.h"

namespace {

using Host::LineDevice;
using Host::LineFormat;
using Host::LineInputs;
using TestSupport::ReadTtySpeed;

// A bound on each wait so a broken line fails the test instead of hanging it.
constexpr int PatienceMs = 5000;

// Owns the master and one extra slave descriptor; tests talk through Master while the line under
// test opens SlavePath. The constructor cannot report failure, so each test asserts Ready() first:
// a failed step leaves Keeper at -1.
class Pty {
public:
    Pty() {
        Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (Master < 0 || grantpt(Master) != 0 || unlockpt(Master) != 0) return;
        // Adds O_NONBLOCK to the flags already there, so a read in ReadMaster with nothing to
        // fetch returns at once instead of blocking past the time bound.
        fcntl(Master, F_SETFL, fcntl(Master, F_GETFL) | O_NONBLOCK);
        SlavePath = ptsname(Master);
        // Keeps the slave side in being between the line's opens, as socat does.
        Keeper = open(SlavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    ~Pty() {
        CloseMaster();
        if (Keeper >= 0) close(Keeper);
    }
    void CloseMaster() {
        if (Master >= 0) close(Master);
        // Marks the descriptor as closed, so the destructor does not close the same number again
        // after a test has called CloseMaster itself.
        Master = -1;
    }
    bool Ready() const { return Master >= 0 && Keeper >= 0; }

    // What the master has now, after waiting up to PatienceMs for Count bytes.
    std::string ReadMaster(size_t Count, LineDevice* Line = nullptr) {
        std::string Got;
        // 5000 / 10 gives 500 rounds of at most 10 ms waiting each, about five seconds on a silent
        // line. Running out is not reported: the caller gets a short string and its comparison
        // fails.
        for (int Round = 0; Got.size() < Count && Round < PatienceMs / 10; ++Round) {
            // The pty takes more only as the master is read, so bytes still queued in the line
            // must be pushed again each round. Without this a large transfer would stop once the
            // pty's buffer was drained.
            if (Line) Line->Flush();
            pollfd P{Master, POLLIN, 0};
            if (poll(&P, 1, 10) <= 0) continue;
            char Buffer[65536];
            ssize_t N = read(Master, Buffer, sizeof Buffer);
            if (N > 0) Got.append(Buffer, size_t(N));
        }
        return Got;
    }

    tcflag_t ControlFlags() const {
        // On Linux this request on the master answers with the slave's settings, which are the
        // ones the line changes. Zeroed first, so a failed call gives no flags rather than stray
        // ones.
        termios T{};
        tcgetattr(Master, &T);
        return T.c_cflag;
    }

    int Master = -1;
    int Keeper = -1;
    std::string SlavePath;
};

std::unique_ptr<LineDevice> Open(const std::string& Name) {
    std::string Reason;
    auto Line = Host::OpenLine(Name, Reason);
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value. A failed open therefore comes back as null, and callers that use the line must check
    // it.
    EXPECT_TRUE(Line) << Reason;
    return Line;
}

// Receives until Count bytes came or the line is gone; gives the last result.
bool ReceiveSome(LineDevice& Line, std::string& Data, size_t Count) {
    for (int Round = 0; Round < PatienceMs / 10; ++Round) {
        pollfd P{Line.Fd(), POLLIN, 0};
        // poll reports a hang-up even though only POLLIN is asked for, so a closed far side also
        // gets past this line and on to Receive.
        if (poll(&P, 1, 10) <= 0) continue;
        if (!Line.Receive(Data)) return false;
        // Counts the whole of Data, including what it held on entry.
        if (Data.size() >= Count) return true;
    }
    // Time ran out with the line still up. This is true as well, so callers must look at Data to
    // learn whether enough arrived.
    return true;
}

TEST(TtyLine, OpenFailuresNameTheDeviceAndTheCause) {
    Pty Held;
    ASSERT_TRUE(Held.Ready());
    char FilePath[] = "/tmp/ringmate-not-a-tty-XXXXXX";
    int File = mkstemp(FilePath);
    ASSERT_GE(File, 0);
    close(File);

    struct Case {
        const char* Name;
        std::function<std::string()> Setup;  // gives the name to open
        std::function<std::string()> Expected;
        std::function<void()> Teardown;
    };
    // Shared by the lambdas below: a Setup takes the device through one of these, and its Teardown
    // lets go after the refused open has been checked.
    int Holder = -1;
    std::unique_ptr<LineDevice> First;
    const Case Cases[] = {
        {"missing device", [] { return std::string("/nonexistent/ttyQ9"); },
         [] { return std::string("/nonexistent/ttyQ9: No such file or directory"); }, [] {}},
        {"local suffix is not part of the path", [] { return std::string("/nonexistent/ttyQ9,local"); },
         [] { return std::string("/nonexistent/ttyQ9: No such file or directory"); }, [] {}},
        {"not a tty", [&] { return std::string(FilePath); },
         [&] { return std::string(FilePath) + ": Inappropriate ioctl for device"; }, [] {}},
        {"locked by another program",
         [&] {
             // An flock lock belongs to the open file description, so this separate open conflicts
             // with the line's attempt even though both are made in one process.
             Holder = open(Held.SlavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
             EXPECT_EQ(flock(Holder, LOCK_EX | LOCK_NB), 0);
             return Held.SlavePath;
         },
         [&] { return Held.SlavePath + ": in use by another program"; },
         [&] { close(Holder); }},
        {"already open as a line",
         [&] {
             // Held in First, not in a local, so that the first line is still open when the loop
             // tries to open the same device again.
             First = Open(Held.SlavePath);
             return Held.SlavePath + ",local";
         },
         [&] { return Held.SlavePath + ": in use by another program"; },
         [&] { First.reset(); }},
        {"network name without a port", [] { return std::string("rfc2217://localhost"); },
         [] { return std::string("rfc2217://localhost: not of the form rfc2217://HOST:PORT"); }, [] {}},
        {"network port 99999, not a number from 1 to 65535", [] { return std::string("rfc2217://127.0.0.1:99999,local"); },
         [] { return std::string("rfc2217://127.0.0.1:99999: not of the form rfc2217://HOST:PORT"); }, [] {}},
        {"network port 65536, not a number from 1 to 65535", [] { return std::string("rfc2217://127.0.0.1:65536,local"); },
         [] { return std::string("rfc2217://127.0.0.1:65536: not of the form rfc2217://HOST:PORT"); }, [] {}},
        {"network port 0, not a number from 1 to 65535", [] { return std::string("rfc2217://127.0.0.1:0,local"); },
         [] { return std::string("rfc2217://127.0.0.1:0: not of the form rfc2217://HOST:PORT"); }, [] {}},
        {"network port 4294967297, not a number from 1 to 65535", [] { return std::string("rfc2217://127.0.0.1:4294967297,local"); },
         [] { return std::string("rfc2217://127.0.0.1:4294967297: not of the form rfc2217://HOST:PORT"); }, [] {}},
        {"network port -1, not a number from 1 to 65535", [] { return std::string("rfc2217://127.0.0.1:-1,local"); },
         [] { return std::string("rfc2217://127.0.0.1:-1: not of the form rfc2217://HOST:PORT"); }, [] {}},
        {"network port +80, not a number from 1 to 65535", [] { return std::string("rfc2217://127.0.0.1:+80,local"); },
         [] { return std::string("rfc2217://127.0.0.1:+80: not of the form rfc2217://HOST:PORT"); }, [] {}},
        {"network port  80, not a number from 1 to 65535", [] { return std::string("rfc2217://127.0.0.1: 80,local"); },
         [] { return std::string("rfc2217://127.0.0.1: 80: not of the form rfc2217://HOST:PORT"); }, [] {}},
        {"network port 80x, not a number from 1 to 65535", [] { return std::string("rfc2217://127.0.0.1:80x,local"); },
         [] { return std::string("rfc2217://127.0.0.1:80x: not of the form rfc2217://HOST:PORT"); }, [] {}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Setup runs only when its case is reached, and Teardown before the next one. Both lock
        // cases use the same pty, so a lock taken early or kept too long would spoil the other
        // case or the final open.
        std::string Name = C.Setup();
        std::string Reason;
        EXPECT_EQ(Host::OpenLine(Name, Reason), nullptr);
        EXPECT_EQ(Reason, C.Expected());
        C.Teardown();
    }
    unlink(FilePath);

    // The lock goes with the line: once closed, the device opens again.
    EXPECT_TRUE(Open(Held.SlavePath));
}

TEST(TtyLine, CarriesEveryByteBothWays) {
    Pty P;
    ASSERT_TRUE(P.Ready());
    auto Line = Open(P.SlavePath);
    ASSERT_TRUE(Line);

    // The length is given because the fifth byte is NUL, where a plain C string would end. The
    // literal has 13 characters, so 14 takes in its closing NUL too. A tty in its usual cooked
    // mode would alter or act on several of these, such as CR, XON (0x11), XOFF (0x13) and DEL
    // (0x7f).
    const std::string Bytes("AT\r\n\x00\xff\x11\x13\x1b\x7f+++", 14);
    ASSERT_EQ(write(P.Master, Bytes.data(), Bytes.size()), ssize_t(Bytes.size()));
    std::string In;
    EXPECT_TRUE(ReceiveSome(*Line, In, Bytes.size()));
    EXPECT_EQ(In, Bytes);

    Line->Transmit(Bytes);
    EXPECT_EQ(P.ReadMaster(Bytes.size()), Bytes);

    // More than the pty holds: the rest waits in the line and goes out as the
    // far side reads, in order.
    std::string Big;
    // The I / 256 term shifts each 256-byte block by one against the block before: I = 0 gives 0,
    // while I = 256 gives 1792 + 1 = 1793, which is 1 in a byte. A lost or swapped block therefore
    // changes the data.
    for (int I = 0; I < 300000; ++I) Big.push_back(char(I * 7 + I / 256));
    Line->Transmit(Big);
    EXPECT_TRUE(Line->WantsWrite());
    EXPECT_EQ(P.ReadMaster(Big.size(), Line.get()), Big);
    EXPECT_FALSE(Line->WantsWrite());
}

TEST(TtyLine, PtyHasNoModemLines) {
    for (const char* Suffix : {"", ",local"}) {
        SCOPED_TRACE(Suffix);
        Pty P;
        ASSERT_TRUE(P.Ready());
        auto Line = Open(P.SlavePath + Suffix);
        ASSERT_TRUE(Line);
        LineInputs On;
        On.Cts = On.Dsr = On.Dcd = true;
        EXPECT_EQ(Line->Inputs(), On);
        // Both start false, so finding them true shows that InitialControl set them.
        bool Dtr = false, Rts = false;
        Line->InitialControl(Dtr, Rts);
        EXPECT_TRUE(Dtr);
        EXPECT_TRUE(Rts);
        // DTR changes do not reach the inputs: nothing loops DTR back.
        Line->SetControl(false, false);
        EXPECT_EQ(Line->Inputs(), On);
    }
}

// On a pty the speed is the only thing the far side sees: B0 while DTR is down.
TEST(TtyLine, DtrReachesThePtyAsTheSpeed) {
    Pty P;
    ASSERT_TRUE(P.Ready());
    auto Line = Open(P.SlavePath);
    ASSERT_TRUE(Line);
    // Kept across the steps: WithBaud changes only the rate in it and sends the whole format
    // again.
    LineFormat Format;
    struct Step {
        const char* Name;
        std::function<void()> Act;
        uint32_t Speed;  // 0: B0
    };
    auto WithBaud = [&](uint32_t Baud) {
        Format.Baud = Baud;
        Line->SetFormat(Format);
    };
    // Each step starts from the state the one before left, so the order matters. For example, 2400
    // set while DTR is down still reads as B0, and shows only when the next step raises DTR. After
    // the hang-up 110 returns with no new SetFormat. The first rate is 115200 / 19, cut to 6063.
    const Step Steps[] = {
        {"divisor 19", [&] { WithBaud(6063); }, 6063},
        {"DTR falls", [&] { Line->SetControl(false, true); }, 0},
        {"RTS alone changes nothing", [&] { Line->SetControl(false, false); }, 0},
        {"a new speed while DTR is down waits", [&] { WithBaud(2400); }, 0},
        {"DTR rises with the last speed", [&] { Line->SetControl(true, false); }, 2400},
        {"DTR held up", [&] { Line->SetControl(true, true); }, 2400},
        {"speed change with DTR up", [&] { WithBaud(110); }, 110},
        {"hang up", [&] { Line->HangUp(); }, 0},
        {"DTR up again after the hang-up", [&] { Line->SetControl(true, true); }, 110},
    };
    for (const Step& S : Steps) {
        SCOPED_TRACE(S.Name);
        S.Act();
        auto Speed = ReadTtySpeed(P.Master);
        ASSERT_TRUE(Speed.Read);
        EXPECT_EQ(Speed.Zero, S.Speed == 0);
        EXPECT_EQ(Speed.Baud, S.Speed);
        // A B0 line cannot also be BOTHER, as both are values of the same CBAUD bits. At any other
        // speed BOTHER is expected, even for 2400 and 110, which have constants of their own.
        if (S.Speed != 0) {
            EXPECT_TRUE(Speed.ByNumber);
        }
    }
}

TEST(TtyLine, FrameReachesTheTty) {
    Pty P;
    ASSERT_TRUE(P.Ready());
    auto Line = Open(P.SlavePath);
    ASSERT_TRUE(Line);
    // Flags in neither mask are not checked. Mark parity shows as PARODD with CMSPAR, space parity
    // as CMSPAR with PARODD off.
    struct Case {
        LineFormat Format;
        tcflag_t Set;    // flags that must be on
        tcflag_t Clear;  // flags that must be off
    };
    // A pty keeps CS8 and drops PARENB; it stores the rest.
    const Case Cases[] = {
        {{6063, 7, 'O', 2}, CSTOPB | PARODD | CS8, 0},
        {{6063, 8, 'N', 1}, CS8, CSTOPB | PARODD},
        {{1200, 5, 'M', 1}, PARODD | CMSPAR, CSTOPB},
        {{1200, 8, 'S', 2}, CMSPAR | CSTOPB, PARODD},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Format.Baud << " " << int(C.Format.DataBits) << C.Format.Parity
                                        << int(C.Format.StopBits));
        Line->SetFormat(C.Format);
        tcflag_t Flags = P.ControlFlags();
        // Compared with the whole mask, since a nonzero result would pass with just one flag on.
        // CS8 is itself two bits, and CS7 has one of them.
        EXPECT_EQ(Flags & C.Set, C.Set);
        EXPECT_EQ(Flags & C.Clear, 0u);
        // Raw and local throughout, whatever the frame.
        EXPECT_EQ(Flags & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
        // Read through termios2, because 6063 has no B constant for the plain termios speed field
        // to hold.
        EXPECT_EQ(ReadTtySpeed(P.Master).Baud, C.Format.Baud);
    }
}

TEST(TtyLine, HangUpOnCloseUnlessTheCallIsKept) {
    Pty P;
    ASSERT_TRUE(P.Ready());
    auto Line = Open(P.SlavePath);
    ASSERT_TRUE(Line);
    termios T{};
    ASSERT_EQ(tcgetattr(P.Master, &T), 0);
    // With HUPCL on, the kernel drops the modem lines at the last close, which also happens when
    // the process dies without cleaning up.
    EXPECT_NE(T.c_cflag & HUPCL, 0u) << "a crash would leave the call up";
    EXPECT_EQ(T.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(T.c_cc[VMIN], 1);

    // An odd rate on purpose: if KeepCallOnClose rewrote the settings with a standard speed
    // constant, the checks below would see it change.
    Line->SetFormat({6063, 8, 'N', 1});
    Line->KeepCallOnClose();
    EXPECT_EQ(P.ControlFlags() & HUPCL, 0u);
    // Clearing the flag keeps the odd speed and DTR as they were.
    auto Speed = ReadTtySpeed(P.Master);
    EXPECT_TRUE(Speed.ByNumber);
    EXPECT_EQ(Speed.Baud, 6063u);

    // Hanging up also cancels KeepCallOnClose: HUPCL is back on while the line is still open.
    Line->HangUp();
    EXPECT_NE(P.ControlFlags() & HUPCL, 0u);
}

TEST(TtyLine, FarSideClosingIsTheEndOfTheLine) {
    Pty P;
    ASSERT_TRUE(P.Ready());
    auto Line = Open(P.SlavePath);
    ASSERT_TRUE(Line);
    ASSERT_EQ(write(P.Master, "OK", 2), 2);
    std::string In;
    ASSERT_TRUE(ReceiveSome(*Line, In, 2));
    EXPECT_EQ(In, "OK");

    // Keeper still has the slave open, but that does not keep the line up: closing the last master
    // descriptor hangs up the slave side.
    P.CloseMaster();
    // In holds 2 bytes and cannot reach 1000, so false can come only from Receive finding the line
    // gone. A timeout would give true and fail the test.
    EXPECT_FALSE(ReceiveSome(*Line, In, 1000));
    LineInputs After;
    // Dcd is left unset, unlike the inputs expected of a live pty in PtyHasNoModemLines: losing
    // the far side shows as loss of carrier, with CTS and DSR still on.
    After.Cts = After.Dsr = true;
    EXPECT_EQ(Line->Inputs(), After);
    // Gone stays gone: nothing more is read, nothing waits to be written.
    EXPECT_FALSE(Line->Receive(In));
    EXPECT_EQ(In, "OK");
    // Bytes sent to a gone line must be dropped, not queued: no one will read them, so WantsWrite
    // would otherwise stay true for good.
    Line->Transmit("ATH\r");
    EXPECT_FALSE(Line->WantsWrite());
    EXPECT_EQ(Line->Inputs(), After);
}

}  // namespace
