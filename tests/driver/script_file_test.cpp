// Reading the script by lines: where a line ends, where the text ends, long
// lines, the block reads underneath, and a file that fails part way.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "driver/script_file.h"
#include "harness/virtual_run.h"

namespace {

using namespace VirtualPc;
using TestSupport::RunChecked;
using TestSupport::Visible;

std::string Bytes(Base::Text T) { return std::string(T.Data, T.Length); }

// One ReadScriptLine and what the reader saw: its result, the line, and
// ScriptAtEnd straight after.
struct Read {
    enum Outcome { Ok, Fails, Gone } Result;  // Gone: after a failure, the result is not asserted
    std::string Line;
    bool AtEnd;
};

struct FileCase {
    const char* Name;
    std::string Contents;
    int64_t FailAt;  // -1: the file never fails
    bool AtEndFirst;  // ScriptAtEnd before the first read
    std::vector<Read> Reads;
};

// Opens T.SCR in a fresh process and checks each read of Reads in turn.
void PlayReads(const FileCase& C) {
    Machine M;
    M.AddFile("T.SCR", C.Contents, C.FailAt);
    const RunResult R = RunChecked(M, [&C] {
        ASSERT_TRUE(Driver::OpenScript(Base::Lit("T.SCR")));
        EXPECT_EQ(Driver::ScriptAtEnd(), C.AtEndFirst) << "before the first read";
        for (size_t i = 0; i < C.Reads.size(); ++i) {
            SCOPED_TRACE("read " + std::to_string(i + 1));
            const Read& Want = C.Reads[i];
            const bool Ok = Driver::ReadScriptLine();
            if (Want.Result != Read::Gone) {
                EXPECT_EQ(Ok, Want.Result == Read::Ok);
            }
            EXPECT_EQ(Visible(Bytes(Driver::ScriptLine.View())), Visible(Want.Line));
            EXPECT_EQ(Driver::ScriptAtEnd(), Want.AtEnd);
        }
    });
    EXPECT_EQ(R.How, RunResult::Ending::Returned);
}

TEST(ScriptFile, LineEnds) {
    const FileCase Cases[] = {
        {"CR LF", "A\r\nB\r\n", -1, false, {{Read::Ok, "A", false}, {Read::Ok, "B", true}, {Read::Ok, "", true}}},
        {"CR alone", "A\rB\r", -1, false, {{Read::Ok, "A", false}, {Read::Ok, "B", true}, {Read::Ok, "", true}}},
        {"a last line without CR", "A\r\nB", -1, false, {{Read::Ok, "A", false}, {Read::Ok, "B", true}}},
        {"LF alone is a byte of the line", "A\nB\r\nC", -1, false, {{Read::Ok, "A\nB", false}, {Read::Ok, "C", true}}},
        {"an LF after CR LF begins the next line", "A\r\n\nB\r\n", -1, false,
         {{Read::Ok, "A", false}, {Read::Ok, "\nB", true}}},
        {"CR CR LF is an empty line", "A\r\r\nB", -1, false,
         {{Read::Ok, "A", false}, {Read::Ok, "", false}, {Read::Ok, "B", true}}},
        {"LF CR: the LF is in the line", "A\n\rB", -1, false, {{Read::Ok, "A\n", false}, {Read::Ok, "B", true}}},
        {"empty lines", "\r\n\rX", -1, false,
         {{Read::Ok, "", false}, {Read::Ok, "", false}, {Read::Ok, "X", true}}},
        {"an empty file", "", -1, true, {{Read::Ok, "", true}, {Read::Ok, "", true}}},
        {"reading on after the end", "A", -1, false,
         {{Read::Ok, "A", true}, {Read::Ok, "", true}, {Read::Ok, "", true}, {Read::Ok, "", true}}},
    };
    for (const FileCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        PlayReads(C);
    }
}

// A Ctrl-Z ends the text wherever it stands and is never taken, so every
// later read stops at it too.
TEST(ScriptFile, CtrlZEndsTheText) {
    const FileCase Cases[] = {
        {"first", "\x1A" "A\r\n", -1, true, {{Read::Ok, "", true}, {Read::Ok, "", true}}},
        {"in the middle of a line", "AB\x1A" "CD\r\nEF\r\n", -1, false,
         {{Read::Ok, "AB", true}, {Read::Ok, "", true}, {Read::Ok, "", true}}},
        {"right after a CR, where an LF would be", "A\r\x1A\nB\r\n", -1, false,
         {{Read::Ok, "A", true}, {Read::Ok, "", true}}},
        {"after CR LF", "A\r\n\x1A" "B\r\n", -1, false, {{Read::Ok, "A", true}, {Read::Ok, "", true}}},
        {"past byte 255 of a long line", std::string(300, 'x') + "\x1A" "\r\nB\r\n", -1, false,
         {{Read::Ok, std::string(255, 'x'), true}, {Read::Ok, "", true}}},
        // Nothing after a Ctrl-Z is read, so a failure beyond it never shows.
        {"before a read failure", "A\r\n\x1A", 4, false,
         {{Read::Ok, "A", true}, {Read::Ok, "", true}, {Read::Ok, "", true}}},
    };
    for (const FileCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        PlayReads(C);
    }
}

TEST(ScriptFile, LongLines) {
    const std::string X255(255, 'x');
    const FileCase Cases[] = {
        {"255 bytes", X255 + "\r\nB", -1, false, {{Read::Ok, X255, false}, {Read::Ok, "B", true}}},
        {"256 bytes", X255 + "y\r\nB", -1, false, {{Read::Ok, X255, false}, {Read::Ok, "B", true}}},
        {"256 bytes and CR alone", X255 + "y\rB", -1, false, {{Read::Ok, X255, false}, {Read::Ok, "B", true}}},
        {"the rest skipped keeps its CR LF", X255 + std::string(45, 'y') + "\r\n\nB", -1, false,
         {{Read::Ok, X255, false}, {Read::Ok, "\nB", true}}},
        {"longer than a block", X255 + std::string(1000, 'y') + "\r\nB\r\n", -1, false,
         {{Read::Ok, X255, false}, {Read::Ok, "B", true}}},
        {"a long last line", std::string(700, 'z'), -1, false, {{Read::Ok, std::string(255, 'z'), true}}},
    };
    for (const FileCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        PlayReads(C);
    }
}

// The file comes in blocks: a line end, a CR LF pair or a Ctrl-Z that falls
// on a block's edge reads as anywhere else.
TEST(ScriptFile, BlockEdges) {
    // Five lines of 100 bytes each, then a line whose CR lands at Cr.
    for (int Cr = 505; Cr <= 1030; Cr += (Cr == 515 ? 505 : 1)) {
        SCOPED_TRACE("CR at byte " + std::to_string(Cr));
        std::string Contents;
        std::vector<Read> Reads;
        for (int i = 0; i < 5; ++i) {
            const std::string Line(98, static_cast<char>('a' + i));
            Contents += Line + "\r\n";
            Reads.push_back({Read::Ok, Line, false});
        }
        std::string Last;
        for (int i = 500; i < Cr; ++i) Last += static_cast<char>('0' + i % 10);
        Contents += Last + "\r\nNEXT\r\n\x1A" "\r\nNEVER\r\n";
        Reads.push_back({Read::Ok, Last.substr(0, 255), false});
        Reads.push_back({Read::Ok, "NEXT", true});
        Reads.push_back({Read::Ok, "", true});
        PlayReads({"", Contents, -1, false, Reads});
    }
    // A Ctrl-Z as the first byte of the second block.
    PlayReads({"a Ctrl-Z at byte 512",
               std::string(510, 'q') + "\r\n\x1A" "B\r\n",
               -1,
               false,
               {{Read::Ok, std::string(255, 'q'), true}, {Read::Ok, "", true}}});
}

// Some 2000 bytes of lines of every length up to 255, all read back whole.
TEST(ScriptFile, ManyBlocksOfLines) {
    for (const std::string End : {"\r\n", "\r"}) {
        SCOPED_TRACE(End == "\r" ? "CR alone" : "CR LF");
        std::string Contents;
        std::vector<Read> Reads;
        for (int i = 0; Contents.size() < 2000; ++i) {
            std::string Line;
            const int Length = (i * 37) % 256;
            for (int k = 0; k < Length; ++k) Line += static_cast<char>('A' + (i + k) % 26);
            Contents += Line + End;
            Reads.push_back({Read::Ok, Line, false});
        }
        Reads.back().AtEnd = true;
        Reads.push_back({Read::Ok, "", true});
        PlayReads({"", Contents, -1, false, Reads});
    }
}

// A line cut short by a failure is not the script's line: the read gives
// false and an empty line, and the text counts as ended. A line whose CR
// came in before the failure is whole; the next read reports it.
TEST(ScriptFile, ReadFailure) {
    const std::string X600 = std::string(600, 'x');
    const FileCase Cases[] = {
        {"at the first read", "AB\r\n", 0, true, {{Read::Fails, "", true}, {Read::Gone, "", true}}},
        {"in the middle of line 2", "AB\r\nCD\r\nEF", 6, false,
         {{Read::Ok, "AB", false}, {Read::Fails, "", true}, {Read::Gone, "", true}}},
        {"in the middle of line 1", "ABCD\r\n", 2, false, {{Read::Fails, "", true}, {Read::Gone, "", true}}},
        {"after the CR, where the LF would be", "AB\r\nCD\r\n", 3, false,
         {{Read::Ok, "AB", true}, {Read::Fails, "", true}, {Read::Gone, "", true}}},
        {"after the CR LF", "AB\r\nCD\r\n", 4, false,
         {{Read::Ok, "AB", true}, {Read::Fails, "", true}, {Read::Gone, "", true}}},
        {"in the skipped rest of a long line", X600 + "\r\nB\r\n", 550, false,
         {{Read::Fails, "", true}, {Read::Gone, "", true}}},
        {"in the second block", std::string(100, 'a') + "\r\n" + std::string(600, 'b') + "\r\nC\r\n", 700, false,
         {{Read::Ok, std::string(100, 'a'), false}, {Read::Fails, "", true}, {Read::Gone, "", true}}},
        {"at a block's edge after a whole line", std::string(510, 'a') + "\r\nB\r\n", 512, false,
         {{Read::Ok, std::string(255, 'a'), true}, {Read::Fails, "", true}}},
        {"at the end of a last line without CR", "AB\r\nCD", 6, false,
         {{Read::Ok, "AB", false}, {Read::Fails, "", true}}},
    };
    for (const FileCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        PlayReads(C);
    }
}

}  // namespace
