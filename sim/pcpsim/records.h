// Call records: one JSON line per call, appended as each call ends, and
// the summary an operator reads from a file of them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/pcpsim/exchange/shared_network.h"
#include "sim/pcpsim/service/outlet.h"

namespace Pcpsim {

// The record as one line of JSON, without its line end. Times are seconds
// since 1970 (UTC), with milliseconds.
std::string RecordLine(const CallRecord& R);

// A line back into a record; false for a line that is none.
bool ParseRecordLine(std::string_view Line, CallRecord& Out);

// Appends records to a file through an outlet of its own: a call that ends
// never waits for the disk, and each record is written whole or not at all,
// so lines of calls that end together never mix and a full disk never
// glues two records into one line.
class RecordFile {
public:
    // The reason it cannot be opened, or "". Only a regular file is taken
    // (or made): a link, a FIFO or a device named by mistake is refused
    // without waiting for it.
    std::string Open(const std::string& Path);
    // Opens the same name again, for logrotate: the records from now on go
    // to the new file. The reason it cannot, or "" (the old file is kept).
    std::string Reopen();
    ~RecordFile();
    void Write(const CallRecord& R);
    // Waits up to Milliseconds for the records queued to be written; true
    // when they were (or there is no file).
    bool Drain(int Milliseconds);
    // Records dropped: the outlet was full, or a write failed.
    uint64_t Dropped() const;
    // Where a run of drops is said; by default the log.
    void TellDrops(std::function<void(uint64_t)> Tell);

    // What may wait to be written: a few calls' worth of the longest records.
    static constexpr size_t MostBytes = 4 * 1024 * 1024;

private:
    std::unique_ptr<Outlet> Out_;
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
