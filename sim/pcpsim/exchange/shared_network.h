// The network many callers share, as a network file lays it out: each
// city's outdial modems, each board's lines, the accounts and the calls
// each holds, and the refusals by address. Every call opens its share
// (Open); whatever a share holds goes back when the call gives it up or,
// at the latest, when the share is gone.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <string>
#include <string_view>
#include <vector>

#include "sim/network.h"
#include "sim/pcpsim/exchange/hours.h"
#include "sim/pcpsim/exchange/login_limits.h"
#include "sim/pcpsim/exchange/network_file.h"
#include "sim/pcpsim/exchange/passwords.h"

namespace Pcpsim {

// What became of one call, for the records.
struct CallRecord {
    double Start = 0, End = 0;  // seconds of the network's clock
    std::string Caller;         // the caller's address
    std::string Account;        // the last account it logged in with ("" none)
    struct Attempt {
        double At = 0;
        std::string City;
        std::string Result;  // "through", "busy", "not operating", "refused"
        std::string Why;     // "outdials", "hours", "down", "unknown", "account calls", "account hours", "login"
    };
    std::vector<Attempt> Connects;
    struct Held {
        std::string What;  // a city, or a board as "CITY NUMBER"
        double From = 0, To = 0;
    };
    std::vector<Held> Outdials;  // every outdial it held, from and to
    std::vector<Held> Lines;     // every board line it held
    std::vector<Attempt> Dials;  // dials to boards: "through" or "busy"
    uint64_t BytesIn = 0, BytesOut = 0;  // from the caller, to the caller
    // Each list holds at most MostNoted entries, so a caller that asks
    // without end cannot grow its record without end; the rest are counted.
    static constexpr size_t MostNoted = 1000;
    // A connect command's city, as the caller typed it, is kept to this many
    // bytes: with MostNoted of them the record stays a line of a few hundred
    // kilobytes however the caller types.
    static constexpr size_t LongestCity = 32;
    uint64_t Untold = 0;
    std::string Ended;  // how: "hang", "disconnect", "dtr", "closed", "idle", "refused", "login time", "board", "stopped", ...
    std::string By;     // who: "caller", "network", "board"
};

// One login's password check, to run wherever the network's Checker runs
// it.
struct HashCheck {
    std::string Password;
    std::string Hash;                  // the account's, or "" for an unknown user's
    std::shared_ptr<DecoyHash> Decoy;  // an unknown user's: checked against this
    // False once the call no longer waits for the answer (it has gone, or
    // sent another command): its hash is then not run at all, so a caller
    // that leaves costs nothing more than its call while it lasted.
    std::shared_ptr<const std::atomic<bool>> Wanted;
    // Whether the password is right (false, at once, when no longer wanted).
    bool Run() const;
};

class SharedNetwork {
public:
    struct Clocks {
        // Microseconds; the records show them as seconds.
        std::function<Sim::Time()> Now;
        std::function<WeekTime()> Week;
    };
    SharedNetwork(NetworkFile File, Clocks C);
    ~SharedNetwork();

    // A newly read file: what calls hold now stays theirs; its limits count
    // from the next connect command and dial.
    void Replace(NetworkFile File);
    // The file as it stands now, for a call to keep while it lasts (its
    // boards' addresses stay put when a new file comes).
    std::shared_ptr<const NetworkFile> Snapshot() const;

    class Share;
    // One call's share; the caller's address names it in the records and in
    // the count of refusals.
    std::unique_ptr<Share> Open(const std::string& Caller);

    // Where each finished call's record goes.
    std::function<void(const CallRecord&)> OnRecord;
    // How a login's password is checked against its hash. None: at once,
    // in the connect command itself (virtual time, the dry run). Else it
    // starts the check elsewhere and gives false when it cannot; Done then
    // comes with the answer later, on the network's own thread, and the
    // connect command's verdict waits for it (Admission::Pending).
    using Checker = std::function<bool(HashCheck Check, std::function<void(bool Right)> Done)>;
    Checker Check;

    // The live state. The network has one owner, the thread that made it
    // (the real-time modes' loop): nothing else may touch it, and debug
    // builds check that every entry is made there.
    int Calls() const;
    int OutdialsInUse(const std::string& City) const;
    int LinesInUse(const std::string& Board) const;
    // "calls 3; NYNYC 2/2; DCWAS 0/3" and the like.
    std::string Describe() const;

