// pcpsim on DOSBox's null-modem line, as DOSBox's end of it sees it: the
// escapes both ways, the local modem's CTS and DSR out, DTR and RTS in.
#include <gtest/gtest.h>

#include <unistd.h>

#include "harness/pcpsim/child.h"
#include "harness/pcpsim/tcp_peer.h"

namespace {

using namespace PcpsimTest;

// The far side's clock runs this much faster than real time, so the dials
// take seconds, not half a minute.
const std::string Speed = "20";

// The local modem answers a dial after 5 s (BUSY) or 18 s (CONNECT) of the
// far side's time; the wait leaves room for a loaded machine.
constexpr int DialWait = 40000;

TEST(PcpsimNullModem, DosboxsLineCarriesTheWholeFarSide) {
    Child Sim({"--local-busy", "2", "--speed", Speed, "nullmodem"});
    const std::string Address = Sim.StdoutLine();
    ASSERT_EQ(Address.rfind("127.0.0.1:", 0), 0u) << Address;
    const int Fd = ConnectTo(Address);
    ASSERT_GE(Fd, 0);
    // The local modem's CTS and DSR, before DOSBox says anything.
    EXPECT_EQ(ReadUntil(Fd, "\xff\x03"), "\xff\x03");
    EXPECT_TRUE(Sim.LogHas(" line.open\n")) << Sim.LogText();
    // DOSBox's register init, then the program's DTR and RTS.
    ASSERT_TRUE(Put(Fd, std::string("\xff\x00\xff\x00\xff\x00", 6)));
    ASSERT_TRUE(Put(Fd, "\xff\x03"));
    EXPECT_TRUE(Sim.LogHas(" dtr.up\n")) << Sim.LogText();
    EXPECT_EQ(Sim.LogCount(" dtr.down\n"), 1);
    EXPECT_EQ(Sim.LogCount(" rts.down\n"), 1);
    EXPECT_TRUE(Sim.LogHas(" rts.up\n")) << Sim.LogText();

    struct Step {
        std::string Name;
        std::string Sent;
        std::string Answer;  // all that comes back, byte for byte
        int Ms = Patience;
    };
    const Step Steps[] = {
        {"a command line is echoed and answered", "ATZ\r", "ATZ\r\r\nOK\r\n"},
        {"0xFF is doubled both ways", "A\xff\xff" "B\r", "A\xff\xff" "B\r"},
        {"the first dial is busy", "ATDT5551234\r", "ATDT5551234\r\r\nBUSY\r\n", DialWait},
        {"so is the second", "ATDT5551234\r", "ATDT5551234\r\r\nBUSY\r\n", DialWait},
        // The carrier is no line state here: nothing but the text comes.
        {"the third connects", "ATDT5551234\r", "ATDT5551234\r\r\nCONNECT 2400\r\n", DialWait},
    };
    for (const Step& S : Steps) {
        SCOPED_TRACE(S.Name);
        ASSERT_TRUE(Put(Fd, S.Sent));
        EXPECT_EQ(ReadUntil(Fd, S.Answer, S.Ms), S.Answer);
    }
    EXPECT_EQ(Sim.LogCount(" local.dial\n"), 3);
    EXPECT_EQ(Sim.LogCount(" local.command\n"), 1);
    EXPECT_TRUE(Sim.LogHas(" carrier.up\n")) << Sim.LogText();

    // DTR falls, its pair perhaps in two pieces: the modem hangs up, the
    // connection stays.
    ASSERT_TRUE(Put(Fd, "\xff"));
    ASSERT_TRUE(Put(Fd, "\x01"));
    EXPECT_TRUE(Sim.LogHasTimes(" dtr.down\n", 2)) << Sim.LogText();
    EXPECT_TRUE(Sim.LogHas(" carrier.down\n")) << Sim.LogText();
    EXPECT_EQ(Sim.LogCount(" rts.down\n"), 1);
    ASSERT_TRUE(Put(Fd, "\xff\x03"));
    EXPECT_TRUE(Sim.LogHasTimes(" dtr.up\n", 2)) << Sim.LogText();
    ASSERT_TRUE(Put(Fd, "AT\r"));
    EXPECT_EQ(ReadUntil(Fd, "\r\nOK\r\n"), "AT\r\r\nOK\r\n");
    EXPECT_EQ(Sim.LogCount(" line.close\n"), 0);
    close(Fd);
    EXPECT_TRUE(Sim.LogHas(" line.close\n")) << Sim.LogText();

    // The next connection is a new call, with its own first line state.
    const int Next = ConnectTo(Address);
    ASSERT_GE(Next, 0);
    EXPECT_EQ(ReadUntil(Next, "\xff\x03"), "\xff\x03");
    EXPECT_TRUE(Sim.LogHasTimes(" line.open\n", 2)) << Sim.LogText();
    close(Next);
    EXPECT_TRUE(Sim.LogHasTimes(" line.close\n", 2)) << Sim.LogText();
    EXPECT_EQ(Sim.Stop(), 0);
}

}  // namespace
