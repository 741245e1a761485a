#include "sim/pcpsim/exchange/telnet_client.h"

namespace Pcpsim {

namespace {

void Put(std::string& Out, uint8_t A, uint8_t B, uint8_t C) {
    Out += static_cast<char>(A);
    Out += static_cast<char>(B);
    Out += static_cast<char>(C);
}

}  // namespace

std::string TelnetClient::Opening() {
    std::string Out;
    for (uint8_t Option : {Binary, SuppressGoAhead}) {
        Put(Out, Iac, Will, Option);
        Us[Option].Asked = true;
        Put(Out, Iac, Do, Option);
        Him[Option].Asked = true;
    }
    return Out;
}

// Each request is answered once, and only when it changes something, so two
// parties that both follow that rule cannot loop (RFC 854, 1143).
void TelnetClient::Verb(uint8_t Command, uint8_t Option, std::string& Reply) {
    // Echo is the board's to give; asked to echo, pcpsim refuses.
    const bool Ours = Command == Do || Command == Dont;
    Side& S = Ours ? Us[Option] : Him[Option];
    const bool Acceptable = Wanted(Option) && !(Ours && Option == Echo);
    const bool Enable = Command == Will || Command == Do;
    const uint8_t Yes = Ours ? Will : Do, No = Ours ? Wont : Dont;
    if (Enable) {
        if (S.On) {
            S.Asked = false;
            return;
        }
        if (!Acceptable) {
            // Refused each time; a refusal asks for nothing back.
            Put(Reply, Iac, No, Option);
            S.Asked = false;
            return;
        }
        S.On = true;
        if (!S.Asked) Put(Reply, Iac, Yes, Option);
        S.Asked = false;
    } else {
        const bool Was = S.On;
        S.On = false;
        if (Was && !S.Asked) Put(Reply, Iac, No, Option);
        S.Asked = false;
    }
}

void TelnetClient::FromBoard(std::string_view In, std::string& Data, std::string& Reply) {
    for (const char Raw : In) {
        const uint8_t B = static_cast<uint8_t>(Raw);
        switch (At) {
        case State::Data:
            if (B == Iac) {
                At = State::Iac;
                break;
            }
            // Outside binary a lone CR comes as CR NUL; the NUL is telnet's.
            if (B == 0 && LastCr && !Him[Binary].On) {
                LastCr = false;
                break;
            }
            LastCr = B == '\r';
            Data += static_cast<char>(B);
            break;
        case State::Iac:
            if (B == Iac) {
                Data += static_cast<char>(Iac);
                LastCr = false;
                At = State::Data;
            } else if (B == Will || B == Wont || B == Do || B == Dont) {
                Pending = B;
                At = State::Verb;
            } else if (B == Sb) {
                SubBytes = 0;
                At = State::Sub;
            } else {
                At = State::Data;  // NOP, GA, DM, AYT ...: nothing the program needs
            }
            break;
        case State::Verb:
            Verb(Pending, B, Reply);
            At = State::Data;
            break;
        case State::Sub:
        case State::SubIac:
            if (++SubBytes > SubnegotiationLimit) {
                At = State::Data;
                break;
            }
            if (At == State::SubIac) At = B == Se ? State::Data : State::Sub;
            else if (B == Iac) At = State::SubIac;
            break;
        }
    }
}

void TelnetClient::ToBoard(uint8_t Byte, std::string& Out) const {
    Out += static_cast<char>(Byte);
    if (Byte == Iac) Out += static_cast<char>(Iac);
    // The program ends its lines with a lone CR.
    else if (Byte == '\r' && !Us[Binary].On) Out += '\0';
}

}  // namespace Pcpsim
