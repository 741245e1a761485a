// The telnet protocol spoken to a board on the program's behalf, so the
// program sees a clean 8-bit line: options answered (binary both ways,
// suppress-go-ahead, the board's echo; all else refused), commands and
// subnegotiations taken out, 0xFF doubled going in, and a lone CR sent as
// CR NUL while the board has not agreed to binary.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "hosted/net/rfc2217.h"

namespace Pcpsim {

class TelnetClient {
public:
    // Longest subnegotiation taken out; past it the rest is taken as data,
    // so a board that never ends one cannot swallow the call.
    static constexpr size_t SubnegotiationLimit = 1024;

    // What goes to the board first: the options asked for.
    std::string Opening();
    // Bytes from the board: Data for the program, Reply for the board.
    void FromBoard(std::string_view In, std::string& Data, std::string& Reply);
    // One byte from the program, as it goes to the board.
    void ToBoard(uint8_t Byte, std::string& Out) const;

    bool BinaryToBoard() const { return Us[Binary].On; }
    bool BinaryFromBoard() const { return Him[Binary].On; }
    bool BoardEchoes() const { return Him[Echo].On; }

    // The telnet bytes, as the network serial port's protocol names them.
    static constexpr uint8_t Iac = Rfc2217::Iac, Dont = Rfc2217::Dont, Do = Rfc2217::Do, Wont = Rfc2217::Wont,
                             Will = Rfc2217::Will, Sb = Rfc2217::Sb, Se = Rfc2217::Se;
    static constexpr uint8_t Binary = Rfc2217::OptionBinary, Echo = Rfc2217::OptionEcho,
                             SuppressGoAhead = Rfc2217::OptionSuppressGoAhead;

private:
    struct Side {
        bool On = false;
        bool Asked = false;  // a request of ours is out, its answer not yet in
    };
    static bool Wanted(uint8_t Option) { return Option == Binary || Option == SuppressGoAhead || Option == Echo; }
    void Verb(uint8_t Command, uint8_t Option, std::string& Reply);

    enum class State : uint8_t { Data, Iac, Verb, Sub, SubIac };
    State At = State::Data;
    uint8_t Pending = 0;  // the verb whose option byte is due
    size_t SubBytes = 0;
    bool LastCr = false;  // the board's last data byte was CR (outside binary)
    Side Us[256], Him[256];
};

}  // namespace Pcpsim
