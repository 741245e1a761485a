// The telnet client pcpsim speaks to a board: what it answers, what it
// passes on, and what it sends.
#include <gtest/gtest.h>

#include "sim/pcpsim/exchange/telnet_client.h"

namespace {

using T = Pcpsim::TelnetClient;

// Values are ints so that the client's constants and raw numbers mix in one list. A 0 in the list
// becomes a real byte of the string, where a plain literal would end at it.
std::string Bytes(std::initializer_list<int> List) {
    std::string Out;
    for (int B : List) Out += static_cast<char>(B);
    return Out;
}

// Opening() is not called here, so the client has asked for nothing and each Reply is its answer
// to a request from the board. Bytes for the user land in Data, and bytes to send back land in
// Reply.
TEST(TelnetClient, AnswersAndStrips) {
    struct Case {
        const char* Name;
        std::string FromBoard;
        std::string Data, Reply;
    };
    // The last case holds two NULs: the one straight after the CR is dropped, while the one after
    // 'b' is data and stays. So 'a' CR NUL 'b' NUL gives four bytes, not five.
    const Case Cases[] = {
        {"plain bytes pass", "Name? \x01\x7f\x80", "Name? \x01\x7f\x80", ""},
        {"IAC IAC is one 0xFF", Bytes({'a', T::Iac, T::Iac, 'b'}), Bytes({'a', 0xff, 'b'}), ""},
        {"the board's echo accepted", Bytes({T::Iac, T::Will, T::Echo}), "", Bytes({T::Iac, T::Do, T::Echo})},
        {"asked to echo: refused", Bytes({T::Iac, T::Do, T::Echo}), "", Bytes({T::Iac, T::Wont, T::Echo})},
        {"what telnetd asks first is refused",
         Bytes({T::Iac, T::Will, 37, T::Iac, T::Do, 24, T::Iac, T::Do, 32, 'x'}), "x",
         Bytes({T::Iac, T::Dont, 37, T::Iac, T::Wont, 24, T::Iac, T::Wont, 32})},
        {"binary and SGA offered unasked are taken",
         Bytes({T::Iac, T::Will, T::Binary, T::Iac, T::Do, T::Binary, T::Iac, T::Will, T::SuppressGoAhead, T::Iac,
                T::Do, T::SuppressGoAhead}),
         "",
         Bytes({T::Iac, T::Do, T::Binary, T::Iac, T::Will, T::Binary, T::Iac, T::Do, T::SuppressGoAhead, T::Iac,
                T::Will, T::SuppressGoAhead})},
        {"an option already on is not answered again",
         Bytes({T::Iac, T::Will, T::Echo, T::Iac, T::Will, T::Echo}), "", Bytes({T::Iac, T::Do, T::Echo})},
        {"off after on is confirmed once",
         Bytes({T::Iac, T::Will, T::Echo, T::Iac, T::Wont, T::Echo, T::Iac, T::Wont, T::Echo}), "",
         Bytes({T::Iac, T::Do, T::Echo, T::Iac, T::Dont, T::Echo})},
        {"a subnegotiation goes", Bytes({'a', T::Iac, T::Sb, 24, 1, T::Iac, T::Iac, 'q', T::Iac, T::Se, 'b'}), "ab",
         ""},
        {"other commands go", Bytes({'a', T::Iac, 241, T::Iac, 249, 'b'}), "ab", ""},
        {"a lone CR comes as CR NUL outside binary", Bytes({'a', '\r', 0, 'b', 0}), Bytes({'a', '\r', 'b', 0}), ""},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Each case needs a new client, because agreed options stay in it: with Echo left on by
        // one case, the next WILL ECHO would get no answer.
        T Client;
        std::string Data, Reply;
        Client.FromBoard(C.FromBoard, Data, Reply);
        EXPECT_EQ(Data, C.Data);
        EXPECT_EQ(Reply, C.Reply);
        // The same bytes one at a time give the same.
        T Split;
        std::string Data2, Reply2;
        // The view covers one byte that is gone after the call, so the client itself has to
        // remember a half-read command. Data2 and Reply2 are not cleared between bytes, so
        // FromBoard must append to them rather than overwrite.
        for (char B : C.FromBoard) Split.FromBoard(std::string_view(&B, 1), Data2, Reply2);
        EXPECT_EQ(Data2, C.Data);
        EXPECT_EQ(Reply2, C.Reply);
    }
}

TEST(TelnetClient, ToTheBoard) {
    T Client;
    // Asking is not agreeing: after this call binary is still off, which is why the first ToBoard
    // bytes below get the CR NUL form.
    const std::string Opening = Client.Opening();
    EXPECT_EQ(Opening, Bytes({T::Iac, T::Will, T::Binary, T::Iac, T::Do, T::Binary, T::Iac, T::Will,
                              T::SuppressGoAhead, T::Iac, T::Do, T::SuppressGoAhead}));
    // Answers to what was asked need no answer: no loop.
    {
        T Asked;
        // The returned bytes are dropped, but the call matters for the state it leaves. Without it
        // the same four requests would each be answered, as in the unasked case of the table
        // above.
        Asked.Opening();
        std::string Data, Reply;
        Asked.FromBoard(Bytes({T::Iac, T::Will, T::Binary, T::Iac, T::Do, T::Binary, T::Iac, T::Will,
                               T::SuppressGoAhead, T::Iac, T::Do, T::SuppressGoAhead}),
                        Data, Reply);
        EXPECT_EQ(Reply, "");
        EXPECT_TRUE(Asked.BinaryToBoard());
        EXPECT_TRUE(Asked.BinaryFromBoard());
    }
    std::string Out;
    // Binary not yet agreed: a CR goes as CR NUL; 0xFF is doubled always.
    for (int B : {int{'G'}, int{'\r'}, 0xff, 0}) Client.ToBoard(static_cast<uint8_t>(B), Out);
    // Four bytes in, six out: 'G' as it is, CR with a NUL added, 0xFF twice, and the final 0,
    // which is the sent NUL itself and gets no addition.
    EXPECT_EQ(Out, Bytes({'G', '\r', 0, 0xff, 0xff, 0}));
    std::string Data, Reply;
    // The board's DO accepts the WILL from Opening(), and that alone turns on binary towards the
    // board.
    Client.FromBoard(Bytes({T::Iac, T::Do, T::Binary}), Data, Reply);
    EXPECT_TRUE(Client.BinaryToBoard());
    Out.clear();
    for (int B : {int{'G'}, int{'\r'}, int{'\n'}, 0xff}) Client.ToBoard(static_cast<uint8_t>(B), Out);
    // In binary the CR goes out bare, but 0xFF is still doubled, since a single one would still
    // start a command.
    EXPECT_EQ(Out, Bytes({'G', '\r', '\n', 0xff, 0xff}));
    // A board that refuses binary gets CR NUL again, and no answer to its refusal.
    Reply.clear();
    Client.FromBoard(Bytes({T::Iac, T::Dont, T::Binary}), Data, Reply);
    // Binary was on, so the first DONT changes something and is confirmed with WONT. The second
    // finds it already off and gets silence, which keeps two ends from confirming each other
    // forever.
    EXPECT_EQ(Reply, Bytes({T::Iac, T::Wont, T::Binary}));
    Reply.clear();
    Client.FromBoard(Bytes({T::Iac, T::Dont, T::Binary}), Data, Reply);
    EXPECT_EQ(Reply, "");
    Out.clear();
    Client.ToBoard('\r', Out);
    EXPECT_EQ(Out, Bytes({'\r', 0}));
}

// The subnegotiation is opened with IAC SB and never closed by IAC SE.
TEST(TelnetClient, AnEndlessSubnegotiationIsBounded) {
    T Client;
    std::string Data, Reply;
    std::string In = Bytes({T::Iac, T::Sb, 24});
    In += std::string(T::SubnegotiationLimit + 10, 'z');
    Client.FromBoard(In, Data, Reply);
    // Ten bytes more than the limit go in, and about ten must come out as data. The range of 8 to
    // 12 leaves room for which byte the limit is counted from; the lower bound fails a client that
    // swallows everything.
    EXPECT_LE(Data.size(), 10u + 2);
    EXPECT_GE(Data.size(), 8u);
}

}  // namespace
