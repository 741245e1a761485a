/*
 * Builds telnet frames for sending and takes received ones apart byte by byte. The builders append
 * to the caller's string, and command values pass through AppendData so that a 0xFF inside one
 * cannot look like the end of the frame. Feed steps State_ with each byte and calls back as soon
 * as something is whole, while Keep gathers subnegotiation bytes in Sub_ until the frame ends. An
 * event whose callback is unset is dropped.
 */
#include "hosted/net/rfc2217.h"

namespace Rfc2217 {

void AppendData(std::string& Out, std::string_view Data) {
    for (const char C : Data) {
        Out.push_back(C);
        if (static_cast<uint8_t>(C) == Iac) Out.push_back(C);
    }
}

void AppendOption(std::string& Out, uint8_t Verb, uint8_t Option) {
    Out.push_back(static_cast<char>(Iac));
    Out.push_back(static_cast<char>(Verb));
    Out.push_back(static_cast<char>(Option));
}

void AppendCommand(std::string& Out, uint8_t Command, std::string_view Value) {
    Out.push_back(static_cast<char>(Iac));
    Out.push_back(static_cast<char>(Sb));
    Out.push_back(static_cast<char>(OptionComPort));
    Out.push_back(static_cast<char>(Command));
    AppendData(Out, Value);
    Out.push_back(static_cast<char>(Iac));
    Out.push_back(static_cast<char>(Se));
}

void AppendCommand(std::string& Out, uint8_t Command, uint8_t Value) {
    const char Byte = static_cast<char>(Value);
    AppendCommand(Out, Command, std::string_view(&Byte, 1));
}

void AppendBaudRate(std::string& Out, uint8_t Command, uint32_t Baud) {
    // 1200 is 0x4B0, so its bytes are 00 00 04 B0.
    const char Bytes[4] = {static_cast<char>(Baud >> 24), static_cast<char>(Baud >> 16), static_cast<char>(Baud >> 8),
                           static_cast<char>(Baud)};
    AppendCommand(Out, Command, std::string_view(Bytes, 4));
}

uint32_t BaudRateOf(std::string_view Value) {
    if (Value.size() < 4) return 0;
    uint32_t Baud = 0;
    // Without the cast, a byte such as 0xB0 could sign-extend where char is signed and overwrite
    // the higher bits. Bytes past the fourth are ignored.
    for (int I = 0; I < 4; ++I) Baud = Baud << 8 | static_cast<uint8_t>(Value[I]);
    return Baud;
}

void Decoder::Keep(char C) {
    if (Overlong_) return;
    if (Sub_.size() < MaxSubnegotiation) {
        Sub_.push_back(C);
        return;
    }
    // Reached at byte 257; the flag turns away the rest of the frame, so OnMalformed fires once,
    // until the next IAC SB resets it.
    Overlong_ = true;
    Sub_.clear();
    if (OnMalformed) OnMalformed();
}

void Decoder::Feed(std::string_view Bytes) {
    for (const char C : Bytes) {
        const auto B = static_cast<uint8_t>(C);
        switch (State_) {
        case State::Data:
            if (B == Iac) State_ = State::AfterIac;
            else if (OnData) OnData(B);
            break;
        case State::AfterIac:
            if (B == Iac) {
                State_ = State::Data;
                if (OnData) OnData(B);
            } else if (B == Sb) {
                Sub_.clear();
                Overlong_ = false;
                State_ = State::Sub;
            } else if (B == Will || B == Wont || B == Do || B == Dont) {
                Verb_ = B;
                State_ = State::Verb;
            } else {
                State_ = State::Data;  // NOP, GA and the like carry nothing for a serial line
            }
            break;
        case State::Verb:
            State_ = State::Data;
            if (OnOption) OnOption(Verb_, B);
            break;
        case State::Sub:
            if (B == Iac) State_ = State::SubIac;
            else Keep(C);
            break;
        case State::SubIac:
            if (B == Iac) {
                Keep(C);
                State_ = State::Sub;
            } else {
                // IAC SE ends it; anything else after IAC inside a subnegotiation is
                // a broken frame, and ending it here is the way back to data.
                State_ = State::Data;
                // Two bytes are the least that hold option and command; the value may be empty. It
                // is a view into Sub_, cleared right after the call, so a handler must copy what
                // it keeps.
                if (!Overlong_ && Sub_.size() >= 2 && static_cast<uint8_t>(Sub_[0]) == OptionComPort && OnCommand)
                    OnCommand(static_cast<uint8_t>(Sub_[1]), std::string_view(Sub_).substr(2));
                Sub_.clear();
            }
            break;
        }
    }
}

}  // namespace Rfc2217
