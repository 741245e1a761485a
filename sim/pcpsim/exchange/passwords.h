// Account passwords: hashed by the system's crypt(3) with its strongest
// method, never kept or shown in the clear, checked in constant time.
#pragma once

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

// Whether Password is the one Hash was made from. Takes as long for a
// wrong password as for the right one.
bool VerifyPassword(std::string_view Password, const std::string& Hash);

// Whether Hash is a hash crypt(3) takes and considers sound (no legacy
// method whose hash reads like plain text, no method it turned off); the
// reason when it is not.
std::string HashProblem(const std::string& Hash);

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
