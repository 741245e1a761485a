// The telnet COM port option (RFC 2217), both ends: the framing of data and
// commands, and a decoder that splits what arrives into data bytes, option
// negotiations and port commands, however the stream is cut.
//
// Shared by the host's network serial line (the client) and pcpsim's server,
// so the two cannot drift apart on a constant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace Rfc2217 {

// Telnet.
constexpr uint8_t Iac = 255, Dont = 254, Do = 253, Wont = 252, Will = 251, Sb = 250, Se = 240;
constexpr uint8_t OptionBinary = 0, OptionEcho = 1, OptionSuppressGoAhead = 3, OptionComPort = 44;

// Port commands as the client sends them; the server answers and notifies
// with the same number plus ServerOffset. A value of 0 asks without setting.
constexpr uint8_t SetBaudRate = 1, SetDataSize = 2, SetParity = 3, SetStopSize = 4, SetControl = 5,
                  NotifyLineState = 6, NotifyModemState = 7, SetLineStateMask = 10, SetModemStateMask = 11,
                  PurgeData = 12;
constexpr uint8_t ServerOffset = 100;

constexpr uint8_t ParityNone = 1, ParityOdd = 2, ParityEven = 3, ParityMark = 4, ParitySpace = 5;
constexpr uint8_t StopOne = 1, StopTwo = 2, StopOneAndHalf = 3;
constexpr uint8_t ControlDtrOn = 8, ControlDtrOff = 9, ControlRtsOn = 11, ControlRtsOff = 12;

// NOTIFY-MODEMSTATE bits: the 8250's MSR, bit for bit.
constexpr uint8_t StateDcd = 0x80, StateRi = 0x40, StateDsr = 0x20, StateCts = 0x10;
constexpr uint8_t StateDeltaDcd = 0x08, StateTrailingRi = 0x04, StateDeltaDsr = 0x02, StateDeltaCts = 0x01;

// Data for the wire: each 0xFF doubled.
void AppendData(std::string& Out, std::string_view Data);
// IAC Verb Option.
void AppendOption(std::string& Out, uint8_t Verb, uint8_t Option);
// IAC SB COM-PORT Command Value IAC SE, 0xFF in Value doubled.
void AppendCommand(std::string& Out, uint8_t Command, std::string_view Value);
void AppendCommand(std::string& Out, uint8_t Command, uint8_t Value);
// A baud rate is four bytes, most significant first.
void AppendBaudRate(std::string& Out, uint8_t Command, uint32_t Baud);
// The four bytes of a SET-BAUDRATE value, back to a number (0 if too short).
uint32_t BaudRateOf(std::string_view Value);

// Splits a received stream. Data bytes come out with their doubling undone;
// IAC Verb Option comes out as a negotiation; a COM-PORT subnegotiation as its
// command and value (doubling undone); other subnegotiations and commands
// (NOP, GA...) are dropped. State carries across Feed calls.
//
// A subnegotiation longer than MaxSubnegotiation is dropped as it comes,
// up to its IAC SE, and OnMalformed is told, once for each such frame: a
// peer that never ends one costs no memory.
class Decoder {
public:
    // Option, command and value, undoubled. The longest frame either end acts
    // on is a baud rate (six bytes); the one of free length is a SIGNATURE,
    // a server's name and version, which real servers keep to a line. Past
    // this it is no COM port frame but a peer gone wrong.
    static constexpr size_t MaxSubnegotiation = 256;

    std::function<void(uint8_t Byte)> OnData;
    std::function<void(uint8_t Verb, uint8_t Option)> OnOption;
    std::function<void(uint8_t Command, std::string_view Value)> OnCommand;
    std::function<void()> OnMalformed;

    void Feed(std::string_view Bytes);

private:
    void Keep(char C);

    enum class State : uint8_t { Data, AfterIac, Verb, Sub, SubIac };
    State State_ = State::Data;
    uint8_t Verb_ = 0;
    bool Overlong_ = false;  // the frame in Sub_ passed the bound: nothing more is kept
    std::string Sub_;        // option number first, then the rest, undoubled
};

}  // namespace Rfc2217
