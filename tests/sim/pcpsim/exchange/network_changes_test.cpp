// What a reload says it changed: every city, board and account added,
// removed or changed, and never a password's hash.
#include "sim/pcpsim/exchange/network_changes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/pcpsim/exchange/passwords.h"

namespace {

using namespace Pcpsim;

// Each password is hashed once and the result kept, because a fresh hash gets a new salt: without
// the cache, HASH1 in the old and the new text would differ and every account would seem to have a
// new password. There are two slots, "secret" in the first and whatever else is asked for in the
// second, so the tables may use one other password only.
const std::string& Hash(const std::string& Password) {
    static std::string Hashes[2];
    std::string& H = Hashes[Password == "secret" ? 0 : 1];
    if (H.empty()) H = *HashPassword(Password);
    return H;
}

// Turns a text with placeholders into a parsed network. A text that does not parse is recorded as
// a failure and gives an empty network, so the caller still has something to compare.
NetworkFile Parsed(std::string Text) {
    // The inner loop looks from the start again after each replacement and ends when the word is
    // gone. Base has HASH1 twice, so two replacements are made, and with no HASH2 in it
    // Hash("other") is not called.
    for (const auto& [Word, Password] : {std::pair<std::string, std::string>{"HASH1", "secret"}, {"HASH2", "other"}})
        for (size_t At; (At = Text.find(Word)) != std::string::npos;) Text.replace(At, Word.size(), Hash(Password));
    NetworkRead R = ParseNetwork(Text);
    // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and this function
    // must return a network.
    EXPECT_TRUE(R.File.has_value()) << (R.Errors.empty() ? "" : R.Errors[0]);
    return R.File ? *R.File : NetworkFile{};
}

// The old side of every case. Each case gives the whole new file, not a difference, so an entry it
// leaves out counts as removed.
const char* const Base =
    "city NYNYC outdials 2\n"
    "city CHCHI outdials 1 hours 18:00-07:00\n"
    "board NYNYC 555-1212 127.0.0.1:2323 lines 2\n"
    "account alice HASH1\n"
    "account bob HASH1 calls 2\n";

// Said is compared as a whole, so the order counts too: within one kind of entry, the cases expect
// removals ahead of changes and additions.
struct ChangeCase {
    const char* Name;
    const char* New;
    std::vector<std::string> Said;
};

class Changed : public testing::TestWithParam<ChangeCase> {};

TEST_P(Changed, SaysWhatTheReloadChanged) {
    const std::vector<std::string> Said = Changes(Parsed(Base), Parsed(GetParam().New));
    EXPECT_EQ(Said, GetParam().Said);
    for (const std::string& Line : Said) {
        EXPECT_EQ(Line.find(Hash("secret")), std::string::npos) << Line;
        EXPECT_EQ(Line.find(Hash("other")), std::string::npos) << Line;
        // The two searches above find only a whole hash; this one also catches a cut piece that
        // still has its separator.
        EXPECT_EQ(Line.find("$"), std::string::npos) << Line;  // no part of a crypt(3) hash
    }
}

// Values that neither text spells out show up as defaults: alice has no calls in Base, so calls 3
// reads "calls 1 -> 3", and with no idle line in Base, idle 60 reads "idle 900 -> 60 seconds".
INSTANTIATE_TEST_SUITE_P(
    NetworkFile, Changed,
    testing::Values(
        ChangeCase{"Nothing", Base, {}},
        // Lines moved about, comments and spelling of the same number: the
        // same network.
        ChangeCase{"SameEntriesElsewhere",
                   "# reordered\naccount bob HASH1 calls 2\ncity chchi outdials 1 hours 18:00-07:00\n"
                   "city NYNYC outdials 2\nboard NYNYC 5551212 127.0.0.1:2323 lines 2\naccount alice HASH1\n",
                   {}},
        ChangeCase{"CityAddedRemovedChanged",
                   "city NYNYC outdials 3 down\ncity DCWAS outdials 1 hours weekdays=09:00-17:00\n"
                   "board NYNYC 5551212 127.0.0.1:2323 lines 2\naccount alice HASH1\naccount bob HASH1 calls 2\n",
                   {"city CHCHI removed", "city NYNYC changed: outdials 2 -> 3; up -> down",
                    "city DCWAS added: outdials 1, hours weekdays=09:00-17:00"}},
        ChangeCase{"HoursChanged",
                   "city NYNYC outdials 2 hours 08:00-20:00\ncity CHCHI outdials 1\n"
                   "board NYNYC 5551212 127.0.0.1:2323 lines 2\naccount alice HASH1\naccount bob HASH1 calls 2\n",
                   {"city NYNYC changed: hours always -> 08:00-20:00", "city CHCHI changed: hours 18:00-07:00 -> always"}},
        ChangeCase{"BoardAddedRemovedChanged",
                   "city NYNYC outdials 2\ncity CHCHI outdials 1 hours 18:00-07:00\n"
                   "board NYNYC 5551212 127.0.0.1:2424 raw\nboard CHCHI 5550000 [::1]:23\n"
                   "account alice HASH1\naccount bob HASH1 calls 2\n",
                   {"board NYNYC 5551212 changed: 127.0.0.1:2323 telnet -> 127.0.0.1:2424 raw; lines 2 -> 1",
                    "board CHCHI 5550000 added: [::1]:23 telnet, lines 1"}},
        ChangeCase{"BoardGone",
                   "city NYNYC outdials 2\ncity CHCHI outdials 1 hours 18:00-07:00\n"
                   "account alice HASH1\naccount bob HASH1 calls 2\n",
                   {"board NYNYC 5551212 removed"}},
        // A new password is said to have changed, and no more of it.
        ChangeCase{"AccountAddedRemovedChanged",
                   "city NYNYC outdials 2\ncity CHCHI outdials 1 hours 18:00-07:00\n"
                   "board NYNYC 5551212 127.0.0.1:2323 lines 2\n"
                   "account alice HASH2 calls 3 hours 18:00-07:00\naccount carol HASH2\n",
                   {"account bob removed", "account alice changed: password; calls 1 -> 3; hours always -> 18:00-07:00",
                    "account carol added: calls 1, hours always"}},
        ChangeCase{"Idle",
                   "city NYNYC outdials 2\ncity CHCHI outdials 1 hours 18:00-07:00\n"
                   "board NYNYC 5551212 127.0.0.1:2323 lines 2\naccount alice HASH1\naccount bob HASH1 calls 2\n"
                   "idle 60\n",
                   {"idle 900 -> 60 seconds"}},
        ChangeCase{"LoginLimits",
                   "city NYNYC outdials 2\ncity CHCHI outdials 1 hours 18:00-07:00\n"
                   "board NYNYC 5551212 127.0.0.1:2323 lines 2\naccount alice HASH1\naccount bob HASH1 calls 2\n"
                   "per-source 2\nlogin-time 300\n",
                   {"per-source 4 -> 2", "login-time 120 -> 300 seconds"}}),
    [](const testing::TestParamInfo<ChangeCase>& I) { return std::string(I.param.Name); });

}  // namespace
