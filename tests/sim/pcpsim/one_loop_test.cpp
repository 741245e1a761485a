// Every line of pcpsim in one loop: listeners of different kinds on one
// network, calls an operator can tell apart in the log, the live listing on
// SIGUSR1, and signals that are answered whatever a reload is waiting for.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "sim/pcpsim/exchange/passwords.h"
#include "harness/pcpsim/child.h"
#include "harness/pcpsim/notify_socket.h"
#include "harness/pcpsim/tcp_peer.h"

namespace {

using namespace PcpsimTest;

// The process id at the end of the name keeps two runs of these tests that share a temporary
// directory from writing over each other's network file. The file stays until the test removes it
// by the returned path.
std::string WriteNetwork(const std::string& Name, const std::string& Text) {
    const std::string Path = testing::TempDir() + Name + "." + std::to_string(getpid());
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // whole text is on disk before a child is started with the path.
    std::ofstream(Path) << Text;
    return Path;
}

// "modem=127.0.0.1:PORT" as pcpsim prints a named listener: the address.
std::string AddressOf(const std::string& Printed) {
    const size_t Eq = Printed.find('=');
    return Eq == std::string::npos ? "" : Printed.substr(Eq + 1);
}

// Returns what was read whether or not Wanted came, so a caller has to look for Wanted in the
// result. A failed send is recorded as a test failure, but the read is still tried.
std::string Ask(int Fd, const std::string& Line, const std::string& Wanted) {
    EXPECT_TRUE(Put(Fd, Line));
    return ReadUntil(Fd, Wanted);
}

// A caller through to the node on a line of its kind: DOSBox's modem is
// through at once; over RFC 2217 the local modem dials first.
int CallerOn(const std::string& Kind, const std::string& Address) {
    const int Fd = ConnectTo(Address);
    // A failed connect goes back as its negative value for the caller to check. Only "rfc2217"
    // dials here; any other kind is returned just connected, which is why the nullmodem case below
    // dials for itself.
    if (Fd < 0 || Kind != "rfc2217") return Fd;
    const std::string Up = Ask(Fd, "ATDT5551212\r", "CONNECT 2400\r\n");
    EXPECT_NE(Up.find("CONNECT 2400\r\n"), std::string::npos) << Up;
    return Fd;
}

// Both results end in "\r\n", so a read that waits for one takes the whole line, and the next Ask
// on the same connection does not start in the middle of it.
const std::string Through = "D/NYNYC/2400 CONNECTED\r\n";
const std::string Busy = "D/NYNYC/2400 BUSY\r\n";

// The log's lines that hold Text.
std::vector<std::string> LinesWith(const std::string& Log, const std::string& Text) {
    std::vector<std::string> Out;
    std::istringstream In(Log);
    // getline drops the newline, so the lines returned can be compared whole, without a "\n" at
    // the end.
    for (std::string Line; std::getline(In, Line);)
        if (Line.find(Text) != std::string::npos) Out.push_back(Line);
    return Out;
}

// With a single outdial in the network file, a second caller can be told BUSY only if both
// listeners count against the same city. Each case starts a fresh child, so no outdial is carried
// over from the case before.
TEST(OneLoop, ListenersOfEveryKindShareOneCitysOutdial) {
    struct Case {
        std::string Holder, Other;  // the kind of line that takes the one outdial, and the one that finds it busy
    };
    const Case Cases[] = {{"modem", "rfc2217"}, {"rfc2217", "modem"}, {"modem", "nullmodem"}};
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Holder + " holds, " + C.Other + " asks");
        const std::string Net = WriteNetwork("one_loop_outdial.txt", "city NYNYC outdials 1\n");
        // Port 0 has the system pick a free port, so the tests need no fixed one; the port really
        // taken is read from the child's output.
        Child Sim({"--network", Net, "--speed", "20", "--listen", C.Holder + "=127.0.0.1:0", "--listen",
                   C.Other + "=127.0.0.1:0"});
        // The two reads run left to right, and the checks below expect the listeners printed in
        // the order they were given: First is the holder's, Second the other's.
        const std::string First = Sim.StdoutLine(), Second = Sim.StdoutLine();
        ASSERT_EQ(First.rfind(C.Holder + "=127.0.0.1:", 0), 0u) << First;
        ASSERT_EQ(Second.rfind(C.Other + "=127.0.0.1:", 0), 0u) << Second;
        if (C.Other == "nullmodem") {
            // DOSBox's null-modem line: the local modem is pcpsim's, and its
            // dial is as over RFC 2217 but for the line's own framing.
            const int A = CallerOn(C.Holder, AddressOf(First));
            EXPECT_NE(Ask(A, "C D/NYNYC/2400,U,P\r", Through).find(Through), std::string::npos);
            const int B = ConnectTo(AddressOf(Second));
            ASSERT_GE(B, 0);
            EXPECT_NE(Ask(B, "ATDT1\r", "CONNECT 2400\r\n").find("CONNECT 2400"), std::string::npos);
            EXPECT_NE(Ask(B, "C D/NYNYC/2400,U,P\r", Busy).find(Busy), std::string::npos);
            close(A);
            close(B);
        } else {
            const int A = CallerOn(C.Holder, AddressOf(First)), B = CallerOn(C.Other, AddressOf(Second));
            ASSERT_GE(A, 0);
            ASSERT_GE(B, 0);
            // The holder has to be through before B asks, or B could take the outdial itself.
            EXPECT_NE(Ask(A, "C D/NYNYC/2400,U,P\r", Through).find(Through), std::string::npos);
            EXPECT_NE(Ask(B, "C D/NYNYC/2400,U,P\r", Busy).find(Busy), std::string::npos);
            // The holder goes: the outdial is the other kind's now.
            close(A);
            // The close on this side reaches pcpsim some time later. Without waiting for its
            // line.close, B's next connect command could still find the outdial held and be
            // answered BUSY.
            ASSERT_TRUE(Sim.LogHas(" line.close\n"));
            EXPECT_NE(Ask(B, "C D/NYNYC/2400,U,P\r", Through).find(Through), std::string::npos);
            close(B);
        }
        EXPECT_TRUE(Sim.LogHasTimes(" line.close\n", 2)) << Sim.LogText();
        EXPECT_EQ(Sim.Stop(), 0);
        std::remove(Net.c_str());
    }
}

