#include "sim/pcpsim/exchange/shared_network.h"

#include <time.h>

#include <algorithm>

#include "sim/pcpsim/exchange/passwords.h"

namespace Pcpsim {

namespace {

template <class List, class Entry>
void Noted(CallRecord& R, List& L, Entry E) {
    if (L.size() < CallRecord::MostNoted) L.push_back(std::move(E));
    else ++R.Untold;
}

// Refusals count by the caller's host, whatever port each call comes from.
std::string HostOf(const std::string& Caller) {
    const size_t Colon = Caller.rfind(':');
    if (Colon == std::string::npos) return Caller;
    if (Caller.front() == '[' || Caller.find(':') == Colon) return Caller.substr(0, Colon);
    return Caller;
}

}  // namespace

SharedNetwork::Clocks RealClocks() {
    return {[] {
                timespec T{};
                clock_gettime(CLOCK_REALTIME, &T);
                return static_cast<Sim::Time>(T.tv_sec) * Sim::Second + T.tv_nsec / 1000;
            },
            LocalWeekTime};
}

SharedNetwork::SharedNetwork(NetworkFile File, Clocks C)
    : File_(std::make_shared<const NetworkFile>(std::move(File))), Clock_(std::move(C)) {
    Decoy_ = HashPassword("decoy").value_or("");
}

SharedNetwork::~SharedNetwork() = default;

using Guard = std::lock_guard<std::recursive_mutex>;

void SharedNetwork::Replace(NetworkFile File) {
    auto Fresh = std::make_shared<const NetworkFile>(std::move(File));
    Guard G(Lock_);
    File_ = std::move(Fresh);
}

std::shared_ptr<const NetworkFile> SharedNetwork::Snapshot() const {
    Guard G(Lock_);
    return File_;
}

int SharedNetwork::Calls() const {
    Guard G(Lock_);
    return Calls_;
}

std::unique_ptr<SharedNetwork::Share> SharedNetwork::Open(const std::string& Caller) {
    return std::make_unique<Share>(*this, Caller);
}

double SharedNetwork::Seconds() const { return static_cast<double>(Clock_.Now()) / Sim::Second; }

int SharedNetwork::OutdialsInUse(const std::string& City) const {
    Guard G(Lock_);
    const auto It = Outdials_.find(City);
    return It == Outdials_.end() ? 0 : It->second;
}

int SharedNetwork::LinesInUse(const std::string& Board) const {
    Guard G(Lock_);
    const auto It = Lines_.find(Board);
    return It == Lines_.end() ? 0 : It->second;
}

std::string SharedNetwork::Describe() const {
    Guard G(Lock_);
    std::string Out = "calls " + std::to_string(Calls_);
    for (const CityEntry& C : File_->Cities)
        Out += "; " + C.Code + " " + std::to_string(OutdialsInUse(C.Code)) + "/" + std::to_string(C.Outdials) +
               (C.Down ? " down" : "");
    for (size_t I = 0; I < File_->Book.Entries.size(); ++I) {
        const std::string Key = File_->Book.Entries[I].City + " " + DigitsOf(File_->Book.Entries[I].Number);
        Out += "; board " + Key + " " + std::to_string(LinesInUse(Key)) + "/" + std::to_string(File_->Lines[I]);
    }
    return Out;
}

// Past a few refusals, every answer to the address waits longer, doubling
// up to half a minute, right ones too: a fast right answer would tell a
// guesser what a slow wrong one hides.
Sim::Time SharedNetwork::SlowdownFor(const std::string& Caller) {
    const auto It = Refused_.find(HostOf(Caller));
    if (It == Refused_.end()) return 0;
    if (Clock_.Now() - It->second.Last > RefusalMemory) {
        Refused_.erase(It);
        return 0;
    }
    const int Over = It->second.Count - FreeRefusals;
    if (Over <= 0) return 0;
    return std::min<Sim::Time>(Sim::Second << std::min(Over - 1, 5), 30 * Sim::Second);
}

void SharedNetwork::Strike(const std::string& Caller) {
    const std::string Host = HostOf(Caller);
    if (Refused_.size() >= MostAddresses && !Refused_.count(Host)) {
        // Bounded: the address refused longest ago is forgotten first.
        auto Oldest = Refused_.begin();
        for (auto It = Refused_.begin(); It != Refused_.end(); ++It)
            if (It->second.Last < Oldest->second.Last) Oldest = It;
        Refused_.erase(Oldest);
    }
    Strikes& S = Refused_[Host];
    ++S.Count;
    S.Last = Clock_.Now();
}

void SharedNetwork::Forgive(const std::string& Caller) { Refused_.erase(HostOf(Caller)); }

SharedNetwork::Share::Share(SharedNetwork& Net, const std::string& Caller) : Net_(Net) {
    Guard G(Net_.Lock_);
    ++Net_.Calls_;
    Record_.Start = Net_.Seconds();
    Record_.Caller = Caller;
}

SharedNetwork::Share::~Share() {
    {
        Guard G(Net_.Lock_);
        LeaveCity();
        LeaveAccount();
        --Net_.Calls_;
    }
    Record_.End = Net_.Seconds();
    if (Record_.Ended.empty()) Record_.Ended = "closed", Record_.By = "caller";
    // Written without the network's lock: a slow records file holds up this
    // call's end, never another call's connect command.
    if (Net_.OnRecord) Net_.OnRecord(Record_);
}

Sim::Verdict SharedNetwork::Share::Answer(Sim::Admission What, Sim::Time Delay, std::string_view City,
                                          const char* Result, const char* Why) {
    // The city is as the caller typed it, up to a line of noise: no more of
    // it than a code may need goes into the record.
    const std::string_view Kept = City.substr(0, std::min(City.size(), CallRecord::LongestCity));
    Noted(Record_, Record_.Connects, CallRecord::Attempt{Net_.Seconds(), std::string(Kept), Result, Why});
    return {What, Delay};
}

Sim::Verdict SharedNetwork::Share::Connect(std::string_view City, std::string_view User, std::string_view Password) {
    using Sim::Admission;
    std::unique_lock<std::recursive_mutex> G(Net_.Lock_);
    LeaveCity();
    const Sim::Time Delay = Net_.SlowdownFor(Record_.Caller);
    const std::shared_ptr<const NetworkFile> Held = Net_.File_;  // kept while the lock is let go
    const NetworkFile& F = *Held;
    if (!F.Accounts.empty()) {
        const AccountEntry* A = F.Account(User);
        // The hash takes a while: other calls go on meanwhile. An unknown
        // user costs a hash too, so the time tells nothing.
        G.unlock();
        bool Right = false;
        if (A) Right = VerifyPassword(Password, A->Hash);
        else VerifyPassword(Password, Net_.Decoy_);
        G.lock();
        if (!Right) {
            Net_.Strike(Record_.Caller);
            return Answer(Admission::Refused, Delay, City, "refused", "login");
        }
        Net_.Forgive(Record_.Caller);
        if (!A->Open.Open(Net_.Clock_.Week())) {
            // The login was right: the refusal is the account's, and the
            // record says whose, apart from a city out of its hours.
            Record_.Account = A->User;
            return Answer(Admission::NotOperating, Delay, City, "not operating", "account hours");
        }
        if (Account_ != A->User) {
            if (Net_.Accounts_[A->User] >= A->Calls) return Answer(Admission::Busy, Delay, City, "busy", "account calls");
            LeaveAccount();
            ++Net_.Accounts_[A->User];
            Account_ = A->User;
            Record_.Account = A->User;
        }
    }
    const CityEntry* C = F.City(City);
    if (!C) return Answer(Admission::NotOperating, Delay, City, "not operating", "unknown");
    if (C->Down) return Answer(Admission::NotOperating, Delay, City, "not operating", "down");
    if (!C->Open.Open(Net_.Clock_.Week())) return Answer(Admission::NotOperating, Delay, City, "not operating", "hours");
    int& InUse = Net_.Outdials_[C->Code];
    if (InUse >= C->Outdials) return Answer(Admission::Busy, Delay, City, "busy", "outdials");
    ++InUse;
    City_ = C->Code;
    Noted(Record_, Record_.Outdials, CallRecord::Held{City_, Net_.Seconds(), -1});
    return Answer(Admission::Through, Delay, City_, "through", "");
}

void SharedNetwork::Share::LeaveCity() {
    Guard G(Net_.Lock_);
    LeaveBoard();
    if (City_.empty()) return;
    --Net_.Outdials_[City_];
    for (auto It = Record_.Outdials.rbegin(); It != Record_.Outdials.rend(); ++It)
        if (It->To < 0) {
            It->To = Net_.Seconds();
            break;
        }
    City_.clear();
}

bool SharedNetwork::Share::TakeLine(std::string_view City, std::string_view Number) {
    Guard G(Net_.Lock_);
    LeaveBoard();
    const NetworkFile& F = *Net_.File_;
    const int Index = F.Board(City, Number);
    if (Index < 0) return true;  // the built-in board: room for all
    const PhonebookEntry& E = F.Book.Entries[static_cast<size_t>(Index)];
    const std::string Key = E.City + " " + DigitsOf(E.Number);
    int& InUse = Net_.Lines_[Key];
    if (InUse >= F.Lines[static_cast<size_t>(Index)]) {
        Noted(Record_, Record_.Dials, CallRecord::Attempt{Net_.Seconds(), Key, "busy", "lines"});
        return false;
    }
    ++InUse;
    Board_ = Key;
    Noted(Record_, Record_.Dials, CallRecord::Attempt{Net_.Seconds(), Key, "through", ""});
    Noted(Record_, Record_.Lines, CallRecord::Held{Key, Net_.Seconds(), -1});
    return true;
}

void SharedNetwork::Share::LeaveBoard() {
    Guard G(Net_.Lock_);
    if (Board_.empty()) return;
    --Net_.Lines_[Board_];
    for (auto It = Record_.Lines.rbegin(); It != Record_.Lines.rend(); ++It)
        if (It->To < 0) {
            It->To = Net_.Seconds();
            break;
        }
    Board_.clear();
}

void SharedNetwork::Share::LeaveNetwork() {
    Guard G(Net_.Lock_);
    LeaveCity();
    LeaveAccount();
}

void SharedNetwork::Share::LeaveAccount() {
    if (Account_.empty()) return;
    --Net_.Accounts_[Account_];
    Account_.clear();
}

void SharedNetwork::Share::Bytes(uint64_t In, uint64_t Out) {
    Record_.BytesIn += In;
    Record_.BytesOut += Out;
}

void SharedNetwork::Share::Ended(const std::string& How, const std::string& By) {
    if (!Record_.Ended.empty()) return;
    Record_.Ended = How;
    Record_.By = By;
}

}  // namespace Pcpsim
