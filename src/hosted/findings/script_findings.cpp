#include "hosted/findings/script_findings.h"

#include <algorithm>
#include <cstdio>

#include "base/text.h"
#include "driver/driver.h"
#include "driver/parse_integer.h"
#include "script/script_runner.h"

namespace Findings {

const char* const LineEndAdvice =
    "Script lines end in CR LF, and this file has LF alone; convert it with unix2dos FILE or sed -i 's/\\r*$/\\r/' FILE";

namespace {

constexpr char Cr = '\r', Lf = '\n', CtrlZ = 26;
// What the program keeps of a line, of a short string field, of a command.
constexpr size_t LineCapacity = 255;
constexpr size_t SendCapacity = LineCapacity - 2;
constexpr size_t CommandCapacity = 126 - 3;  // "/C " comes first in a command tail
using Script::HeaderLines;
using Script::MaxWaitTime;
constexpr int32_t MinutesPerDay = 24 * 60;

Driver::ParsedInteger Parse(std::string_view Text) {
    const size_t Length = std::min<size_t>(Text.size(), 65535);
    return Driver::ParseInteger(Base::Text{Text.data(), static_cast<uint16_t>(Length)});
}

// A text in quotes, its control bytes shown so that a reader can tell them;
// a long one by its start, so that a finding stays one readable line.
std::string Shown(std::string_view Text) {
    constexpr size_t Longest = 60;
    std::string Out = "\"";
    for (const char C : Text.substr(0, Longest)) {
        const auto B = static_cast<unsigned char>(C);
        if (B == '"' || B == '\\') {
            Out.push_back('\\');
            Out.push_back(C);
        } else if (B >= 0x20 && B < 0x7f) {
            Out.push_back(C);
        } else {
            char Hex[8];
            std::snprintf(Hex, sizeof Hex, "\\x%02x", B);
            Out += Hex;
        }
    }
    return Out + (Text.size() > Longest ? "\"..." : "\"");
}

char Upper(char C) { return C >= 'a' && C <= 'z' ? static_cast<char>(C - 'a' + 'A') : C; }

// The first two bytes, the first one upper-cased, as the runner compares them.
std::string Command(std::string_view Line) {
    std::string C(Line.substr(0, 2));
    if (!C.empty()) C[0] = Upper(C[0]);
    return C;
}

bool IsCommandLetter(char C) {
    const char U = Upper(C);
    return U == 'S' || U == 'W' || U == 'H' || U == 'D' || U == 'Q';
}

// A wait line, split as the runner splits it.
struct WaitParts {
    bool HasColon = false;
    std::string_view Seconds, Text;
};
WaitParts SplitWait(std::string_view Line) {
    const std::string_view Rest = Line.substr(std::min<size_t>(2, Line.size()));
    const size_t Colon = Rest.find(':');
    if (Colon == std::string_view::npos) return {false, Rest, {}};
    return {true, Rest.substr(0, Colon), Rest.substr(Colon + 1)};
}

bool GoodWaitTime(std::string_view Seconds) {
    const Driver::ParsedInteger P = Parse(Seconds);
    return P.ErrorPos == 0 && P.Value >= 1 && P.Value <= MaxWaitTime;
}

// A command whose colon was left out or mistyped, as the likeliest typos
// leave it: "S GUEST", "S;GUEST", "W 20:Name?", "W20:Name?", a lone "Q".
// A comment in words ("Send the name", "Q and A", "W 20 times") is not one:
// a send or a command needs its blank or semicolon and a text, a wait its
// seconds and the colon after them, a hang-up or quit the letter alone.
bool LacksItsColon(std::string_view Line) {
    if (Line.empty() || !IsCommandLetter(Line[0])) return false;
    const char Letter = Upper(Line[0]);
    const std::string_view Rest = Line.substr(1);
    const size_t Text = Rest.find_first_not_of(' ');
    if (Text == std::string_view::npos) return true;  // the letter alone, or with blanks after it
    if (Letter == 'H' || Letter == 'Q') return Rest[0] == ';' && Rest.find_first_not_of("; ") == std::string_view::npos;
    if (Letter == 'W') {
        std::string_view Wait = Rest.substr(Rest[0] == ';' ? 1 : 0);
        Wait.remove_prefix(std::min(Wait.find_first_not_of(' '), Wait.size()));
        const size_t Digits = Wait.find_first_not_of("0123456789");
        return Digits != 0 && Digits != std::string_view::npos && (Wait[Digits] == ':' || Wait[Digits] == ';');
    }
    // S and D: a separator, then the text.
    return (Rest[0] == ' ' || Rest[0] == ';') && Rest.find_first_not_of("; ") != std::string_view::npos;
}

// One line of the file as it stands, before the program cuts it.
struct FileLine {
    std::string_view Whole;
    bool BareLineFeed = false;
};

// The lines as the program reads them: each ends at a CR (an LF right after
// it belongs to the line end), and a Ctrl-Z or the end of the file ends the
// text.
std::vector<FileLine> SplitLines(std::string_view Script) {
    const size_t End = std::min(Script.find(CtrlZ), Script.size());
    std::vector<FileLine> Lines;
    size_t At = 0;
    while (At < End) {
        const size_t Stop = std::min(Script.find(Cr, At), End);
        const std::string_view Whole = Script.substr(At, Stop - At);
        Lines.push_back({Whole, Whole.find(Lf) != std::string_view::npos});
        At = Stop;
        if (At < End && Script[At] == Cr) {
            ++At;
            if (At < End && Script[At] == Lf) ++At;
        }
    }
    return Lines;
}

struct HeaderField {
    const char* Name;
    size_t Capacity;
};
constexpr HeaderField TextFields[] = {
    {"the modem's initialisation string", 80},
    {"the local dial string", 80},
    {"the connect command", 80},
    {"the remote phone number", 12},
};

void CheckHeader(const std::vector<FileLine>& Lines, std::vector<Finding>& Out) {
    auto Kept = [&](size_t Index) {
        return Index < Lines.size() ? Lines[Index].Whole.substr(0, LineCapacity) : std::string_view{};
    };
    const Driver::ParsedInteger Port = Parse(Kept(0));
    if (Port.ErrorPos != 0 || Port.Value < 1 || Port.Value > 4)
        Out.push_back({1, "the port number " + Shown(Kept(0)) +
                              " is not 1, 2, 3 or 4; Ringmate stops with \"ERROR in port number !\""});
    const int32_t Baud = Parse(Kept(1)).Value;
    if (Baud < Driver::BaudStep || Baud > Driver::MaxBaud || Baud % Driver::BaudStep != 0)
        Out.push_back({2, "the line speed " + Shown(Kept(1)) +
                              " is not a multiple of 1200 from 1200 to 64800; Ringmate stops with \"ERROR in baud rate !\""});
    // Two lines or more: the dial runs with whatever the header lacks empty.
    if (Lines.size() >= 2 && Lines.size() < HeaderLines) {
        std::string Missing;
        for (size_t I = Lines.size(); I < HeaderLines; ++I)
            Missing += std::string(I == Lines.size() ? "" : I + 1 == HeaderLines ? " and " : ", ") + TextFields[I - 2].Name;
        Out.push_back({static_cast<uint32_t>(Lines.size()),
                       "the file ends after line " + std::to_string(Lines.size()) + " of the six header lines: " +
                           Missing + (HeaderLines - Lines.size() == 1 ? " is" : " are") +
                           " empty, and the call is made with nothing there"});
    }
    for (size_t I = 2; I < HeaderLines && I < Lines.size(); ++I) {
        const HeaderField& F = TextFields[I - 2];
        if (Lines[I].Whole.size() > F.Capacity)
            Out.push_back({static_cast<uint32_t>(I + 1), std::string(F.Name) + " of " +
                                                             std::to_string(Lines[I].Whole.size()) +
                                                             " bytes is cut to its first " + std::to_string(F.Capacity)});
    }
}

// Words of a board's last line before it hangs up. A wait for a menu's
// prompt before Q: is a call that stays up until Q: ends it; only a wait
// for a farewell is one the board may end first.
bool ReadsLikeAFarewell(std::string_view Text) {
    std::string Lower(Text);
    for (char& C : Lower) C = C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
    constexpr const char* Words[] = {"bye", "logoff", "log off", "logging off", "logout", "log out", "logged off",
                                     "disconnect", "hang", "thank", "call again", "no carrier"};
    for (const char* W : Words)
        if (Lower.find(W) != std::string::npos) return true;
    return false;
}

// The last line before Q: that tests the carrier, when it is a W: for a
// farewell and no H: came before it: a board that hangs up as soon as it has
// said it leaves no carrier for the test after the wait. On a line that
// carries no carrier (a pseudo-terminal) the same script passes.
void CheckLastWaitBeforeQuit(const std::vector<FileLine>& Lines, std::vector<Finding>& Out) {
    size_t LastTest = 0;  // the line's index; 0: none yet
    bool LastIsWait = false;
    bool Online = true;
    for (size_t I = HeaderLines; I < Lines.size(); ++I) {
        const std::string_view Line = Lines[I].Whole.substr(0, LineCapacity);
        const std::string C = Command(Line);
        if (C == "H:") {
            Online = false;  // nothing is tested from here on
        } else if (Online &&
                   (C == "S:" || (C == "W:" && SplitWait(Line).HasColon && GoodWaitTime(SplitWait(Line).Seconds)))) {
            LastTest = I;
            LastIsWait = C == "W:";
        } else if (C == "Q:") {
            if (LastTest == 0 || !LastIsWait) return;
            const std::string_view Text = SplitWait(Lines[LastTest].Whole.substr(0, LineCapacity)).Text;
            if (!ReadsLikeAFarewell(Text)) return;
            Out.push_back({static_cast<uint32_t>(LastTest + 1),
                           "W: is the last line before Q: that tests the carrier, after its wait: a board that hangs "
                           "up as soon as it has sent " +
                               Shown(Text) +
                               " ends the run with CARRIER LOST (exit 1), not at Q:; put H: first, or wait for a "
                               "text the board sends earlier"});
            return;
        }
    }
}

void CheckCommandLine(uint32_t Number, std::string_view Whole, std::vector<Finding>& Out) {
    const std::string_view Line = Whole.substr(0, LineCapacity);
    const std::string C = Command(Line);
    if (C == "S:") {
        if (Whole.size() - 2 > SendCapacity)
            Out.push_back({Number, "S: text of " + std::to_string(Whole.size() - 2) + " bytes is cut to its first " +
                                       std::to_string(SendCapacity)});
    } else if (C == "W:") {
        const WaitParts W = SplitWait(Line);
        if (!W.HasColon || !GoodWaitTime(W.Seconds)) {
            Out.push_back({Number, CommentFinding(Line)});
            return;
        }
        // The seconds and both colons come before the text.
        const size_t Before = 2 + W.Seconds.size() + 1;
        if (Whole.size() > LineCapacity)
            Out.push_back({Number, "W: text of " + std::to_string(Whole.size() - Before) +
                                       " bytes is longer than a line can hold; the wait looks for its first " +
                                       std::to_string(W.Text.size()) + " only"});
        if (W.Text.find(Lf) != std::string_view::npos)
            Out.push_back({Number, "W: text holds an LF, which ends a received line, so the text never comes"});
    } else if (C == "D:") {
        if (Whole.size() - 2 > CommandCapacity)
            Out.push_back({Number, "D: command of " + std::to_string(Whole.size() - 2) +
                                       " bytes is cut to its first " + std::to_string(CommandCapacity)});
    } else if (C != "H:" && C != "Q:") {
        std::string Why = CommentFinding(Line);
        if (!Why.empty()) Out.push_back({Number, std::move(Why)});
    }
}

}  // namespace

std::string CommentFinding(std::string_view Line) {
    if (Line.size() >= 2 && Line[1] == ':') {
        const char Letter = Upper(Line[0]);
        if (Letter == 'W') {
            const WaitParts W = SplitWait(Line);
            if (!W.HasColon) return "W: has no colon after its seconds, so the line is a comment";
            if (!GoodWaitTime(W.Seconds))
                return "W: seconds " + Shown(W.Seconds) + " are not a number from 1 to 32767, so the line is a comment";
            return {};
        }
        if (Letter >= 'A' && Letter <= 'Z' && !IsCommandLetter(Letter))
            return Shown(Line.substr(0, 2)) + " is no command (S: W: H: D: Q:), so the line is a comment";
        return {};
    }
    const size_t First = Line.find_first_not_of(" \t");
    if (First != 0 && First != std::string_view::npos && Line.size() - First >= 2 && Line[First + 1] == ':' &&
        IsCommandLetter(Line[First]))
        return "begins with a blank before " + Shown(Command(Line.substr(First))) + ", so the line is a comment";
    if (LacksItsColon(Line))
        return "looks like " + std::string(1, Upper(Line[0])) + ": without its colon; it is a comment";
    return {};
}

std::string WaitTimedOutFinding(int Seconds, std::string_view Line) {
    return "W: waited " + std::to_string(Seconds) + " s for " + Shown(SplitWait(Line).Text) +
           ", which did not come; the script went on";
}

std::string StartTimeFinding(std::string_view StartTime, int32_t Total) {
    if (Total >= 0 && Total < MinutesPerDay) return {};
    return "the start time " + Shown(StartTime) + " never comes: hour*60+minute is " + std::to_string(Total) +
           ", and the clock shows 0 to 1439 (00:00 to 23:59), so the wait lasts until Ctrl-Break (Ctrl-C on Linux)";
}

const char* const PortFallback = "COM2 is not configured (RINGMATE_COM2); as on DOS, the call uses COM1";

std::vector<Finding> CheckScript(std::string_view Script, bool HasStartTime, std::string_view StartTime,
                                 bool HasCom2) {
    std::vector<Finding> Out;
    if (HasStartTime) {
        const Driver::ParsedInteger Hour = Parse(StartTime.substr(0, 2));
        const Driver::ParsedInteger Minute = Parse(StartTime.substr(std::min<size_t>(2, StartTime.size()), 2));
        if (Hour.ErrorPos != 0 || Minute.ErrorPos != 0) {
            Out.push_back({0, "the start time " + Shown(StartTime) +
                                  " is not in HHMM format; Ringmate stops with \"ERROR in start time, must be in "
                                  "HHMM format.\""});
        } else {
            std::string Why = StartTimeFinding(StartTime, Hour.Value * 60 + Minute.Value);
            if (!Why.empty()) Out.push_back({0, std::move(Why)});
        }
    }
    const std::vector<FileLine> Lines = SplitLines(Script);
    CheckHeader(Lines, Out);
    if (!HasCom2 && !Lines.empty()) {
        const Driver::ParsedInteger Port = Parse(Lines[0].Whole.substr(0, LineCapacity));
        if (Port.ErrorPos == 0 && Port.Value == 2) Out.push_back({1, PortFallback});
    }
    CheckLastWaitBeforeQuit(Lines, Out);
    for (size_t I = 0; I < Lines.size(); ++I) {
        const auto Number = static_cast<uint32_t>(I + 1);
        if (Number > HeaderLines) CheckCommandLine(Number, Lines[I].Whole, Out);
    }
    const auto Bare = std::find_if(Lines.begin(), Lines.end(), [](const FileLine& L) { return L.BareLineFeed; });
    // The line ends first: the header's findings that follow show the whole
    // file as one line, which only they explain.
    if (Bare != Lines.end()) Out.insert(Out.begin(), {static_cast<uint32_t>(Bare - Lines.begin() + 1), LineEndAdvice});
    std::stable_sort(Out.begin(), Out.end(), [](const Finding& A, const Finding& B) { return A.Line < B.Line; });
    return Out;
}

std::string Format(const Finding& F) {
    return F.Line == 0 ? F.Text : "line " + std::to_string(F.Line) + ": " + F.Text;
}

std::string ActivityFinding(Platform::Activity What, uint16_t Line, int16_t Value, std::string_view Text) {
    switch (What) {
    case Platform::Activity::StartTimeWait: return StartTimeFinding(Text, Value);
    case Platform::Activity::WaitTimedOut: return Format({Line, WaitTimedOutFinding(Value, Text)});
    case Platform::Activity::Comment: {
        // A plain comment is what it says it is; only one that looks like a
        // command is worth a line.
        const std::string Why = CommentFinding(Text);
        return Why.empty() ? Why : Format({Line, Why});
    }
    case Platform::Activity::ConnectCommand: return {};
    }
    return {};
}

}  // namespace Findings
