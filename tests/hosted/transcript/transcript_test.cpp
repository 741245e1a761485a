// The transcript writer: how bytes on the line become lines of text.
#include "hosted/transcript/transcript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosted/transcript/line_tap.h"

namespace {

struct Step {
    int64_t AtMs;
    char Way;  // '>' or '<' for bytes, '*' or '!' for a note
    std::string Text;
};

std::string Play(const std::vector<Step>& Steps, bool Flush = true) {
    std::string Out;
    Transcript::Writer W([](int64_t At) { return std::to_string(At / 1000); },
                         [&Out](const std::string& Line) { Out += Line; });
    for (const Step& S : Steps) {
        if (S.Way == Transcript::Sent || S.Way == Transcript::Received)
            W.Bytes(S.AtMs * 1000, S.Way, S.Text);
        else
            W.Note(S.AtMs * 1000, S.Way, S.Text);
    }
    if (Flush) W.Flush();
    return Out;
}

TEST(TranscriptWriter, LinesFromTheBytesOfTheLine) {
    struct Case {
        const char* Name;
        std::vector<Step> Steps;
        std::string Lines;
    };
    const Case Cases[] = {
        {"a line end after text closes the line", {{0, '>', "ATZ\r"}, {10, '<', "ATZ\r"}}, "0 > ATZ<CR>\n10 < ATZ<CR>\n"},
        {"leading line ends stay with their text", {{0, '<', "\r\nOK\r\n"}}, "0 < <CR><LF>OK<CR><LF>\n"},
        {"a CR LF pair is not split", {{0, '<', "A\r"}, {5, '<', "\nB"}}, "0 < A<CR><LF>\n5 < B\n"},
        {"a CR alone ends the line at the next byte", {{0, '<', "A\rB"}}, "0 < A<CR>\n0 < B\n"},
        {"a turn of the line closes the run", {{0, '>', "ab"}, {1, '<', "c"}}, "0 > ab\n1 < c\n"},
        {"bytes within 100 ms stay together", {{0, '<', "Na"}, {100, '<', "me?"}}, "0 < Name?\n"},
        {"a pause of more closes the run", {{0, '<', "Na"}, {101, '<', "me?"}}, "0 < Na\n101 < me?\n"},
        {"other bytes in hex, text as it is", {{0, '>', std::string("\x05\x1b\t<\x7f\xff", 6)}},
         "0 > <05><1B><09><<7F><FF>\n"},
        {"a note comes after the bytes before it",
         {{0, '<', "Command? "}, {2000, '*', "command started: x"}, {2001, '!', "W: timed out"}},
         "0 < Command? \n2000 * command started: x\n2001 ! W: timed out\n"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(Play(C.Steps), C.Lines);
    }
}

TEST(TranscriptWriter, AFinishedLineIsWrittenAtOnce) {
    // The file keeps up with the call: a line that an LF has ended waits for
    // nothing, while one that may still go on is held.
    EXPECT_EQ(Play({{0, '<', "Welcome\r\n"}, {1, '<', "Name? "}}, false), "0 < Welcome<CR><LF>\n");
}

TEST(TranscriptWriter, TheNetworkPasswordIsHiddenEitherWay) {
    struct Case {
        const char* Name;
        std::vector<std::string> Hidden;
        std::vector<Step> Steps;
        std::string Lines;
    };
    const Case Cases[] = {
        {"where it is sent", {"SECRET"}, {{0, '>', "C D/NYNYC/2400,USER,SECRET\r"}},
         "0 > C D/NYNYC/2400,USER,<hidden><CR>\n"},
        {"where the network echoes it, a byte at a time", {"SECRET"},
         {{0, '<', "S"}, {4, '<', "E"}, {8, '<', "CRET"}, {12, '<', "\r\n"}}, "0 < <hidden><CR><LF>\n"},
        {"each time it comes", {"pw"}, {{0, '>', "pw pw"}}, "0 > <hidden> <hidden>\n"},
        {"a line without it is as ever", {"SECRET"}, {{0, '<', "SECOND\r\n"}}, "0 < SECOND<CR><LF>\n"},
        {"a pause in the middle of it: each part hidden on its line", {"SECRET"},
         {{0, '>', "SEC"}, {500, '>', "RET"}}, "0 > <hidden>\n500 > <hidden>\n"},
        {"an echo a few bytes behind turns the line in the middle of it", {"SECRET"},
         {{0, '>', "C D,U,SEC"}, {1, '<', "C D,U,SEC"}, {2, '>', "RET\r"}, {3, '<', "RET\r"}},
         "0 > C D,U,<hidden>\n1 < C D,U,<hidden>\n2 > <hidden><CR>\n3 < <hidden><CR>\n"},
        {"the start of it and no more is shown once the next byte tells", {"SECRET"},
         {{0, '>', "SEC"}, {10, '<', "X"}, {20, '>', "Z\r"}}, "0 > SEC\n10 < X\n20 > Z<CR>\n"},
        {"the two ways are apart: one way's start and the other's end are no secret", {"SECRET"},
         {{0, '>', "SEC"}, {10, '<', "RET"}, {20, '>', "\r"}}, "0 > SEC\n10 < RET\n20 > <CR>\n"},
        {"bytes that are not text are matched as bytes, not as their readable form", {std::string("\x05", 1), "CR>"},
         {{0, '>', "\x05\r"}, {10, '<', "\r\nOK\r\n"}}, "0 > <hidden><CR>\n10 < <CR><LF>OK<CR><LF>\n"},
        {"of two at one place the longer", {"AB", "ABC"}, {{0, '>', "ABCD"}}, "0 > <hidden>D\n"},
        {"an empty one hides nothing", {""}, {{0, '>', "ATZ\r"}}, "0 > ATZ<CR>\n"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::string Out;
        Transcript::Writer W([](int64_t At) { return std::to_string(At / 1000); },
                             [&Out](const std::string& Line) { Out += Line; });
        for (const std::string& H : C.Hidden) W.Hide(H);
        for (const Step& S : C.Steps) W.Bytes(S.AtMs * 1000, S.Way, S.Text);
        W.Flush();
        EXPECT_EQ(Out, C.Lines);
    }
}

// What a network or a board may make of the password it echoes. Each form
// is hidden, or shown as it came for the reason its row gives.
TEST(TranscriptWriter, EchoesOfThePasswordThatAreNotByteForByte) {
    struct Case {
        const char* Form;
        std::string Secret;
        std::string Echo;
        std::string Lines;
    };
    const std::string Nuls("S\0e\0s\0a\0m\0e\0" "4\0" "2\0\r\n", 18);
    const Case Cases[] = {
        {"byte for byte", "Sesame42", "Sesame42\r\n", "0 < <hidden><CR><LF>\n"},
        {"in capitals", "Sesame42", "SESAME42\r\n", "0 < <hidden><CR><LF>\n"},
        {"in small letters, within other text", "Sesame42", "[sesame42]\r\n", "0 < [<hidden>]<CR><LF>\n"},
        {"cut one byte short", "Sesame42", "Sesame4\r\n", "0 < <hidden><CR><LF>\n"},
        {"cut one byte short, in capitals", "Sesame42", "SESAME4\r\n", "0 < <hidden><CR><LF>\n"},
        {"one byte lost inside it", "Sesame42", "Sesme42\r\n", "0 < <hidden><CR><LF>\n"},
        {"wrapped mid-word by CR LF", "Sesame42", "Sesa\r\nme42\r\n",
         "0 < <hidden><CR><LF>\n0 < <hidden><CR><LF>\n"},
        {"wrapped by a lone CR", "Sesame42", "Sesa\rme42\r\n", "0 < <hidden><CR>\n0 < <hidden><CR><LF>\n"},
        {"wrapped and cut", "Sesame42", "Ses\r\name4\r\n", "0 < <hidden><CR><LF>\n0 < <hidden><CR><LF>\n"},
        {"NUL-padded", "Sesame42", Nuls, "0 < <hidden><00><CR><LF>\n"},
        {"each byte doubled", "Sesame42", "SSeessaammee4422\r\n", "0 < <hidden><CR><LF>\n"},
        {"the whole echo doubled", "Sesame42", "Sesame42Sesame42\r\n", "0 < <hidden><CR><LF>\n"},
        // Kept on purpose: two bytes short, it is no longer told from a
        // word of the board's that begins the same way ("Sesame", "Session").
        {"kept: cut two bytes short", "Sesame42", "Sesame\r\n", "0 < Sesame<CR><LF>\n"},
        // Kept on purpose: without its first byte any of the board's text
        // could be its start, and every line would wait on the next.
        {"kept: its first byte lost", "Sesame42", "esame42\r\n", "0 < esame42<CR><LF>\n"},
        // Kept on purpose: a byte changed inside it is noise on the line, and
        // what is left on either side is too little of it to tell.
        {"kept: a byte changed inside it", "Sesame42", "Sesxme42\r\n", "0 < Sesxme42<CR><LF>\n"},
        {"its last byte changed: the echo cut short, and a byte after it", "Sesame42", "Sesame43\r\n",
         "0 < <hidden>3<CR><LF>\n"},
        // Kept on purpose: of a password of three bytes or fewer a byte lost
        // leaves a pair that every text has.
        {"kept: a short one cut", "abc", "ab\r\n", "0 < ab<CR><LF>\n"},
        {"a short one in capitals", "abc", "ABC\r\n", "0 < <hidden><CR><LF>\n"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Form);
        std::string Out;
        Transcript::Writer W([](int64_t At) { return std::to_string(At / 1000); },
                             [&Out](const std::string& Line) { Out += Line; });
        W.Hide(C.Secret);
        W.Bytes(0, '<', C.Echo);
        W.Bytes(10 * 1000, '>', "x");  // the line turns: nothing more of the echo is to come
        W.Flush();
        EXPECT_EQ(Out, C.Lines + "10 > x\n");
    }
}

TEST(TranscriptWriter, LinesThatMayHoldASecretWaitUntilTheyAreKnown) {
    std::string Out;
    Transcript::Writer W([](int64_t At) { return std::to_string(At / 1000); },
                         [&Out](const std::string& Line) { Out += Line; });
    W.Hide("SECRET");
    W.Bytes(0, '>', "ATZ\r");
    W.Bytes(10 * 1000, '<', "OK\r\n");
    EXPECT_EQ(Out, "0 > ATZ<CR>\n10 < OK<CR><LF>\n") << "lines with no start of it go out at once";
    Out.clear();
    W.Bytes(20 * 1000, '>', "USER,SEC");
    W.Bytes(30 * 1000, '<', "echo\r\n");
    W.Note(40 * 1000, '*', "an event");
    EXPECT_EQ(Out, "") << "from the start of it on, nothing is written yet";
    W.Bytes(50 * 1000, '>', "RET\r");
    W.Bytes(60 * 1000, '<', "OK\r\n");
    EXPECT_EQ(Out, "20 > USER,<hidden>\n30 < echo<CR><LF>\n40 * an event\n50 > <hidden><CR>\n60 < OK<CR><LF>\n");
    Out.clear();
    W.Bytes(70 * 1000, '>', "SE");
    W.Flush();
    EXPECT_EQ(Out, "70 > <hidden>\n") << "the end of the run writes what is held, a possible start of it hidden";
}

TEST(TranscriptWriter, TheEndOfTheRunWritesWhatIsHeldWithAPossibleSecretHidden) {
    // A password that begins with a blank: the board's prompt ends with one,
    // so its line and all after it are held when a signal ends the run.
    std::string Out;
    Transcript::Writer W([](int64_t At) { return std::to_string(At / 1000); },
                         [&Out](const std::string& Line) { Out += Line; });
    W.Hide(" sp");
    W.Bytes(0, '<', "\r\nName? ");
    W.Note(10 * 1000, '*', "COM1 released, hung up");
    W.Note(10 * 1000, '*', "exit code 255");
    EXPECT_EQ(Out, "");
    W.Flush();
    EXPECT_EQ(Out, "0 < <CR><LF>Name?<hidden>\n10 * COM1 released, hung up\n10 * exit code 255\n");
    // Only the end that may begin it: a held line whose start it is not
    // shows as it came.
    Out.clear();
    W.Bytes(20 * 1000, '>', "x s");
    W.Bytes(30 * 1000, '<', "ok");
    W.Flush();
    EXPECT_EQ(Out, "20 > x<hidden>\n30 < ok\n");
}

TEST(TranscriptWriter, ThePasswordIsAllAfterTheConnectCommandsSecondComma) {
    struct Case {
        const char* Command;
        const char* Password;
    };
    for (const Case& C : {Case{"C D/NYNYC/2400,USER,SECRET", "SECRET"}, Case{"C D/NYNYC/2400,USER,SE,CR ET", "SE,CR ET"},
                          Case{"C D/NYNYC/2400,USER,", ""}, Case{"C D/NYNYC/2400,USER", ""}, Case{"", ""}}) {
        SCOPED_TRACE(C.Command);
        const std::string_view Command = C.Command;
        const Transcript::Span At = Transcript::PasswordPlace(Command);
        EXPECT_EQ(Command.substr(At.Offset, At.Length), C.Password);
    }
}

}  // namespace

namespace {

// A record that writes through a Writer stamped in milliseconds, with the
// time the test sets.
struct TestRecord final : Transcript::Record {
    int64_t Ms = 0;
    std::string Out;
    Transcript::Writer W{[](int64_t At) { return std::to_string(At / 1000); },
                         [this](const std::string& Line) { Out += Line; }};
    void Bytes(char Way, std::string_view Data) override { W.Bytes(Ms * 1000, Way, Data); }
    void Note(char Mark, std::string_view Text) override { W.Note(Ms * 1000, Mark, Text); }
    void Hide(std::string_view Secret) override { W.Hide(Secret); }
    void Flush() override { W.Flush(); }
};

// What reaches the line behind the tap.
struct Behind final : PcModel::LineSide {
    std::string Calls;
    void Transmit(uint8_t Byte) override { Calls += "T" + std::string(1, static_cast<char>(Byte)) + " "; }
    void ModemControlChanged(bool Dtr, bool Rts) override {
        Calls += std::string("M") + (Dtr ? "1" : "0") + (Rts ? "1" : "0") + " ";
    }
    void LineSettingsChanged(uint16_t Divisor, const SerialLine::Format&) override {
        Calls += "L" + std::to_string(Divisor) + " ";
    }
};

// The connect command's password, from the place the activity gives it, is
// hidden where it is sent and where it is echoed: all of it, commas and
// blanks included, and nothing else of the command.
TEST(TranscriptActivity, TheConnectCommandsPasswordIsHiddenWhereItLies) {
    struct Case {
        const char* Command;
        std::string Lines;
    };
    const Case Cases[] = {
        {"C D/NYNYC/2400,USER,SECRET", "0 > C D/NYNYC/2400,USER,<hidden><CR>\n1 < C D/NYNYC/2400,USER,<hidden><CR>\n"},
        {"C D/NYNYC/2400,USER,SE,CR ET",
         "0 > C D/NYNYC/2400,USER,<hidden><CR>\n1 < C D/NYNYC/2400,USER,<hidden><CR>\n"},
        {"C D/NYNYC/2400,USER, PASS WORD ",
         "0 > C D/NYNYC/2400,USER,<hidden><CR>\n1 < C D/NYNYC/2400,USER,<hidden><CR>\n"},
        // The same text as the user ID is hidden there too: a secret is
        // hidden wherever its bytes go by.
        {"C D/NYNYC/2400,PW42,PW42",
         "0 > C D/NYNYC/2400,<hidden>,<hidden><CR>\n1 < C D/NYNYC/2400,<hidden>,<hidden><CR>\n"},
        {"C D/NYNYC/2400,USER,", "0 > C D/NYNYC/2400,USER,<CR>\n1 < C D/NYNYC/2400,USER,<CR>\n"},
        {"C D/NYNYC/2400,USER", "0 > C D/NYNYC/2400,USER<CR>\n1 < C D/NYNYC/2400,USER<CR>\n"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Command);
        TestRecord R;
        Transcript::Enter(R, Transcript::FromActivity(Platform::Activity::ConnectCommand, 0, 0, C.Command));
        const std::string Sent = std::string(C.Command) + "\r";
        R.Bytes(Transcript::Sent, Sent);
        R.Ms = 1;
        R.Bytes(Transcript::Received, Sent);
        R.Flush();
        EXPECT_EQ(R.Out, C.Lines);
    }
}

// The tap hands every call on to the line behind it, and records the bytes
// and each change of the modem lines and the frame once.
TEST(TranscriptLineTap, RecordsWhatPassesAndHandsItOn) {
    TestRecord R;
    Behind Line;
    Transcript::LineTap Tap(R, 2);
    Tap.Pass(&Line);
    Tap.Starts(false, false, {true, true, false, false});
    const SerialLine::Format Frame{2400, 8, 'N', 1};
    Tap.LineSettingsChanged(0, Frame);  // the latch on its way
    Tap.LineSettingsChanged(48, Frame);
    Tap.LineSettingsChanged(48, Frame);
    Tap.ModemControlChanged(true, true);
    Tap.ModemControlChanged(true, true);
    Tap.Transmit('A');
    Tap.Transmit('T');
    R.Ms = 10;
    Tap.Received("OK\r\n");
    Tap.Inputs({true, true, false, false});
    Tap.Inputs({true, true, false, true});
    Tap.ModemControlChanged(false, false);
    R.Flush();
    EXPECT_EQ(Line.Calls, "L0 L48 L48 M11 M11 TA TT M00 ");
    EXPECT_EQ(R.Out,
              "0 * COM2 2400 8N1\n0 * COM2 DTR on, RTS on\n0 > AT\n10 < OK<CR><LF>\n10 * COM2 DCD on\n"
              "10 * COM2 DTR off, RTS off\n");
}

}  // namespace