// Each command line is given to the real program and judged by how it ends: a good one by exit
// status 0, a bad one by the exact text on its error output.
TEST(OneLoop, NamedListenersOnTheCommandLine) {
    struct Case {
        std::vector<std::string> Args;
        std::string Error;  // "" for good
    };
    const Case Cases[] = {
        {{"--listen", "modem=127.0.0.1:2300", "--listen", "rfc2217=127.0.0.1:2301"}, ""},
        {{"--listen", "nullmodem=[::1]:2302"}, ""},
        {{"pty", "--lines", "2", "--listen", "modem=127.0.0.1:0"}, ""},
        {{"modem", "--listen", "rfc2217=127.0.0.1:2301"},
         "--listen MODE=ADDR:PORT names its own mode: give no mode word but pty (not modem)"},
        {{"--listen", "modem=127.0.0.1:1", "--listen", "127.0.0.1:2"},
         "--listen ADDR[:PORT] goes with a mode word; beside --listen MODE=ADDR:PORT give each listener so"},
        {{"--listen", "modem=127.0.0.1:1", "--port", "2"},
         "--port goes with a mode word; beside --listen MODE=ADDR:PORT give each listener so"},
        {{"--listen", "telnet=127.0.0.1:1"},
         "--listen wants MODE=ADDR[:PORT], MODE modem, rfc2217 or nullmodem, ADDR a numeric address ([V6]:PORT "
         "for IPv6)"},
        {{"--listen", "modem=localhost:1"},
         "--listen wants MODE=ADDR[:PORT], MODE modem, rfc2217 or nullmodem, ADDR a numeric address ([V6]:PORT "
         "for IPv6)"},
        {{"--max-calls", "10000", "--listen", "modem=127.0.0.1:0"}, ""},
    };
    for (const Case& C : Cases) {
        std::string Shown;
        for (const std::string& A : C.Args) Shown += A + " ";
        SCOPED_TRACE(Shown);
        // The arguments are built in a copy, as the table is const. A bad command line runs just
        // as it stands and has to end by its own error.
        const Finished F = RunToEnd([&] {
            std::vector<std::string> A = C.Args;
            // Only the parse: a good command line would serve, so --help ends it.
            if (C.Error.empty()) A.push_back("--help");
            return A;
        }());
        if (C.Error.empty()) EXPECT_EQ(F.Status, 0) << F.Err;
        else EXPECT_EQ(F.Err, "pcpsim: " + C.Error + " (pcpsim --help tells more)\n");
    }
}