    // How many refusals from one address before its answers slow down, and
    // how long it stays remembered.
    static constexpr int FreeRefusals = 2;
    static constexpr Sim::Time RefusalMemory = 15 * 60 * Sim::Second;
    static constexpr size_t MostAddresses = 4096;
    // Accounts whose strikes an address's entry keeps apart, so a right
    // login forgives its own; strikes past them, and against unknown users,
    // stay until the address is forgotten.
    static constexpr size_t MostAccountsStruck = 32;
    // The answer to a login from Caller waits this long on top of the node's.
    Sim::Time SlowdownFor(const std::string& Caller);

    // Why a new connection from Caller is refused before it is a call: too
    // many of its host's calls have not logged in yet ("" there is room).
    std::string Crowded(const std::string& Caller) const;
    int NotLoggedInFrom(const std::string& Caller) const;

private:
    friend class Share;
    // A refused login against Account ("" no account's) from Caller.
    void Strike(const std::string& Caller, const std::string& Account);
    // A right one: the strikes against that account alone are forgiven.
    void Forgive(const std::string& Caller, const std::string& Account);
    // Whether the address table may take one more address.
    bool MakeRoom();
    double Seconds() const;
    void Disguise();

    void Owned() const;

    std::thread::id Owner_ = std::this_thread::get_id();
    std::shared_ptr<const NetworkFile> File_;
    Clocks Clock_;
    // What an unknown user's password is checked against, so that it takes
    // as long: a hash at the accounts' most common cost, made at its first
    // use; DecoySetting_ is that cost.
    std::shared_ptr<DecoyHash> Decoy_;
    std::string DecoySetting_;
    int Calls_ = 0;
    std::map<std::string, int> Outdials_, Lines_, Accounts_;  // in use
    struct Strikes {
        int Count = 0;  // against every account and unknown user
        Sim::Time Last = 0;
        std::map<std::string, int> ByAccount;  // Count's share of each account
    };
    std::map<std::string, Strikes> Refused_;
    NotLoggedIn Unlogged_;
};

// The wall clock and the local week, for a network in real time.
SharedNetwork::Clocks RealClocks();

class SharedNetwork::Share : public Sim::NetworkCall {
public:
    Share(SharedNetwork& Net, const std::string& Caller);
    ~Share() override;
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

    Sim::Verdict Connect(std::string_view City, std::string_view User, std::string_view Password) override;
    void LeaveCity() override;
    bool TakeLine(std::string_view City, std::string_view Number) override;
    void LeaveBoard() override;
    void LeaveNetwork() override;
    // The call is over: everything goes back and the record is written.
    // Whatever the call's models say after this is no longer counted.
    void Close();

    // What it holds now ("" nothing), for the live listing.
    const std::string& City() const { return City_; }
    const std::string& Board() const { return Board_; }
    const std::string& Account() const { return Account_; }
    // Where the share's own lines go (logins granted and refused).
    std::function<void(const std::string&)> Say;
    // Where a verdict that was Pending goes once it is had.
    std::function<void(Sim::Verdict)> Decided;
    // Whether a connect command's verdict is still to come.
    bool Deciding() const { return Deciding_; }
    // Whether a connect command's login was granted in this call; till
    // then the call counts against its address's calls not logged in, and
    // the login deadline holds.
    bool LoggedIn() const { return LoggedIn_; }
    int LoginSeconds() const { return Net_.Snapshot()->LoginSeconds; }

    // For the record: bytes, and how the call ended (the first word given stands).
    void Bytes(uint64_t In, uint64_t Out);
    int IdleSeconds() const { return Net_.Snapshot()->IdleSeconds; }
    void Ended(const std::string& How, const std::string& By);
    const CallRecord& Record() const { return Record_; }

private:
    void LeaveAccount();
    void GiveUp();
    void GrantLogin();
    void Told(const std::string& What) const;
    // The rest of a connect command once the password is checked.
    Sim::Verdict Admit(const NetworkFile& F, std::string_view City, std::string_view User, bool Right, Sim::Time Delay);
    Sim::Verdict Ask(std::shared_ptr<const NetworkFile> F, std::string_view City, std::string_view User,
                     std::string_view Password, Sim::Time Delay);
    Sim::Verdict Answer(Sim::Admission What, Sim::Time Delay, std::string_view City, const char* Result,
                        const char* Why);

    SharedNetwork& Net_;
    std::string City_, Board_, Account_;  // what it holds ("" nothing)
    CallRecord Record_;
    bool Closed_ = false;
    bool Deciding_ = false;
    bool LoggedIn_ = false;
    uint64_t Asked_ = 0;  // connect commands asked off the thread; a late answer to an older one is dropped
    std::shared_ptr<std::atomic<bool>> Wanted_;  // the check asked last, while its answer is awaited
    std::shared_ptr<int> Life_ = std::make_shared<int>(0);  // a late answer finds the share gone
};

}  // namespace Pcpsim
