/*
 * Writes finished calls as JSON objects, reads such lines back, and sums them up as text. On the
 * way out RecordFile hands what RecordLine makes to an Outlet, which exists only once Open has
 * succeeded; until then its other methods do nothing. On the way back PrintSummary cuts the file
 * into lines, ParseRecordLine turns each into a CallRecord through a small JSON reader, and
 * RecordSummary gathers them until Text lays out the totals. Writer and parser share the field
 * names and nothing else, so a field renamed on one side must be renamed on the other.
 */
#include "sim/pcpsim/records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>

#include "sim/pcpsim/bounded_read.h"
#include "sim/pcpsim/realtime.h"

namespace Pcpsim {

namespace {

void AppendString(std::string& Out, std::string_view Text) {
    Out += '"';
    // Unsigned, since a plain char may be negative from 128 up and would then print with leading f
    // digits.
    for (unsigned char C : Text) {
        if (C == '"' || C == '\\') {
            Out += '\\';
            Out += static_cast<char>(C);
        } else if (C < 32 || C >= 127) {
            // Addresses and names are ASCII; anything else is shown, never trusted.
            char Hex[8];
            std::snprintf(Hex, sizeof Hex, "\\u%04x", C);
            Out += Hex;
        } else {
            Out += static_cast<char>(C);
        }
    }
    Out += '"';
}

// Seconds to the millisecond. A negative value goes out as it is: RecordSummary::Add takes a
// negative "to" as a sign of its own.
void AppendSeconds(std::string& Out, double S) {
    char Text[32];
    std::snprintf(Text, sizeof Text, "%.3f", S);
    Out += Text;
}

// A file of records may have been written by hand or garbled: its numbers
// are brought into range before they become integers.
uint64_t CountOf(double N) {
    // Written as a negation so that NaN, which fails every comparison, gives 0 along with zero and
    // the negatives.
    if (!(N > 0)) return 0;
    // The bound lies just under 2^64, about 1.845e19: converting a double beyond the integer's
    // range is undefined, so larger ones become the maximum.
    return N < 1.8e19 ? static_cast<uint64_t>(N) : UINT64_MAX;
}

// The UTC stamp of a count of seconds since 1970, cut to whole seconds: 0 gives
// 1970-01-01T00:00:00Z.
std::string Utc(double Seconds) {
    // 1970 to the end of 9999: what the stamp's four-digit year shows.
    const std::time_t T = static_cast<std::time_t>(std::clamp(Seconds, 0.0, 253402300799.0));
    std::tm U{};
    gmtime_r(&T, &U);
    char Text[32];
    std::strftime(Text, sizeof Text, "%Y-%m-%dT%H:%M:%SZ", &U);
    return Text;
}

// Appends one list of attempts as a further field; the leading comma means another field must
// already stand before it. Where is the key for the place asked for, "city" or "board", though the
// member is City in both cases. One busy dial comes out as
// ,"dials":[{"at":12.500,"board":"X","result":"busy"}].
void AppendAttempts(std::string& Out, const char* Name, const char* Where,
                    const std::vector<CallRecord::Attempt>& List) {
    Out += ",\"";
    Out += Name;
    Out += "\":[";
    for (size_t I = 0; I < List.size(); ++I) {
        if (I) Out += ',';
        Out += "{\"at\":";
        AppendSeconds(Out, List[I].At);
        Out += ",\"";
        Out += Where;
        Out += "\":";
        AppendString(Out, List[I].City);
        Out += ",\"result\":";
        AppendString(Out, List[I].Result);
        // Left out when empty; TextOf gives an empty string for a missing field, so the record
        // reads back the same.
        if (!List[I].Why.empty()) {
            Out += ",\"why\":";
            AppendString(Out, List[I].Why);
        }
        Out += '}';
    }
    Out += ']';
}

// The same shape for things held over a time, each with the moments it was taken and given back.
void AppendHeld(std::string& Out, const char* Name, const char* Where, const std::vector<CallRecord::Held>& List) {
    Out += ",\"";
    Out += Name;
    Out += "\":[";
    for (size_t I = 0; I < List.size(); ++I) {
        if (I) Out += ',';
        Out += "{\"";
        Out += Where;
        Out += "\":";
        AppendString(Out, List[I].What);
        Out += ",\"from\":";
        AppendSeconds(Out, List[I].From);
        Out += ",\"to\":";
        AppendSeconds(Out, List[I].To);
        Out += '}';
    }
    Out += ']';
}

// ---- A small reader for the records' own JSON ---------------------------

struct Value {
    // Type says which of the members below counts. A fresh Value is already Null, which is why the
    // parser sets nothing when it meets a null.
    enum class Kind { Null, Number, String, Array, Object } Type = Kind::Null;
    double Number = 0;
    std::string Text;
    std::vector<Value> Items;
    std::vector<std::pair<std::string, Value>> Fields;
    // Finds a field by a walk through the list, enough for a record's dozen or so. Of duplicate
    // keys the first wins. The pointer is into this Value and lasts only as long as its Fields
    // stay unchanged.
    const Value* Field(std::string_view Name) const {
        for (const auto& [K, V] : Fields)
            if (K == Name) return &V;
        return nullptr;
    }
};

// A recursive descent over one line: At only moves forward, so a Reader parses once. It keeps a
// view, not a copy, and the line must outlive it. It knows strings, numbers, arrays, objects and
// null; anything else, true and false included, fails the line.
class Reader {
public:
    explicit Reader(std::string_view T) : Text(T) {}
    // The whole text must be one value: anything but blanks after it is a failure. Out may be half
    // filled when this returns false.
    bool Parse(Value& Out) {
        if (!ParseValue(Out, 0)) return false;
        Blanks();
        return At == Text.size();
    }

private:
    // Bounds the recursion, so that a garbled line of thousands of opening brackets fails at the
    // ninth level down instead of using up the stack.
    static constexpr int Deepest = 8;  // the records nest three deep
    // A carriage return counts as blank, so a file saved with CRLF line ends still reads. A
    // newline does not, since PrintSummary has already split the file at them.
    void Blanks() {
        while (At < Text.size() && (Text[At] == ' ' || Text[At] == '\t' || Text[At] == '\r')) ++At;
    }
    // Reads one value from At and leaves At just past it. Out must be fresh, as items and fields
    // are added to what is there.
    bool ParseValue(Value& Out, int Depth) {
        if (Depth > Deepest) return false;
        Blanks();
        if (At >= Text.size()) return false;
        const char C = Text[At];
        if (C == '"') {
            Out.Type = Value::Kind::String;
            return ParseString(Out.Text);
        }
        if (C == '[') {
            Out.Type = Value::Kind::Array;
            ++At;
            Blanks();
            // The empty list is taken here, because the loop below insists on a value first. That
            // same insistence refuses a comma before the closing bracket.
            if (At < Text.size() && Text[At] == ']') return ++At, true;
            while (true) {
                // The item is parsed in place. The reference holds through the recursion, which
                // adds to the item's own lists and never to this one.
                Out.Items.emplace_back();
                if (!ParseValue(Out.Items.back(), Depth + 1)) return false;
                Blanks();
                if (At >= Text.size()) return false;
                if (Text[At] == ']') return ++At, true;
                if (Text[At++] != ',') return false;
            }
        }
        if (C == '{') {
            Out.Type = Value::Kind::Object;
            ++At;
            Blanks();
            if (At < Text.size() && Text[At] == '}') return ++At, true;
            while (true) {
                Blanks();
                std::string Key;
                // ParseString steps over the first character without looking at it, so the quote
                // is checked here.
                if (At >= Text.size() || Text[At] != '"' || !ParseString(Key)) return false;
                Blanks();
                if (At >= Text.size() || Text[At++] != ':') return false;
                Out.Fields.emplace_back(std::move(Key), Value{});
                if (!ParseValue(Out.Fields.back().second, Depth + 1)) return false;
                Blanks();
                if (At >= Text.size()) return false;
                if (Text[At] == '}') return ++At, true;
                if (Text[At++] != ',') return false;
            }
        }
        if (C == 'n' && Text.substr(At, 4) == "null") return At += 4, true;
        const size_t Start = At;
        while (At < Text.size() && std::strchr("0123456789+-.eE", Text[At])) ++At;
        if (At == Start) return false;
        // Copied because strtod needs a terminated string, which a view into the line is not.
        const std::string Number(Text.substr(Start, At - Start));
        char* End = nullptr;
        Out.Type = Value::Kind::Number;
        Out.Number = std::strtod(Number.c_str(), &End);
        // The scan above takes any run of number characters, so strtod must use all of it: 1-2
        // stops at the minus and fails. 1e999 overflows to infinity and fails too.
        return End && *End == '\0' && std::isfinite(Out.Number);
    }
    // Starts on the opening quote and ends past the closing one, adding the text between to Out
    // with its escapes undone.
    bool ParseString(std::string& Out) {
        ++At;  // the quote
        while (At < Text.size()) {
            const char C = Text[At++];
            if (C == '"') return true;
            if (C != '\\') {
                Out += C;
                continue;
            }
            if (At >= Text.size()) return false;
            const char E = Text[At++];
            if (E == 'u') {
                if (At + 4 > Text.size()) return false;
                const unsigned long Code = std::strtoul(std::string(Text.substr(At, 4)).c_str(), nullptr, 16);
                At += 4;
                Out += Code < 128 ? static_cast<char>(Code) : '?';
            } else if (E == 'n') {
                Out += '\n';
            } else {
                // The quote and the backslash, which AppendString marks with a backslash alone,
                // stand for themselves.
                Out += E;
            }
        }
        // The line ended inside the string, as a record cut off in the middle does.
        return false;
    }
    std::string_view Text;
    size_t At = 0;
};

// A field that is missing or of another type gives an empty string, so a record without it can
// still be read. NumberOf does likewise with 0.
std::string TextOf(const Value& Object, std::string_view Name) {
    const Value* V = Object.Field(Name);
    return V && V->Type == Value::Kind::String ? V->Text : std::string();
}

double NumberOf(const Value& Object, std::string_view Name) {
    const Value* V = Object.Field(Name);
    return V && V->Type == Value::Kind::Number ? V->Number : 0;
}

// Turns a list back into attempts; Where is the key AppendAttempts was given. A missing list gives
// none, and an item that is not an object gives an attempt of zeros and empty strings, since it
// has no fields to find.
std::vector<CallRecord::Attempt> AttemptsOf(const Value& Object, std::string_view Name, std::string_view Where) {
    std::vector<CallRecord::Attempt> Out;
    if (const Value* List = Object.Field(Name); List && List->Type == Value::Kind::Array)
        for (const Value& Item : List->Items)
            Out.push_back({NumberOf(Item, "at"), TextOf(Item, Where), TextOf(Item, "result"), TextOf(Item, "why")});
    return Out;
}

std::vector<CallRecord::Held> HeldOf(const Value& Object, std::string_view Name, std::string_view Where) {
    std::vector<CallRecord::Held> Out;
    if (const Value* List = Object.Field(Name); List && List->Type == Value::Kind::Array)
        for (const Value& Item : List->Items)
            Out.push_back({TextOf(Item, Where), NumberOf(Item, "from"), NumberOf(Item, "to")});
    return Out;
}

}  // namespace

// The record as one JSON object. The order of the fields is free for the parser, which looks them
// up by name.
std::string RecordLine(const CallRecord& R) {
    std::string Out = "{\"start\":";
    AppendSeconds(Out, R.Start);
    Out += ",\"end\":";
    AppendSeconds(Out, R.End);
    // For people reading the file: ParseRecordLine goes by "start" alone.
    Out += ",\"start_utc\":";
    AppendString(Out, Utc(R.Start));
    Out += ",\"caller\":";
    AppendString(Out, R.Caller);
    Out += ",\"account\":";
    AppendString(Out, R.Account);
    AppendAttempts(Out, "connects", "city", R.Connects);
    AppendHeld(Out, "outdials", "city", R.Outdials);
    AppendAttempts(Out, "dials", "board", R.Dials);
    AppendHeld(Out, "lines", "board", R.Lines);
    Out += ",\"bytes_in\":" + std::to_string(R.BytesIn) + ",\"bytes_out\":" + std::to_string(R.BytesOut);
    // Written only when there is something to tell; a missing count reads back as 0.
    if (R.Untold > 0) Out += ",\"untold\":" + std::to_string(R.Untold);
    Out += ",\"ended\":";
    AppendString(Out, R.Ended);
    Out += ",\"by\":";
    AppendString(Out, R.By);
    Out += '}';
    return Out;
}

// Asks only for an object with a "start"; all other fields may be missing. Out is left untouched
// when this returns false and is wholly replaced when it returns true.
bool ParseRecordLine(std::string_view Line, CallRecord& Out) {
    Value V;
    if (!Reader(Line).Parse(V) || V.Type != Value::Kind::Object || !V.Field("start")) return false;
    Out = CallRecord{};
    Out.Start = NumberOf(V, "start");
    Out.End = NumberOf(V, "end");
    Out.Caller = TextOf(V, "caller");
    Out.Account = TextOf(V, "account");
    Out.Connects = AttemptsOf(V, "connects", "city");
    Out.Outdials = HeldOf(V, "outdials", "city");
    Out.Dials = AttemptsOf(V, "dials", "board");
    Out.Lines = HeldOf(V, "lines", "board");
    // The counts pass through a double on the way back, so they are exact only up to 2^53, about
    // 9e15.
    Out.BytesIn = CountOf(NumberOf(V, "bytes_in"));
    Out.BytesOut = CountOf(NumberOf(V, "bytes_out"));
    Out.Untold = CountOf(NumberOf(V, "untold"));
    Out.Ended = TextOf(V, "ended");
    Out.By = TextOf(V, "by");
    return true;
}

namespace {

// The records file's descriptor, or the reason there is none.
int OpenRecords(const std::string& Path, std::string& Why) {
    // Readable by the operator's group, not the world: the records name
    // callers and accounts. O_NONBLOCK: a FIFO is refused at once, not
    // waited on for a reader.
    const int Fd = open(Path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                        0640);
    struct stat S {};
    if (Fd < 0) {
        // Kept before lstat below, which may overwrite errno.
        const int Error = errno;
        // What open gives, with these flags, for a symbolic link (ELOOP), a FIFO nobody reads
        // (ENXIO) and a folder (EISDIR). lstat looks at the link itself, not at what it points to,
        // so the message names what stands at the path.
        if ((Error == ELOOP || Error == ENXIO || Error == EISDIR) && lstat(Path.c_str(), &S) == 0 && !S_ISREG(S.st_mode))
            Why = "the records " + Path + " is " + KindOfMode(S.st_mode) + ", not a regular file";
        else
            Why = "cannot open the records " + Path + ": " + std::strerror(Error);
        return -1;
    }
    // A FIFO that has a reader, or a device, opens without error and is caught here. The check is
    // on the descriptor, so it holds for the very file that will be written, whatever happens to
    // the path meanwhile.
    if (fstat(Fd, &S) != 0 || !S_ISREG(S.st_mode)) {
        Why = "the records " + Path + " is " + KindOfMode(S.st_mode) + ", not a regular file";
        close(Fd);
        return -1;
    }
    return Fd;
}

}  // namespace

// Returns an empty string on success, otherwise the reason in words. Path_ and Out_ change only
// once the writer is known to run, so a failed Open leaves the object as it was.
std::string RecordFile::Open(const std::string& Path) {
    std::string Why;
    const int Fd = OpenRecords(Path, Why);
    if (Fd < 0) return Why;
    auto Out = std::make_unique<Outlet>(Fd, MostBytes);
    // Records nobody would write are refused at the start, not lost later.
    if (const int Error = Out->NoWriter())
        return "cannot start the writer of the records " + Path + ": " + std::strerror(Error);
    Path_ = Path;
    Out_ = std::move(Out);
    // Said in the log, never among the records.
    Out_->TellDrops([](uint64_t Count) {
        Log("records: " + std::to_string(Count) + (Count == 1 ? " record" : " records") +
            " dropped: the records file did not keep up");
    });
    return {};
}

// Opens the same path anew, for a file that was moved aside: O_CREAT makes a new one in its place.
// If that fails, the reason is returned and Out_ is not touched. With no records file open there
// is nothing to do, which counts as success.
std::string RecordFile::Reopen() {
    if (!Out_) return {};
    std::string Why;
    const int Fd = OpenRecords(Path_, Why);
    if (Fd < 0) return Why;
    Out_->Reopen(Fd);
    return {};
}

RecordFile::~RecordFile() = default;

// True at once when no file was opened: nothing can be waiting.
bool RecordFile::Drain(int Milliseconds) { return !Out_ || Out_->Drain(Milliseconds); }

void RecordFile::Write(const CallRecord& R) {
    if (Out_) Out_->Put(RecordLine(R));
}

uint64_t RecordFile::Dropped() const { return Out_ ? Out_->Dropped() : 0; }

// Call it after Open: before that there is no Outlet to take Tell, and it is thrown away.
void RecordFile::TellDrops(std::function<void(uint64_t)> Tell) {
    if (Out_) Out_->TellDrops(std::move(Tell));
}

namespace {

// The counts for one city or one board. Asked takes in every attempt, also one whose result has no
// counter here, so the others need not add up to it. Boards use only Asked, Through, Busy and
// MostAtOnce.
struct Tally {
    int Asked = 0, Through = 0, Busy = 0, NotOperating = 0, Refused = 0;
    int AccountHours = 0;  // not operating for the account, not the city
    double LongestWait = 0;
    int MostAtOnce = 0;
};

// The most intervals open at one moment (an end at the same moment as a
// start frees its place first).
int MostAtOnce(std::vector<std::pair<double, int>> Edges) {
    // Pairs sort by moment and then by step, which puts -1 before +1. Held from 0 to 10 and again
    // from 10 to 20, an outdial gives the running counts 1, 0, 1, 0, and so a most of 1, not 2.
    std::sort(Edges.begin(), Edges.end());
    int Now = 0, Most = 0;
    for (const auto& E : Edges) Most = std::max(Most, Now += E.second);
    return Most;
}

// A name as the summary prints it: the records' names came from callers
// (the cities they asked for) or from a file anyone may have edited, and a
// terminal takes their control bytes for commands.
std::string Shown(std::string_view Name) {
    std::string Out;
    for (unsigned char C : Name) {
        if (C >= 32 && C < 127) {
            Out += static_cast<char>(C);
        } else {
            char Hex[8];
            std::snprintf(Hex, sizeof Hex, "\\x%02x", C);
            Out += Hex;
        }
    }
    return Out;
}

// A share in whole percent, 1 of 3 giving 33%; a Whole of 0 gives 0% in place of a division by
// zero.
std::string Percent(int Part, int Whole) {
    char Text[16];
    std::snprintf(Text, sizeof Text, "%.0f%%", Whole ? 100.0 * Part / Whole : 0.0);
    return Text;
}

}  // namespace

// What Add gathers and Text reads. The edges are kept until the end because the most in use at
// once is known only when every call is in: calls overlap, and records may come in any order.
struct RecordSummary::Parts {
    std::map<std::string, Tally> Cities, Boards;
    std::map<std::string, std::vector<std::pair<double, int>>> CityEdges, BoardEdges;
    std::map<std::string, int> Endings, Accounts, AccountHours;
    double First = 0, Last = 0;
    uint64_t In = 0, Out = 0, Untold = 0;
    size_t Calls = 0;
};

RecordSummary::RecordSummary() : P(std::make_unique<Parts>()) {}
// Stands after Parts, since the unique_ptr can delete it only where the type is complete.
RecordSummary::~RecordSummary() = default;

// Adds one call to the totals. Records may come in any order, as the first start and the last end
// are found by comparison.
void RecordSummary::Add(const CallRecord& R) {
    Parts& S = *P;
    ++S.Calls;
    S.Untold += R.Untold;
    // A First of 0 means no start has been seen yet.
    if (S.First == 0 || R.Start < S.First) S.First = R.Start;
    S.Last = std::max(S.Last, R.End);
    ++S.Endings[R.Ended + " (" + R.By + ")"];
    if (!R.Account.empty()) ++S.Accounts[R.Account];
    S.In += R.BytesIn;
    S.Out += R.BytesOut;
    // A wait for an outdial: from the first BUSY for a city to the call's
    // next way through to it.
    std::map<std::string, double> WaitingSince;
    // Relies on the attempts standing in the order they were made. WaitingSince is this call's
    // own, so a wait never runs from one call into the next, and a BUSY with no way through after
    // it adds no wait.
    for (const CallRecord::Attempt& A : R.Connects) {
        Tally& T = S.Cities[A.City];
        ++T.Asked;
        if (A.Result == "through") {
            ++T.Through;
            if (auto It = WaitingSince.find(A.City); It != WaitingSince.end()) {
                T.LongestWait = std::max(T.LongestWait, A.At - It->second);
                WaitingSince.erase(It);
            }
        } else if (A.Result == "busy") {
            ++T.Busy;
            // emplace leaves an earlier entry alone, so the wait counts from the first BUSY: busy
            // at 100 and 130, then through at 190, is a wait of 90 s.
            WaitingSince.emplace(A.City, A.At);
        } else if (A.Result == "not operating" && A.Why == "account hours") {
            // Tested before the plain "not operating" below, which would otherwise count it
            // against the city.
            ++T.AccountHours;
            ++S.AccountHours[R.Account];
        } else if (A.Result == "not operating") {
            ++T.NotOperating;
        } else if (A.Result == "refused") {
            ++T.Refused;
        }
    }
    for (const CallRecord::Attempt& A : R.Dials) {
        // For a dial, City holds the board's name.
        Tally& T = S.Boards[A.City];
        ++T.Asked;
        if (A.Result == "through") ++T.Through;
        else if (A.Result == "busy") ++T.Busy;
    }
    // Only the moments each outdial and line was taken and given back are
    // kept, for the most in use at once.
    for (const CallRecord::Held& H : R.Outdials) {
        S.CityEdges[H.What].push_back({H.From, 1});
        // A negative end means no giving back was noted, so the call's own end closes the
        // interval. Each +1 needs its -1, or the outdial would count as in use for ever after.
        S.CityEdges[H.What].push_back({H.To < 0 ? R.End : H.To, -1});
    }
    for (const CallRecord::Held& H : R.Lines) {
        S.BoardEdges[H.What].push_back({H.From, 1});
        S.BoardEdges[H.What].push_back({H.To < 0 ? R.End : H.To, -1});
    }
}

// Works on copies of the tallies and changes nothing gathered, so it can be called again after
// more records were added.
std::string RecordSummary::Text(int Unreadable) const {
    Parts& S = *P;
    std::map<std::string, Tally> Cities = S.Cities, Boards = S.Boards;
    // A city that was held but has no attempt noted gets its entry here, with zero counts, and is
    // still listed.
    for (const auto& [Code, Edges] : S.CityEdges) Cities[Code].MostAtOnce = MostAtOnce(Edges);
    for (const auto& [Board, Edges] : S.BoardEdges) Boards[Board].MostAtOnce = MostAtOnce(Edges);

    std::string Out = "calls " + std::to_string(S.Calls);
    if (S.Calls > 0) Out += ", from " + Utc(S.First) + " to " + Utc(S.Last);
    Out += "\n";
    if (Unreadable > 0) Out += "unreadable lines " + std::to_string(Unreadable) + "\n";
    Out += "bytes from callers " + std::to_string(S.In) + ", to callers " + std::to_string(S.Out) + "\n";
    if (S.Untold > 0)
        Out += "attempts past a call's record bound (" + std::to_string(CallRecord::MostNoted) +
               " of each kind), counted only: " + std::to_string(S.Untold) + "\n";
    for (const auto& [How, N] : S.Endings) Out += "ended " + Shown(How) + ": " + std::to_string(N) + "\n";
    char Wait[32];
    for (const auto& [Code, T] : Cities) {
        std::snprintf(Wait, sizeof Wait, "%.1f", T.LongestWait);
        Out += "city " + Shown(Code) + ": connect commands " + std::to_string(T.Asked) + ", through " +
               std::to_string(T.Through) + ", busy " + std::to_string(T.Busy) + " (" + Percent(T.Busy, T.Asked) +
               "), not operating " + std::to_string(T.NotOperating) +
               (T.AccountHours ? ", outside the account's hours " + std::to_string(T.AccountHours) : "") +
               ", refused " + std::to_string(T.Refused) +
               ", longest wait for an outdial " + Wait + " s, most outdials in use at once " +
               std::to_string(T.MostAtOnce) + "\n";
    }
    for (const auto& [Board, T] : Boards)
        Out += "board " + Shown(Board) + ": dials " + std::to_string(T.Asked) + ", through " + std::to_string(T.Through) +
               ", busy " + std::to_string(T.Busy) + " (" + Percent(T.Busy, T.Asked) +
               "), most lines in use at once " + std::to_string(T.MostAtOnce) + "\n";
    for (const auto& [User, N] : S.Accounts) {
        // Looked up with find, because the index operator would add an empty entry for each
        // account.
        const auto Hours = S.AccountHours.find(User);
        Out += "account " + Shown(User) + ": calls " + std::to_string(N) +
               (Hours != S.AccountHours.end() ? ", refused for its hours " + std::to_string(Hours->second) : "") + "\n";
    }
    return Out;
}

std::string Summarize(const std::vector<CallRecord>& Records, int Unreadable) {
    RecordSummary S;
    for (const CallRecord& R : Records) S.Add(R);
    return S.Text(Unreadable);
}

// Returns 0 once the summary is printed. On 1 the reason went to standard error and nothing to
// standard output, not even the part summed up so far.
int PrintSummary(const std::string& Path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO with no writer; the check for a regular
    // file then turns it away.
    const int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat St {};
    if (Fd < 0 || fstat(Fd, &St) != 0) {
        std::fprintf(stderr, "pcpsim: cannot read the records %s: %s\n", Path.c_str(), std::strerror(errno));
        if (Fd >= 0) close(Fd);
        return 1;
    }
    // A device or a pipe has no end to wait for, and a folder no lines.
    if (!S_ISREG(St.st_mode)) {
        std::fprintf(stderr, "pcpsim: cannot read the records %s: not a regular file\n", Path.c_str());
        close(Fd);
        return 1;
    }
    // Each record is summed up as it is read: the file may hold years of calls.
    RecordSummary Summary;
    int Unreadable = 0;
    std::string Line;
    // A record is a few kilobytes; a longer line is no record, and is not
    // held whole.
    constexpr size_t Longest = 1 << 20;
    bool TooLong = false;
    // Ends one line: counts it as a record or as unreadable and makes Line ready for the next.
    // Empty lines are passed over, not counted.
    auto Finish = [&] {
        if (TooLong) ++Unreadable;
        else if (!Line.empty()) {
            CallRecord R;
            if (ParseRecordLine(Line, R)) Summary.Add(R);
            else ++Unreadable;
        }
        Line.clear();
        TooLong = false;
    };
    char Buffer[64 * 1024];
    ssize_t N = 0;
    // Reads in chunks that need not end where lines do, so Line and TooLong carry a line from one
    // chunk to the next.
    while ((N = read(Fd, Buffer, sizeof Buffer)) != 0) {
        if (N < 0 && errno == EINTR) continue;
        if (N < 0) {
            std::fprintf(stderr, "pcpsim: cannot read the records %s: %s\n", Path.c_str(), std::strerror(errno));
            close(Fd);
            return 1;
        }
        for (std::string_view Piece(Buffer, static_cast<size_t>(N)); !Piece.empty();) {
            const size_t End = Piece.find('\n');
            const std::string_view Part = Piece.substr(0, End);
            // Line never grows past Longest, so the subtraction cannot wrap. Once it is full, Fits
            // is 0 and the rest is skipped up to the newline.
            const size_t Fits = std::min(Part.size(), Longest - Line.size());
            Line.append(Part.substr(0, Fits));
            if (Fits < Part.size()) TooLong = true;
            // No newline left in this chunk: the line goes on in the next read.
            if (End == std::string_view::npos) break;
            Finish();
            Piece.remove_prefix(End + 1);
        }
    }
    close(Fd);
    // The last line may have no newline after it; if it had one, Line is empty and this counts
    // nothing.
    Finish();
    std::fputs(Summary.Text(Unreadable).c_str(), stdout);
    return 0;
}

}  // namespace Pcpsim