// Two calls overlap on one listener, and the log is then taken apart by call number: each call
// must show its own events in order, whatever the other call logged in between.
TEST(OneLoop, EveryLineOfACallCarriesItsNumber) {
    Child Sim({"--speed", "20", "--listen", "modem=127.0.0.1:0"});
    const std::string Address = AddressOf(Sim.StdoutLine());
    const int A = ConnectTo(Address);
    // Waiting for call 1 to open before B connects is what fixes the numbers: A is call 1 and B is
    // call 2 in everything checked below.
    ASSERT_TRUE(Sim.LogHas("call 1: line.open\n"));
    const int B = ConnectTo(Address);
    ASSERT_TRUE(Sim.LogHas("call 2: line.open\n"));
    // Interleaved: A's command, B's, A's hang-up, B's close.
    EXPECT_NE(Ask(A, "C D/NYNYC/2400,U,P\r", Through).find(Through), std::string::npos);
    EXPECT_NE(Ask(B, "C D/DCWAS/2400,U,P\r", "CONNECTED\r\n").find("CONNECTED"), std::string::npos);
    // Escape and hang-up go in one write. The wait for the close that follows lets the node act on
    // both before this side closes, so that call 1 ends by HANG and not by a dropped connection.
    EXPECT_TRUE(Put(A, "@\rHANG\r"));
    EXPECT_TRUE(ReadToClose(A).Closed);
    close(A);
    close(B);
    // The log is read only after both calls have closed, so the closing events of each are in it.
    ASSERT_TRUE(Sim.LogHasTimes(" line.close\n", 2));
    const std::string Log = Sim.LogText();
    struct Expect {
        int Call;
        std::vector<std::string> Lines;  // in order, each a whole event after "call N: "
    };
    const Expect Calls[] = {
        {1, {"line.open", "carrier.up", "node.connect", "node.connected", "node.escape", "node.hang",
             "carrier.down", "line.close"}},
        {2, {"line.open", "carrier.up", "node.connect", "node.connected", "line.close"}},
    };
    // "pcpsim: SECONDS call N: EVENT" to N and EVENT.
    const auto CallOf = [](const std::string& Line, int& Number, std::string& Event) {
        // In "pcpsim: 12 call 2: node.connect", At is 10 and Colon is 17. The number starts 6 on
        // from At, past " call ", and is 17 - 10 - 6 = 1 character long: "2". The event starts at
        // 19, and the seconds are the 2 characters from 8, past "pcpsim: ".
        const size_t At = Line.find(" call ");
        const size_t Colon = At == std::string::npos ? At : Line.find(": ", At);
        if (Line.rfind("pcpsim: ", 0) != 0 || Colon == std::string::npos) return false;
        const std::string Digits = Line.substr(At + 6, Colon - At - 6);
        // stoi throws on text that does not start with a number, so anything but digits is turned
        // down first.
        if (Digits.empty() || Digits.find_first_not_of("0123456789") != std::string::npos) return false;
        Number = std::stoi(Digits);
        Event = Line.substr(Colon + 2);
        // Number and Event are already set when the seconds are checked, so they mean something
        // only when this returns true.
        return Like(Line.substr(8, At - 8), "#");
    };
    for (const Expect& E : Calls) {
        SCOPED_TRACE(E.Call);
        std::vector<std::string> Seen;
        std::istringstream In(Log);
        for (std::string Line; std::getline(In, Line);) {
            int Number = 0;
            std::string Event;
            if (CallOf(Line, Number, Event) && Number == E.Call) Seen.push_back(Event);
        }
        // This has to stop the test, as front() on an empty vector is undefined.
        ASSERT_FALSE(Seen.empty()) << Log;
        // The first line names the listener, its kind and the peer.
        EXPECT_TRUE(Like(Seen.front(), "modem listener " + Address + ", peer 127.0.0.1:#")) << Seen.front();
        // The end says why, what the call held and how long it lasted.
        const std::string End = E.Call == 1 ? "call.end hang by caller; held nothing; # s"
                                            : "call.end closed by caller; held nothing; # s";
        bool Ended = false;
        for (const std::string& S : Seen) Ended = Ended || Like(S, End);
        EXPECT_TRUE(Ended) << Log;
        // At only moves forward, so the wanted events must come in this order, with others allowed
        // between them. Events are compared whole: "node.connected" does not pass for
        // "node.connect". Once one is missing, At is at the end and those after it fail too.
        size_t At = 0;
        for (const std::string& Want : E.Lines) {
            while (At < Seen.size() && Seen[At] != Want) ++At;
            EXPECT_LT(At, Seen.size()) << "no " << Want << " in order:\n" << Log;
        }
    }
    // Nothing of a call's dialogue goes without its number.
    for (const std::string& Line : LinesWith(Log, "node.")) EXPECT_NE(Line.find(" call "), std::string::npos) << Line;
    EXPECT_EQ(Sim.Stop(), 0);
}

