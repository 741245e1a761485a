// Stage 3: the outdial modem in the remote city dials the remote system.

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

enum class RemoteState : uint8_t { OutdialReset, OutdialPrompt, RemoteAttempt, CityRelease };

// Raised before the test and before the dial, so a loop dials at most 100
// times; the pass that would make it 101 gives up instead.
constexpr int16_t MaxRemoteDials = 100;

// The result wait's texts, numbered from 1 in the table's order as the wait
// numbers them (RemoteResultsEnd follows the last), and its list of them.
enum RemoteResult : int16_t {
    RemoteTimedOut = Wait::TimedOut,
    RemoteDialTone,
    RemoteBusy,
    RemoteAnswerTone,
    RemoteFailed,
    RemoteInvalid,
    RemoteResultsEnd,
    RemoteAborted = Wait::Aborted,
};
constexpr Wait::Expected<RemoteResult> RemoteTable[] = {
    {RemoteDialTone, Lit("DIAL TONE")},
    {RemoteBusy, Lit("BUSY")},
    {RemoteAnswerTone, Lit("ANSWER TONE")},
    {RemoteFailed, Lit("FAILED")},
    {RemoteInvalid, Lit("INVALID COMMAND")},
};
constexpr Text RemoteResults = Lit("DIAL TONE;BUSY;ANSWER TONE;FAILED;INVALID COMMAND");
static_assert(Wait::ResultTable<RemoteTable, RemoteResultsEnd>::Lists(RemoteResults),
              "a result table and its list name the same texts in the same order");

constexpr uint16_t ResetSeconds = 5;
constexpr uint16_t PromptSeconds = 3;
constexpr uint16_t ResultSeconds = 50;

// The outdial modem's reset, its idle report, and its wake-up (Ctrl-E CR)
// that brings the "*" prompt.
constexpr Text ResetCommand = Lit("ATZ\r");
constexpr Text IdleCommand = Lit("I\r");
constexpr Text WakeUp = Lit("\x05\r");
constexpr Text ResetReply = Lit("OK");
constexpr Text IdleReply = Lit("IDLE");
constexpr Text Prompt = Lit("*");
constexpr Text DialCommand = Lit("D");

[[noreturn]] void RemoteRetriesExhausted() {
    DisconnectCity();
    Wait::Pause(1);
    HangupNode();
    Base::WriteText(Lit("\r\n  Could not connect to Remote BBS, retries exhausted\n"));
    Base::WriteEndOfLine();
    ComPort::DropDtr();
    ComPort::ClosePort();
    Platform::ExitProcess(Driver::ExitError);
}

}  // namespace

RemoteOutcome RemoteDial() {
    RemoteState State = RemoteState::OutdialReset;
    for (;;) {
        switch (State) {
        case RemoteState::OutdialReset:
            Driver::CheckBreakAndCarrier();
            Wait::Pause(1);
            DrainReceived();
            ComPort::SendString(ResetCommand);
            if (Wait::WaitFor(ResetReply, ResetSeconds, true)) {
                State = RemoteState::OutdialPrompt;
                break;
            }
            // A modem that only reports itself idle is alive; reset it again.
            ComPort::SendString(IdleCommand);
            if (Wait::WaitFor(IdleReply, ResetSeconds, true)) break;
            // No break check here: stage 2's next attempt starts with one.
            DisconnectCity();
            return RemoteOutcome::BackToCity;

        case RemoteState::OutdialPrompt:
            Wait::Pause(1);
            ComPort::SendString(WakeUp);
            if (Wait::WaitFor(Prompt, PromptSeconds, true)) {
                RetryCount = 0;
                State = RemoteState::RemoteAttempt;
            } else {
                State = RemoteState::CityRelease;
            }
            break;

        case RemoteState::RemoteAttempt:
            Driver::CheckBreakAndCarrier();
            ++RetryCount;
            if (RetryCount > MaxRemoteDials) RemoteRetriesExhausted();
            Wait::Pause(1);
            ComPort::SendString(DialCommand);
            SendLine(Driver::ScriptHeader.RemotePhone.View());
            MatchIndex = Wait::WaitForAny(RemoteResults, ResultSeconds, true, true);
            switch (MatchIndex) {
            case RemoteTimedOut:
                ComPort::SendChar(Base::Cr);
                Wait::Pause(1);
                break;
            case RemoteAnswerTone:
                // What came after the answer stays in the ring for the script.
                return RemoteOutcome::Answered;
            case RemoteInvalid:
                ComPort::SendChar(Base::Cr);
                break;
            case RemoteDialTone:
            case RemoteFailed:
            case RemoteAborted:
                // Esc here lets this modem go, not the whole call.
                State = RemoteState::CityRelease;
                break;
            case RemoteBusy:
            default:
                break;
            }
            break;

        case RemoteState::CityRelease:
            Driver::CheckBreakAndCarrier();
            DisconnectCity();
            return RemoteOutcome::BackToCity;
        }
    }
}

}  // namespace Dialer
