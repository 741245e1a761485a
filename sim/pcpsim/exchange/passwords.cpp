#include "sim/pcpsim/exchange/passwords.h"

#include <crypt.h>
#include <fcntl.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <semaphore>

#include "sim/pcpsim/exchange/hash_cost.h"
#include "sim/pcpsim/exchange/network_file.h"

namespace Pcpsim {

namespace {

// crypt_data is 32 KB: one on the heap, wiped after each use, since it
// holds what was hashed.
struct Scratch {
    Scratch() : Data(std::make_unique<crypt_data>()) { explicit_bzero(Data.get(), sizeof *Data); }
    ~Scratch() { explicit_bzero(Data.get(), sizeof *Data); }
    std::unique_ptr<crypt_data> Data;
};

// A hash takes its method's whole memory for its while (yescrypt at its
// default cost: 16 MB, mapped and given back by crypt(3) itself), so only
// a few run at once: a crowd of logins, or one peer opening every call it
// may, costs a wait for its turn and not a few gigabytes.
std::counting_semaphore<MostHashesAtOnce> Hashing(MostHashesAtOnce);
std::atomic<uint64_t> Run{0};

const char* Crypt(const char* Phrase, const char* Setting, crypt_data* Data) {
    ++Run;
    Hashing.acquire();
    const char* Made = crypt_rn(Phrase, Setting, Data, sizeof *Data);
    Hashing.release();
    return Made;
}

}  // namespace

bool SameBytes(std::string_view A, std::string_view B) {
    if (A.size() != B.size()) return false;
    volatile unsigned char Differ = 0;
    for (size_t I = 0; I < A.size(); ++I) Differ = Differ | static_cast<unsigned char>(A[I] ^ B[I]);
    return Differ == 0;
}

std::optional<std::string> HashPassword(std::string_view Password) {
    char Setting[CRYPT_GENSALT_OUTPUT_SIZE];
    // No prefix: the method the system holds strongest; no count: its
    // default cost; no entropy given: it reads its own.
    if (!crypt_gensalt_rn(nullptr, 0, nullptr, 0, Setting, sizeof Setting)) return std::nullopt;
    return HashPasswordAt(Setting, Password);
}

std::optional<std::string> HashPasswordAt(const std::string& Setting, std::string_view Password) {
    std::string Phrase(Password);
    Scratch S;
    const char* Hash = Crypt(Phrase.c_str(), Setting.c_str(), S.Data.get());
    explicit_bzero(Phrase.data(), Phrase.size());
    if (!Hash || Hash[0] == '*') return std::nullopt;
    return std::string(Hash);
}

bool VerifyPassword(std::string_view Password, const std::string& Hash) {
    std::string Phrase(Password);
    Scratch S;
    const char* Made = Crypt(Phrase.c_str(), Hash.c_str(), S.Data.get());
    explicit_bzero(Phrase.data(), Phrase.size());
    // A failure gives a string beginning with "*", which no hash matches.
    return Made && Made[0] != '*' && SameBytes(Made, Hash);
}

std::string HashProblem(const std::string& Hash) {
    if (Hash.empty() || Hash[0] != '$')
        return "the password is no crypt(3) hash (make the line with pcpsim passwd USER)";
    switch (crypt_checksalt(Hash.c_str())) {
    case CRYPT_SALT_OK: break;
    case CRYPT_SALT_METHOD_LEGACY: return "the hash is of a legacy method (make a new one with pcpsim passwd USER)";
    case CRYPT_SALT_METHOD_DISABLED: return "the hash is of a method this system has turned off";
    case CRYPT_SALT_TOO_CHEAP: return "the hash is too cheap to make (make a new one with pcpsim passwd USER)";
    default: return "the password is no crypt(3) hash (make the line with pcpsim passwd USER)";
    }
    // Its cost and the shape of its checksum from the text: a hash is run
    // only for a login, never to read a file.
    return ReadHashCost(Hash).Problem;
}

uint64_t HashesRun() { return Run; }

std::optional<std::string> SettingLike(const std::string& Hash) {
    const CostRead R = ReadHashCost(Hash);
    if (!R.Problem.empty()) return std::nullopt;
    const std::string& S = R.Cost.Setting;
    char Fresh[CRYPT_GENSALT_OUTPUT_SIZE];
    const auto Made = [&](const char* Prefix, unsigned long Count) {
        return crypt_gensalt_rn(Prefix, Count, nullptr, 0, Fresh, sizeof Fresh) != nullptr;
    };
    // bcrypt and sha-crypt take their cost from crypt_gensalt; yescrypt's
    // and scrypt's parameters are more than its one count can say, so the
    // hash's own go before a fresh salt.
    if (S.rfind("$2", 0) == 0) {
        if (!Made(S.substr(0, 4).c_str(), std::stoul(S.substr(4, 2)))) return std::nullopt;
        return std::string(Fresh);
    }
    if (S.rfind("$6$", 0) == 0 || S.rfind("$5$", 0) == 0) {
        if (!Made(S.substr(0, 3).c_str(), std::stoul(S.substr(S.find('=') + 1)))) return std::nullopt;
        return std::string(Fresh);
    }
    if (S.rfind("$7$", 0) == 0) {
        if (!Made("$7$", 0)) return std::nullopt;
        return S + std::string(Fresh).substr(S.size());
    }
    if (!Made(S.rfind("$gy$", 0) == 0 ? "$gy$" : "$y$", 0)) return std::nullopt;
    const std::string F = Fresh;
    return S + F.substr(F.rfind('$'));
}

const std::string& DecoyHash::Get() {
    std::call_once(Once_, [this] {
        if (const std::optional<std::string> Setting = SettingLike(Like_))
            Made_ = HashPasswordAt(*Setting, "decoy").value_or("");
    });
    return Made_;
}

std::string PasswordProblem(std::string_view Password) {
    if (Password.empty()) return "an empty password";
    if (Password.size() > 64) return "a password of more than 64 bytes (the connect command would not hold it)";
    for (unsigned char C : Password)
        if (C < 32 || C == 127) return "a control character in the password";
    return {};
}

namespace {

// One line from Fd, without its line end; false at the end of input.
bool ReadLine(int Fd, std::string& Out) {
    Out.clear();
    char C = 0;
    bool Any = false;
    while (true) {
        const ssize_t N = read(Fd, &C, 1);
        if (N < 0 && errno == EINTR) continue;
        if (N <= 0) return Any;
        Any = true;
        if (C == '\n') break;
        // A line longer than any password is cut, not grown without end.
        if (Out.size() < 1024) Out += C;
    }
    if (!Out.empty() && Out.back() == '\r') Out.pop_back();
    return true;
}

// The password, asked on the terminal with its echo off; the echo comes
// back whatever happens.
bool AskTerminal(int Tty, const char* Prompt, std::string& Out) {
    termios Saved{};
    if (tcgetattr(Tty, &Saved) != 0) return false;
    termios Quiet = Saved;
    Quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
    Quiet.c_lflag |= ICANON;
    [[maybe_unused]] ssize_t W = write(Tty, Prompt, strlen(Prompt));
    if (tcsetattr(Tty, TCSAFLUSH, &Quiet) != 0) return false;
    const bool Got = ReadLine(Tty, Out);
    tcsetattr(Tty, TCSAFLUSH, &Saved);
    W = write(Tty, "\n", 1);
    return Got;
}

}  // namespace

int PrintAccountLine(const std::string& User) {
    if (const std::string Why = UserProblem(User); !Why.empty()) {
        std::fprintf(stderr, "pcpsim: %s\n", Why.c_str());
        return 2;
    }
    std::string Password;
    if (isatty(STDIN_FILENO)) {
        const int Tty = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
        const int Fd = Tty >= 0 ? Tty : STDIN_FILENO;
        std::string Again;
        const bool Got = AskTerminal(Fd, "Password: ", Password) && AskTerminal(Fd, "Again: ", Again);
        if (Tty >= 0) close(Tty);
        const bool Same = Got && SameBytes(Password, Again);
        explicit_bzero(Again.data(), Again.size());
        if (!Got) {
            std::fprintf(stderr, "pcpsim: no password given\n");
            return 1;
        }
        if (!Same) {
            explicit_bzero(Password.data(), Password.size());
            std::fprintf(stderr, "pcpsim: the two passwords differ\n");
            return 1;
        }
    } else if (!ReadLine(STDIN_FILENO, Password)) {
        std::fprintf(stderr, "pcpsim: no password on standard input\n");
        return 1;
    }
    if (const std::string Why = PasswordProblem(Password); !Why.empty()) {
        explicit_bzero(Password.data(), Password.size());
        std::fprintf(stderr, "pcpsim: %s\n", Why.c_str());
        return 1;
    }
    const std::optional<std::string> Hash = HashPassword(Password);
    explicit_bzero(Password.data(), Password.size());
    if (!Hash) {
        std::fprintf(stderr, "pcpsim: the system's crypt(3) could not hash the password\n");
        return 1;
    }
    std::printf("account %s %s\n", User.c_str(), Hash->c_str());
    return 0;
}

}  // namespace Pcpsim