TEST(OneLoop, TheCallsEndTellsWhatItHeldAndTheLoginsNameTheirAccount) {
    // The network file gets the password's hash, while the caller below sends the password itself.
    const std::string Net = WriteNetwork(
        "one_loop_held.txt", "city NYNYC outdials 1\naccount alice " + *Pcpsim::HashPassword("sesame") + "\n");
    Child Sim({"--network", Net, "--speed", "20", "modem"});
    const std::string Address = Sim.StdoutLine();
    const int A = ConnectTo(Address);
    ASSERT_GE(A, 0);
    // One refusal does not end the call, so the same connection can try again as alice. That puts
    // a refused and a granted login in the log under one call number.
    EXPECT_NE(Ask(A, "C D/NYNYC/2400,bob,sesame\r", "DENIED\r\n").find("DENIED"), std::string::npos);
    EXPECT_NE(Ask(A, "C D/NYNYC/2400,alice,sesame\r", Through).find(Through), std::string::npos);
    close(A);
    ASSERT_TRUE(Sim.LogHas(" line.close\n"));
    const std::string Log = Sim.LogText();
    EXPECT_NE(Log.find("call 1: login refused for account bob\n"), std::string::npos) << Log;
    EXPECT_NE(Log.find("call 1: login granted for account alice\n"), std::string::npos) << Log;
    bool Told = false;
    for (const std::string& Line : LinesWith(Log, "call.end"))
        Told = Told || Like(Line, "pcpsim: # call 1: call.end closed by caller; account alice; held outdial NYNYC # s; # s");
    EXPECT_TRUE(Told) << Log;
    // The password was sent twice, once with an unknown account and once with the right one;
    // neither login may leave it in the log.
    EXPECT_EQ(Log.find("sesame"), std::string::npos);
    EXPECT_EQ(Sim.Stop(), 0);
    std::remove(Net.c_str());
}

