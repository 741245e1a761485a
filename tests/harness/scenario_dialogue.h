// The expected dialogue of a scenario, built the way the call goes: what the
// program sends and what the far side says back, in order, with the far
// side's own texts. A row's line bytes are what was sent; its output is what
// was heard, up to where the run stopped listening, and the messages.
#pragma once

#include <string>
#include <string_view>

#include "harness/scenario.h"
#include "sim/far_side.h"

namespace Scenario {

struct Dialogue {
    std::string Line;
    std::string Heard;

    Dialogue& Sent(std::string_view Bytes) {
        Line += Bytes;
        return *this;
    }
    Dialogue& Got(std::string_view Bytes) {
        Heard += Bytes;
        return *this;
    }
    // Sent to the local modem in command mode, which echoes it.
    Dialogue& Typed(std::string_view Bytes) { return Sent(Bytes).Got(Bytes); }
    // What was heard up to the end of the last Word: the wait that found it
    // ended the run's listening there.
    std::string HeardUpTo(std::string_view Word) const;
};

std::string Repeat(const std::string& Text, int Times);

// The program's messages, as they reach standard output.
inline const std::string LocalExhausted = "\r\n\n  Could not connect, retries exhausted.\r\n\r\n";
inline const std::string CityExhausted = "\r\n  Could not connect to PCP city, retries exhausted\n\r\n";
inline const std::string RemoteExhausted = "\r\n  Could not connect to Remote BBS, retries exhausted\n\r\n";
inline const std::string DialingAborted = " Dialing aborted ......\n\r\n";
inline const std::string BreakMessage = "\a\r\n\n  Control Break pressed, aborting....\r\n\n\r\n";
inline const std::string CarrierLostMessage = "\r\n  CARRIER LOST\r\n\r\n";
inline const std::string HangingUp = "\r\n  Hanging up phone...\r\n\r\n";
inline const std::string Quitting = "\r\n  Quitting script\r\n\r\n";
inline const std::string DosExecError = "\r\n\n ERROR on Dos Exec !\a\n\r\n";

// The far side's answers that the default header makes.
std::string LocalConnected();                   // "CONNECT 2400" framed
std::string CityAnswer(std::string_view Tail);  // the node's answer to the default connect command

// Steps of the call, each adding what goes out and what comes back.
// One attempt of stage 1 whose dial line gets Reply.
void LocalTry(Dialogue& D, std::string_view Reply);
void Login(Dialogue& D);
void CityTry(Dialogue& D, std::string_view Tail);
void OutdialReady(Dialogue& D);
void RemoteTry(Dialogue& D, std::string_view Reply);
std::string Answered();  // "DIALING...", "RINGING...", "ANSWER TONE", "ON LINE"
void DisconnectCity(Dialogue& D);
void HangupNode(Dialogue& D);
// The friendly call from the local modem's connect, and from the start, up
// to the outdial modem's answer.
void AfterLocal(Dialogue& D);
void Through(Dialogue& D);

}  // namespace Scenario
