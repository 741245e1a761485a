// Stage 2: the login to the network's access node and the connect command
// that has the network reach an outdial modem in the remote city.

#include "base/console.h"
#include "base/text.h"
#include "comport/comport.h"
#include "dialer/dialer.h"
#include "dialer/stage_parts.h"
#include "driver/driver.h"
#include "platform/platform.h"
#include "wait/result_list.h"
#include "wait/wait.h"

using Base::Lit;
using Base::Text;

namespace Dialer {

namespace {

enum class CityState : uint8_t { NetworkLogin, CityAttempt };

// Counted after each failure from wherever the count stands, so right after
// the login the 101st failed connect command is the last.
constexpr int16_t MaxCityRetries = 100;

// The result wait's texts, numbered from 1 in the table's order as the wait
// numbers them (CityResultsEnd follows the last), and its list of them.
enum CityResult : int16_t {
    CityTimedOut = Wait::TimedOut,
    CityBusy,
    CityNotOperating,
    CityConnected,
    CityResultsEnd,
    CityAborted = Wait::Aborted,
};
constexpr Wait::Expected<CityResult> CityTable[] = {
    {CityBusy, Lit("BUSY")},
    {CityNotOperating, Lit("OPERAT")},
    {CityConnected, Lit("CONNECT")},
};
constexpr Text CityResults = Lit("BUSY;OPERAT;CONNECT");
static_assert(Wait::ResultTable<CityTable, CityResultsEnd>::Lists(CityResults),
              "a result table and its list name the same texts in the same order");

constexpr uint16_t ResultSeconds = 10;

// The node's wake-up and terminal type; it asks for the type unprompted.
constexpr uint8_t WakeUpFirst = '@';
constexpr uint8_t WakeUpSecond = 'D';
constexpr Text TerminalPrompt = Lit("TERMINAL=");
constexpr Text TerminalType = Lit("D1");
constexpr Text NodePrompt = Lit("@");
constexpr uint16_t TerminalSeconds = 3;
constexpr uint16_t PromptSeconds = 2;

[[noreturn]] void CityRetriesExhausted() {
    HangupNode();
    Base::WriteText(Lit("\r\n  Could not connect to PCP city, retries exhausted\n"));
    Base::WriteEndOfLine();
    ComPort::DropDtr();
    ComPort::ClosePort();
    Platform::ExitProcess(Driver::ExitError);
}

[[noreturn]] void CityAbortExit() {
    ComPort::SendString(Abandon);
    HangupNode();
    ComPort::DropDtr();
    Base::WriteText(DialingAborted);
    Base::WriteEndOfLine();
    ComPort::ClosePort();
    Platform::ExitProcess(Driver::ExitByUser);
}

// The login cannot fail: a prompt that never comes only lets its wait run out.
void NetworkLogin() {
    Wait::Pause(2);
    ComPort::SendChar(WakeUpFirst);
    Wait::Pause(1);
    ComPort::SendChar(WakeUpSecond);
    Wait::Pause(1);
    ComPort::SendChar(Base::Cr);
    (void)Wait::WaitFor(TerminalPrompt, TerminalSeconds, true);
    SendLine(TerminalType);
    (void)Wait::WaitFor(NodePrompt, PromptSeconds, true);
    RetryCount = 0;
}

}  // namespace

void CityConnect(CityEntry Entry) {
    CityState State = Entry == CityEntry::Login ? CityState::NetworkLogin : CityState::CityAttempt;
    for (;;) {
        switch (State) {
        case CityState::NetworkLogin:
            NetworkLogin();
            State = CityState::CityAttempt;
            break;

        case CityState::CityAttempt:
            Driver::CheckBreakAndCarrier();
            Wait::Pause(1);
            SendLine(Driver::ScriptHeader.PcpConnect.View());
            MatchIndex = Wait::WaitForAny(CityResults, ResultSeconds, true, true);
            switch (MatchIndex) {
            case CityConnected:
                // The count stays as it is: a return from the outdial modem
                // goes on from here.
                return;
            case CityAborted:
                CityAbortExit();
            case CityTimedOut:
            case CityBusy:
            case CityNotOperating:
            default:
                // Nothing goes to the network between one failed connect
                // command and the next.
                ++RetryCount;
                if (RetryCount > MaxCityRetries) CityRetriesExhausted();
                break;
            }
            break;
        }
    }
}

}  // namespace Dialer