// Three calls over two kinds of listener are left in different states, two logged in and through
// to the city and one still at the node, so that the listing has both filled fields and "-" to
// show.
TEST(OneLoop, Sigusr1ListsEveryLiveCall) {
    // "calls 2" is there because A and B are both logged in as alice at once.
    const std::string Net = WriteNetwork(
        "one_loop_list.txt", "city NYNYC outdials 2\naccount alice " + *Pcpsim::HashPassword("sesame") + " calls 2\n");
    Child Sim({"--network", Net, "--speed", "20", "--listen", "modem=127.0.0.1:0", "--listen", "rfc2217=127.0.0.1:0"});
    const std::string Modem = AddressOf(Sim.StdoutLine()), Rfc = AddressOf(Sim.StdoutLine());
    // The callers connect one after the other in this order, which is the order of calls 1, 2 and
    // 3 in the expected listing.
    const int A = CallerOn("modem", Modem), B = CallerOn("rfc2217", Rfc), C = CallerOn("modem", Modem);
    EXPECT_NE(Ask(A, "C D/NYNYC/2400,alice,sesame\r", Through).find(Through), std::string::npos);
    EXPECT_NE(Ask(B, "C D/NYNYC/2400,alice,sesame\r", Through).find(Through), std::string::npos);
    // The signal waits until both connections are in the log, so that the listing shows them at
    // the outdial stage.
    ASSERT_TRUE(Sim.LogHasTimes("node.connected", 2));
    kill(Sim.Pid(), SIGUSR1);
    // Call 3 is last in the expected listing, so once its line is there the lines before it can be
    // read too.
    ASSERT_TRUE(Sim.LogHas("state call 3 "));
    const std::string Since = " since #";
    const std::string Peer = "127.0.0.1:#";
    // "2/2" is both of the city's outdials in use, one by A and one by B.
    const std::string Wanted[] = {
        "state calls 3; NYNYC 2/2",
        "state call 1 " + Peer + " modem account alice stage outdial city NYNYC board -" + Since,
        "state call 2 " + Peer + " rfc2217 account alice stage outdial city NYNYC board -" + Since,
        "state call 3 " + Peer + " modem account - stage node city - board -" + Since,
    };
    const std::vector<std::string> Listed = LinesWith(Sim.LogText(), " state ");
    // The count is settled first because the loop below uses the same index for Wanted, which has
    // four entries.
    ASSERT_EQ(Listed.size(), std::size(Wanted)) << Sim.LogText();
    for (size_t I = 0; I < Listed.size(); ++I)
        EXPECT_TRUE(Like(Listed[I], "pcpsim: # " + Wanted[I])) << Listed[I] << "\n" << Wanted[I];
    close(A);
    close(B);
    close(C);
    EXPECT_TRUE(Sim.LogHasTimes(" line.close\n", 3));
    EXPECT_EQ(Sim.Stop(), 0);
    std::remove(Net.c_str());
}

// Shows that reading the network file again on SIGHUP does not block the loop: the listing, a live
// call and the stop must all still work while that read waits.
TEST(OneLoop, AReloadStuckOnAPipeHoldsUpNothing) {
    const std::string Net = WriteNetwork("one_loop_fifo.txt", "city NYNYC outdials 2\n");
    Child Sim({"--network", Net, "--speed", "20", "modem"});
    const std::string Address = Sim.StdoutLine();
    const int A = ConnectTo(Address);
    ASSERT_GE(A, 0);
    EXPECT_NE(Ask(A, "C D/NYNYC/2400,U,P\r", Through).find(Through), std::string::npos);
    // The file becomes a pipe nobody writes: a read of it never ends.
    ASSERT_EQ(std::remove(Net.c_str()), 0);
    // Opening a pipe to read waits until somebody opens it to write, and no one here does. The
    // name stays the same, so the reload finds the pipe where the file was.
    ASSERT_EQ(mkfifo(Net.c_str(), 0600), 0);
    kill(Sim.Pid(), SIGHUP);
    // Gives pcpsim time to take the SIGHUP and get to the reading before the next signal is sent.
    usleep(100 * 1000);
    const auto Start = std::chrono::steady_clock::now();
    kill(Sim.Pid(), SIGUSR1);
    // "1/2" is A's connection holding one of the two outdials: the network read at the start is
    // still the one in use.
    ASSERT_TRUE(Sim.LogHas("state calls 1; NYNYC 1/2")) << Sim.LogText();
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(1));
    // The live call goes on: to the node and back through to the city.
    EXPECT_NE(Ask(A, "@\r", "\r\n@").find('@'), std::string::npos);
    EXPECT_NE(Ask(A, "D\r", "DISCONNECTED\r\n").find("DISCONNECTED"), std::string::npos);
    // Connecting anew needs an outdial from the network, so this goes further than keeping an open
    // connection alive while the reload waits.
    EXPECT_NE(Ask(A, "C D/NYNYC/2400,U,P\r", Through).find(Through), std::string::npos);
    // And SIGTERM ends it all, the reading aside.
    const auto Stopping = std::chrono::steady_clock::now();
    // A is still connected here, so the stop has to end a live call as well as leave the
    // unfinished read behind, and still exit with 0 within two seconds.
    EXPECT_EQ(Sim.Stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - Stopping, std::chrono::seconds(2));
    close(A);
    std::remove(Net.c_str());
}

}  // namespace
