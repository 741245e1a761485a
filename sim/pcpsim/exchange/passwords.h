// Account passwords: hashed by the system's crypt(3) with its strongest
// method, never kept or shown in the clear, checked in constant time.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace Pcpsim {

// How many hashes run at once, whatever the number of threads asking: the
// rest wait their turn.
inline constexpr int MostHashesAtOnce = 4;

// A fresh hash of Password (a new random salt each time); none when the
// system cannot make one.
std::optional<std::string> HashPassword(std::string_view Password);

// A hash of Password with the given setting (its method, cost and salt,
// as crypt_gensalt or SettingLike make one); none when crypt(3) fails.
std::optional<std::string> HashPasswordAt(const std::string& Setting, std::string_view Password);

// Whether Password is the one Hash was made from. Takes as long for a
// wrong password as for the right one.
bool VerifyPassword(std::string_view Password, const std::string& Hash);

// Whether Hash is a hash crypt(3) takes and considers sound (no legacy
// method whose hash reads like plain text, no method it turned off, a
// checksum of its method's shape, a cost pcpsim can read); the reason when
// it is not. From the text alone: no hash is run.
std::string HashProblem(const std::string& Hash);

// How many hashes this process has run so far.
uint64_t HashesRun();

// A hash of a random phrase at the cost of the hash Like (its method and
// cost, a fresh salt): an unknown user's password is checked against it,
// so that refusing an unknown user takes as long as refusing a known one.
// Made at its first use, not before: the first to ask makes it and any
// other asker meanwhile waits for it. Any thread may ask.
class DecoyHash {
public:
    explicit DecoyHash(std::string Like) : Like_(std::move(Like)) {}
    // "" when the system could not make it (a check against it then fails).
    const std::string& Get();

private:
    std::string Like_, Made_;
    std::once_flag Once_;
};

// The setting of a fresh hash with the method and cost of Hash (a new
// salt); none when Hash is of a method pcpsim cannot read.
std::optional<std::string> SettingLike(const std::string& Hash);

// Whether A and B are the same bytes, in a time that depends only on their
// lengths.
bool SameBytes(std::string_view A, std::string_view B);

// What may be a password: 1 to 64 printable bytes (the connect command
// carries it in a line of 80).
std::string PasswordProblem(std::string_view Password);

// pcpsim passwd USER: reads the password (asked twice on the terminal
// without echo, or one line of standard input) and prints the account line.
int PrintAccountLine(const std::string& User);

}  // namespace Pcpsim
