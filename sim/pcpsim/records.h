// Call records: one JSON line per call, appended as each call ends, and
// the summary an operator reads from a file of them.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/pcpsim/exchange/shared_network.h"

namespace Pcpsim {

// The record as one line of JSON, without its line end. Times are seconds
// since 1970 (UTC), with milliseconds.
std::string RecordLine(const CallRecord& R);

// A line back into a record; false for a line that is none.
bool ParseRecordLine(std::string_view Line, CallRecord& Out);

// Appends records to a file, each line in one write, so lines of calls that
// end together never mix.
class RecordFile {
public:
    // The reason it cannot be opened, or "".
    std::string Open(const std::string& Path);
    ~RecordFile();
    void Write(const CallRecord& R);

private:
    int Fd_ = -1;
    std::string Path_;
};

// The summary of records: calls, how they ended, and per city and board
// the busy rate, the longest wait for an outdial and the most in use at once.
// Records are added one by one; what is kept of each is its tallies and the
// moments its outdials and lines were taken and given back.
class RecordSummary {
public:
    RecordSummary();
    ~RecordSummary();
    void Add(const CallRecord& R);
    std::string Text(int Unreadable) const;

private:
    struct Parts;
    std::unique_ptr<Parts> P;
};
std::string Summarize(const std::vector<CallRecord>& Records, int Unreadable);

// pcpsim records FILE: 0, or 1 when the file cannot be read.
int PrintSummary(const std::string& Path);

}  // namespace Pcpsim
