/*
 * Builds the expected text of a call from small steps, each appending to a Dialogue what goes out
 * and what comes back. Nothing here checks the order, so a caller must add the steps as the call
 * makes them: local modem, login, city, outdial modem, remote number. Through chains them all, and
 * AfterLocal starts once the local modem has connected.
 */
#include "harness/scenario_dialogue.h"

namespace Scenario {

namespace T = Sim::Texts;

std::string Dialogue::HeardUpTo(std::string_view Word) const {
    // Searches from the end: "OK1OK2" with the word "OK" gives "OK1OK". A word that was never
    // heard gives the whole text.
    const size_t At = Heard.rfind(Word);
    return At == std::string::npos ? Heard : Heard.substr(0, At + Word.size());
}

std::string Repeat(const std::string& Text, int Times) {
    std::string Out;
    for (int i = 0; i < Times; ++i) Out += Text;
    return Out;
}

std::string LocalConnected() { return std::string(T::LocalConnect) + "2400\r\n"; }

// The node names the call by the connect command's address.
std::string CityAnswer(std::string_view Tail) { return "\r\nD/NYNYC/2400" + std::string(Tail); }

void LocalTry(Dialogue& D, std::string_view Reply) {
    D.Typed(ModemInit + "\r").Got(T::LocalOk).Typed(LocalDial + "\r").Got(Reply);
}

void Login(Dialogue& D) { D.Sent("@D\r").Got(T::NodeTerminalPrompt).Sent("D1\r").Got(T::NodePrompt); }

void CityTry(Dialogue& D, std::string_view Tail) { D.Sent(PcpConnect + "\r").Got(CityAnswer(Tail)); }

void OutdialReady(Dialogue& D) { D.Sent("ATZ\r").Got(T::OutdialOk).Sent("\x05\r").Got(T::OutdialPrompt); }

void RemoteTry(Dialogue& D, std::string_view Reply) { D.Sent("D" + RemotePhone + "\r").Got(Reply); }

std::string Answered() {
    return std::string(T::OutdialDialing) + std::string(T::OutdialRinging) + std::string(T::OutdialAnswer);
}

void DisconnectCity(Dialogue& D) { D.Sent("@\r").Got(T::NodePrompt).Sent("D\r").Got(T::NodeDisconnected); }

void HangupNode(Dialogue& D) { D.Sent("HANG\r").Got(T::NodeDisconnected).Got(T::LocalNoCarrier); }

void AfterLocal(Dialogue& D) {
    Login(D);
    CityTry(D, T::NodeConnected);
    OutdialReady(D);
    RemoteTry(D, Answered());
}

void Through(Dialogue& D) {
    LocalTry(D, LocalConnected());
    AfterLocal(D);
}

}  // namespace Scenario
