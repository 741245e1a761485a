// Stage 1: the local modem calls the network's access node.

#include "base/console.h"
#include "base/text.h"
#include "comport/comport.h"
#include "dialer/dialer.h"
#include "dialer/stage_parts.h"
#include "driver/driver.h"
#include "driver/script_file.h"
#include "platform/platform.h"
#include "wait/result_list.h"
#include "wait/wait.h"

using Base::Lit;
using Base::Text;

namespace Dialer {

namespace {

enum class LocalState : uint8_t { LocalAttempt, LocalWait };

// The limit is tested before each attempt and the count raised after each
// dial line, so the first line and 25 retries go out: 26 in all.
constexpr int16_t MaxLocalRetries = 25;

// The result wait's texts, numbered from 1 in the table's order as the wait
// numbers them (LocalResultsEnd follows the last), and its list of them.
enum LocalResult : int16_t {
    LocalTimedOut = Wait::TimedOut,
    LocalTone,
    LocalBusy,
    LocalNoCarrier,
    LocalConnect,
    LocalRing,
    LocalVoice,
    LocalResultsEnd,
    LocalAborted = Wait::Aborted,
};
constexpr Wait::Expected<LocalResult> LocalTable[] = {
    {LocalTone, Lit("TONE")},
    {LocalBusy, Lit("BUSY")},
    {LocalNoCarrier, Lit("NO CARRIER")},
    {LocalConnect, Lit("CONNECT")},
    {LocalRing, Lit("RING")},
    {LocalVoice, Lit("VOICE")},
};
constexpr Text LocalResults = Lit("TONE;BUSY;NO CARRIER;CONNECT;RING;VOICE");
static_assert(Wait::ResultTable<LocalTable, LocalResultsEnd>::Lists(LocalResults),
              "a result table and its list name the same texts in the same order");

constexpr Text InitReply = Lit("OK");
constexpr uint16_t InitSeconds = 10;
constexpr uint16_t ResultSeconds = 30;
// After a silent dial a key to the modem ends the dial; it says so.
constexpr Text AbandonReply = Lit("NO CARRIER");
constexpr uint16_t AbandonSeconds = 5;

[[noreturn]] void LocalRetriesExhausted() {
    Base::WriteText(Lit("\r\n\n  Could not connect, retries exhausted.\r\n"));
    Base::WriteEndOfLine();
    Driver::CloseScript();
    // The release drops DTR and RTS itself, which hangs the modem up.
    ComPort::ClosePort();
    Platform::ExitProcess(Driver::ExitError);
}

[[noreturn]] void LocalAbortExit() {
    ComPort::SendString(Abandon);
    Base::WriteText(DialingAborted);
    Base::WriteEndOfLine();
    ComPort::DropDtr();
    ComPort::ClosePort();
    Platform::ExitProcess(Driver::ExitByUser);
}

}  // namespace

void LocalCall() {
    const Driver::ScriptHeaderFields& Header = Driver::ScriptHeader;
    RetryCount = 0;
    LocalState State = LocalState::LocalAttempt;
    for (;;) {
        switch (State) {
        case LocalState::LocalAttempt:
            Driver::CheckBreak();
            if (RetryCount > MaxLocalRetries) LocalRetriesExhausted();
            Wait::Pause(1);
            SendLine(Header.ModemInit.View());
            // A modem that never says OK still gets the dial line.
            (void)Wait::WaitFor(InitReply, InitSeconds, true);
            DrainReceived();
            Wait::Pause(1);
            SendLine(Header.LocalDial.View());
            ++RetryCount;
            State = LocalState::LocalWait;
            break;

        case LocalState::LocalWait:
            Driver::CheckBreak();
            MatchIndex = Wait::WaitForAny(LocalResults, ResultSeconds, true, true);
            switch (MatchIndex) {
            case LocalTimedOut:
                ComPort::SendString(Abandon);
                (void)Wait::WaitFor(AbandonReply, AbandonSeconds, true);
                State = LocalState::LocalAttempt;
                break;
            case LocalConnect:
                Driver::Online = true;
                return;
            case LocalRing:
                // Someone is calling in; that is no answer to our dial, and
                // it costs no attempt.
                State = LocalState::LocalWait;
                break;
            case LocalAborted:
                LocalAbortExit();
            case LocalTone:
            case LocalBusy:
            case LocalNoCarrier:
            case LocalVoice:
            default:
                State = LocalState::LocalAttempt;
                break;
            }
            break;
        }
    }
}

}  // namespace Dialer
