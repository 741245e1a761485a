#include "sim/pcpsim/exchange/shared_network.h"

#include <time.h>

#include <algorithm>
#include <cassert>

#include "sim/pcpsim/exchange/hash_cost.h"
#include "sim/pcpsim/exchange/passwords.h"

namespace Pcpsim {

namespace {

template <class List, class Entry>
void Noted(CallRecord& R, List& L, Entry E) {
    if (L.size() < CallRecord::MostNoted) L.push_back(std::move(E));
    else ++R.Untold;
}

// A user name as the caller typed it, for the log: printable bytes only,
// and no more of them than a name may need.
std::string Shown(std::string_view User) {
    std::string Out;
    for (const char C : User.substr(0, std::min<size_t>(User.size(), 32)))
        Out += (C > ' ' && C < 0x7f) ? C : '?';
    return Out.empty() ? "\"\"" : Out;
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
    Disguise();
}

bool HashCheck::Run() const {
    if (Wanted && !*Wanted) return false;
    return VerifyPassword(Password, Decoy ? Decoy->Get() : Hash);
}

// The decoy takes the cost most accounts have: an unknown user then costs
// what most known ones do. It is made at its first use, off the start-up
// and the reload, and made anew only when that cost changed.
void SharedNetwork::Disguise() {
    std::map<std::string, std::pair<int, const AccountEntry*>> Seen;
    std::string Most;
    int Count = 0;
    for (const AccountEntry& A : File_->Accounts) {
        const std::string Setting = ReadHashCost(A.Hash).Cost.Setting;
        auto& [N, First] = Seen[Setting];
        if (!First) First = &A;
        if (++N > Count) Count = N, Most = Setting;
    }
    if (Count == 0 || (Decoy_ && Most == DecoySetting_)) return;
    Decoy_ = std::make_shared<DecoyHash>(Seen[Most].second->Hash);
    DecoySetting_ = Most;
}

SharedNetwork::~SharedNetwork() = default;

void SharedNetwork::Owned() const { assert(std::this_thread::get_id() == Owner_); }

void SharedNetwork::Replace(NetworkFile File) {
    auto Fresh = std::make_shared<const NetworkFile>(std::move(File));
    Owned();
    File_ = std::move(Fresh);
    Disguise();
}

std::shared_ptr<const NetworkFile> SharedNetwork::Snapshot() const {
    Owned();
    return File_;
}

int SharedNetwork::Calls() const {
    Owned();
    return Calls_;
}

std::unique_ptr<SharedNetwork::Share> SharedNetwork::Open(const std::string& Caller) {
    return std::make_unique<Share>(*this, Caller);
}

double SharedNetwork::Seconds() const { return static_cast<double>(Clock_.Now()) / Sim::Second; }

int SharedNetwork::OutdialsInUse(const std::string& City) const {
    Owned();
    const auto It = Outdials_.find(City);
    return It == Outdials_.end() ? 0 : It->second;
}

int SharedNetwork::LinesInUse(const std::string& Board) const {
    Owned();
    const auto It = Lines_.find(Board);
    return It == Lines_.end() ? 0 : It->second;
}

std::string SharedNetwork::Describe() const {
    Owned();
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
    // The memory runs from the last refusal, so each new one starts it again.
    if (Clock_.Now() - It->second.Last > RefusalMemory) {
        Refused_.erase(It);
        return 0;
    }
    const int Over = It->second.Count - FreeRefusals;
    if (Over <= 0) return 0;
    // With two free refusals, a count of 3 gives 1 second, 4 gives 2, 5 gives 4, and 8 gives 32,
    // cut to 30. Capping the shift at 5 keeps a large count from overflowing.
    return std::min<Sim::Time>(Sim::Second << std::min(Over - 1, 5), 30 * Sim::Second);
}

void SharedNetwork::Strike(const std::string& Caller, const std::string& Account) {
    const std::string Host = HostOf(Caller);
    // A table full of slowed addresses does not take a new one: forgetting
    // any of them would free a guesser that is still being slowed.
    if (!Refused_.count(Host) && !MakeRoom()) return;
    Strikes& S = Refused_[Host];
    ++S.Count;
    S.Last = Clock_.Now();
    if (!Account.empty() && (S.ByAccount.count(Account) || S.ByAccount.size() < MostAccountsStruck))
        ++S.ByAccount[Account];
}

// Bounded: the addresses whose memory has run out go first; then the least
// penalised one that is not slowed, the one refused longest ago of those.
// An address still slowed is never forgotten before its time.
bool SharedNetwork::MakeRoom() {
    if (Refused_.size() < MostAddresses) return true;
    const Sim::Time T = Clock_.Now();
    std::erase_if(Refused_, [&](const auto& E) { return T - E.second.Last > RefusalMemory; });
    if (Refused_.size() < MostAddresses) return true;
    auto Least = Refused_.end();
    for (auto It = Refused_.begin(); It != Refused_.end(); ++It) {
        if (It->second.Count > FreeRefusals) continue;
        if (Least == Refused_.end() || It->second.Count < Least->second.Count ||
            (It->second.Count == Least->second.Count && It->second.Last < Least->second.Last))
            Least = It;
    }
    if (Least == Refused_.end()) return false;
    Refused_.erase(Least);
    return true;
}

// A right login says nothing of the other accounts guessed at from the
// same address: their strikes stand.
void SharedNetwork::Forgive(const std::string& Caller, const std::string& Account) {
    const auto It = Refused_.find(HostOf(Caller));
    if (It == Refused_.end()) return;
    const auto Own = It->second.ByAccount.find(Account);
    if (Own == It->second.ByAccount.end()) return;
    It->second.Count -= Own->second;
    It->second.ByAccount.erase(Own);
    if (It->second.Count <= 0) Refused_.erase(It);
}

std::string SharedNetwork::Crowded(const std::string& Caller) const {
    Owned();
    return Unlogged_.Crowded(Caller, File_->PerSource);
}

int SharedNetwork::NotLoggedInFrom(const std::string& Caller) const {
    Owned();
    return Unlogged_.Of(Caller);
}

SharedNetwork::Share::Share(SharedNetwork& Net, const std::string& Caller) : Net_(Net) {
    Net_.Owned();
    ++Net_.Calls_;
    Net_.Unlogged_.Began(Caller);
    Record_.Start = Net_.Seconds();
    Record_.Caller = Caller;
}

SharedNetwork::Share::~Share() { Close(); }

void SharedNetwork::Share::Close() {
    if (Closed_) return;
    Net_.Owned();
    GiveUp();
    LeaveCity();
    LeaveAccount();
    --Net_.Calls_;
    if (!LoggedIn_) Net_.Unlogged_.Left(Record_.Caller);
    LoggedIn_ = true;
    Closed_ = true;
    Record_.End = Net_.Seconds();
    if (Record_.Ended.empty()) Record_.Ended = "closed", Record_.By = "caller";
    if (Net_.OnRecord) Net_.OnRecord(Record_);
}

Sim::Verdict SharedNetwork::Share::Answer(Sim::Admission What, Sim::Time Delay, std::string_view City,
                                          const char* Result, const char* Why) {
    // The city is as the caller typed it, up to a line of noise: no more of
    // it than a code may need goes into the record.
    const std::string_view Kept = City.substr(0, std::min(City.size(), CallRecord::LongestCity));
    Noted(Record_, Record_.Connects, CallRecord::Attempt{Net_.Seconds(), std::string(Kept), Result, Why});
    // The delay is only handed back in the verdict; nothing waits here.
    return {What, Delay};
}

Sim::Verdict SharedNetwork::Share::Connect(std::string_view City, std::string_view User, std::string_view Password) {
    using Sim::Admission;
    Net_.Owned();
    if (Closed_) return {Admission::Refused, 0};
    LeaveCity();
    const Sim::Time Delay = Net_.SlowdownFor(Record_.Caller);
    const std::shared_ptr<const NetworkFile> Held = Net_.File_;
    const NetworkFile& F = *Held;
    if (F.Accounts.empty()) return Admit(F, City, User, true, Delay);
    if (Net_.Check) return Ask(Held, City, User, Password, Delay);
    const AccountEntry* A = F.Account(User);
    // An unknown user costs a hash too, so the time tells nothing.
    bool Right = false;
    if (A) Right = VerifyPassword(Password, A->Hash);
    else VerifyPassword(Password, Net_.Decoy_->Get());
    return Admit(F, City, User, Right, Delay);
}

// The hash runs elsewhere; the network goes on meanwhile, and the verdict
// is made with the file as it was when the command came.
Sim::Verdict SharedNetwork::Share::Ask(std::shared_ptr<const NetworkFile> F, std::string_view City,
                                       std::string_view User, std::string_view Password, Sim::Time Delay) {
    const AccountEntry* A = F->Account(User);
    const uint64_t This = ++Asked_;
    std::weak_ptr<int> Alive = Life_;
    auto Done = [this, Alive, This, F, City = std::string(City), User = std::string(User), Delay](bool Right) {
        if (Alive.expired() || This != Asked_ || !Deciding_) return;
        GiveUp();
        const Sim::Verdict V = Admit(*F, City, User, Right, Delay);
        if (Decided) Decided(V);
    };
    Deciding_ = true;
    Wanted_ = std::make_shared<std::atomic<bool>>(true);
    HashCheck C{std::string(Password), A ? A->Hash : "", A ? nullptr : Net_.Decoy_, Wanted_};
    if (!Net_.Check(std::move(C), std::move(Done))) {
        GiveUp();
        Told("login not checked: too many logins waiting");
        return Answer(Sim::Admission::Busy, Delay, City, "busy", "logins");
    }
    return {Sim::Admission::Pending, 0};
}

Sim::Verdict SharedNetwork::Share::Admit(const NetworkFile& F, std::string_view City, std::string_view User,
                                         bool Right, Sim::Time Delay) {
    using Sim::Admission;
    if (F.Accounts.empty()) {
        GrantLogin();  // any login will do
    } else {
        const AccountEntry* A = F.Account(User);
        if (!Right || !A) {
            Net_.Strike(Record_.Caller, A ? A->User : "");
            Told("login refused for account " + Shown(User));
            return Answer(Admission::Refused, Delay, City, "refused", "login");
        }
        Told("login granted for account " + A->User);
        Net_.Forgive(Record_.Caller, A->User);
        GrantLogin();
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

void SharedNetwork::Share::GrantLogin() {
    if (LoggedIn_) return;
    LoggedIn_ = true;
    Net_.Unlogged_.Left(Record_.Caller);
}

void SharedNetwork::Share::Told(const std::string& What) const {
    if (Say) Say(What);
}

void SharedNetwork::Share::LeaveCity() {
    Net_.Owned();
    GiveUp();  // a verdict still to come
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
    Net_.Owned();
    if (Closed_) return false;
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
    Net_.Owned();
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
    Net_.Owned();
    LeaveCity();
    LeaveAccount();
}

void SharedNetwork::Share::GiveUp() {
    Deciding_ = false;
    if (Wanted_) *Wanted_ = false;
    Wanted_.reset();
}

void SharedNetwork::Share::LeaveAccount() {
    // The caller must hold the network's lock. An empty name means nothing is held, so a second
    // call does nothing.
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
