#include "shell/LoginHelpers.h"

#include <chrono>
#include <memory>
#include <utility>
#include <wx/intl.h>

#include "core/CryptokiLibrary.h"
#include "core/ThreadEvent.h"
#include "core/TokenState.h"
#include "core/Utf8Secret.h"
#include "shell/BusyBox.h"
#include "shell/EventLoopWait.h"
#include "shell/MessageHelpers.h"
#include "shell/SecretText.h"
#include "shell/ShutdownSignal.h"

namespace {

// How long a PIN-pad warning or verdict stays on screen.
constexpr unsigned kPinPadNoticeMilliseconds = 5000;

CK_RV LoginOnPinPad(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session, ILoginPrompter& prompter,
                    const CTokenState& state, CK_USER_TYPE userType)
{
    // Before the try, whatever ends the warning early (its Cancel, a shut-down) ends the login as a
    // cancel would, with nothing spent: nobody is to be asked again.
    if (state.userPinFinalTry) {
        prompter.ShowBusy(_("WARNING! This is your final try!"), ModuleCallKind::MayBeGivenUp);
        if (prompter.Pause(kPinPadNoticeMilliseconds) != NoticeEnd::Elapsed) {
            prompter.HideBusy();
            return CKR_FUNCTION_CANCELED;
        }
    }
    prompter.ShowBusy(_("Waiting for external authentication..."), ModuleCallKind::EndsOnlyWithTheProgram);
    CK_RV rv = prompter.CallModule([=] { return functions->C_Login(session, userType, nullptr, 0); });
    if (rv == CKR_PIN_INCORRECT) {
        prompter.ShowBusy(state.biometricModel ? _("Capture failed") : _("PIN incorrect!"), ModuleCallKind::MayBeGivenUp);
        // The try is spent whatever closes the notice, and the caller is told so. A shut-down
        // alone ends the login as a cancel would: nobody is to be asked for another try.
        if (prompter.Pause(kPinPadNoticeMilliseconds) == NoticeEnd::CutShort)
            rv = CKR_FUNCTION_CANCELED;
    }
    prompter.HideBusy();
    return rv;
}

CK_RV LoginWithPin(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session, ILoginPrompter& prompter,
                   CK_USER_TYPE userType, wxString& pin)
{
    // Shared with the call, which may outlive this wait; wiped when the last holder goes.
    const auto utf8 = std::make_shared<const CUtf8Secret>(pin);
    WipeText(pin);
    return prompter.LogIn([functions, session, userType, utf8] {
        return functions->C_Login(session, userType, utf8->Data(), utf8->Length());
    });
}

bool IsTryCounted(const CTokenState& before, const CTokenState& after)
{
    if (after.userPinCountLow != before.userPinCountLow || after.userPinFinalTry != before.userPinFinalTry)
        return true;
    return before.userPin && after.userPin && after.userPin->triesLeft < before.userPin->triesLeft;
}

}  // namespace

void CWorkerLoginPrompter::ShowError(const wxString& text)
{
    RequestMessage(m_dispatcher, wxICON_ERROR, _("Error"), text);
}

void CWorkerLoginPrompter::ShowBusy(const wxString& text, ModuleCallKind)
{
    RequestBusyShow(m_dispatcher, text);
}

void CWorkerLoginPrompter::HideBusy()
{
    RequestBusyHide(m_dispatcher);
}

bool CWorkerLoginPrompter::AskPin(const PinEntryRequest& input, wxString& pin)
{
    PinEntryRequest requestInput = input;
    DialogRequest request;
    request.input = &requestInput;
    request.output = &pin;
    return CThreadEvent::SendRequest(m_dispatcher, ID_DLG_PIN_ENTRY, request) == DIALOG_RESULT_OK;
}

// The worker's box offers no Cancel: only a shut-down ends the notice early.
NoticeEnd CWorkerLoginPrompter::Pause(unsigned milliseconds)
{
    return CShutdownSignal::WaitOut(std::chrono::milliseconds(milliseconds)) ? NoticeEnd::Elapsed : NoticeEnd::CutShort;
}

CK_RV CWorkerLoginPrompter::CallModule(const std::function<CK_RV()>& call)
{
    return call();
}

CK_RV CWorkerLoginPrompter::LogIn(std::function<CK_RV()> call)
{
    return call();
}

void CGuiLoginPrompter::ShowError(const wxString& text)
{
    ::ShowError(m_parent, text);
}

void CGuiLoginPrompter::ShowBusy(const wxString& text, ModuleCallKind kind)
{
    if (m_busy && m_busyKind == kind) {
        m_busy->SetMessage(text);
        return;
    }
    // A box offers what its wait allows from the start: a Cancel that goes would be pressed late.
    m_busy.reset();
    m_busy.emplace(m_parent, text, kind);
    m_busyKind = kind;
}

void CGuiLoginPrompter::HideBusy()
{
    m_busy.reset();
}

bool CGuiLoginPrompter::AskPin(const PinEntryRequest& request, wxString& pin)
{
    return AskPinInDialog(m_parent, request, pin) == wxID_OK;
}

NoticeEnd CGuiLoginPrompter::Pause(unsigned milliseconds)
{
    if (PauseInEventLoop(milliseconds))
        return NoticeEnd::Elapsed;
    return m_busy && m_busy->GivenUp() ? NoticeEnd::ClosedByTheUser : NoticeEnd::CutShort;
}

CK_RV CGuiLoginPrompter::CallModule(const std::function<CK_RV()>& call)
{
    // A shut-down that ends the wait leaves the login unfinished: the same as a cancel on the pad.
    return CallModuleOffGuiThread(call, ModuleCallKind::EndsOnlyWithTheProgram).value_or(CKR_FUNCTION_CANCELED);
}

CK_RV CGuiLoginPrompter::LogIn(std::function<CK_RV()> call)
{
    return CallModuleBehindBusyBox(m_parent, _("Logging in..."), ModuleCallKind::EndsOnlyWithTheProgram, std::move(call))
        .value_or(CKR_FUNCTION_CANCELED);
}

PinEntryRequest MakePinEntryRequest(const CTokenState& state, bool firstAttempt)
{
    PinEntryRequest request;
    request.tokenName = state.labelText;
    const std::optional<CPinInfo>& userPin = state.userPin;
    request.minLength = userPin && userPin->minLength ? userPin->minLength : state.minPinLength;
    request.maxLength = userPin && userPin->maxLength ? userPin->maxLength : state.maxPinLength;
    request.triesLeft = userPin ? userPin->triesLeft : 0;
    request.maxTries = userPin ? userPin->maxTries : 0;
    request.notCountLow = !state.userPinCountLow;
    request.finalTry = state.userPinFinalTry;
    request.firstAttempt = firstAttempt;
    return request;
}

CK_RV LoginWithPrompter(CK_SESSION_HANDLE session, ILoginPrompter& prompter, const CTokenState& state,
                        bool firstAttempt, CK_USER_TYPE userType)
{
    if (state.transportPin) {
        prompter.ShowError(_("This token has a transport PIN, which needs to be changed first!"));
        return CKR_FUNCTION_CANCELED;
    }
    CK_FUNCTION_LIST_PTR functions = GetCryptokiLibrary()->GetFunctionList();
    if (state.protectedAuthPath)
        return LoginOnPinPad(functions, session, prompter, state, userType);
    wxString pin;
    if (!prompter.AskPin(MakePinEntryRequest(state, firstAttempt), pin)) {
        WipeText(pin);
        return CKR_FUNCTION_CANCELED;
    }
    return LoginWithPin(functions, session, prompter, userType, pin);
}

bool IsLoginToBeRepeated(CK_RV rv, const CTokenState& before, const CTokenState& after)
{
    return rv == CKR_PIN_INCORRECT && (!before.protectedAuthPath || IsTryCounted(before, after));
}

CK_RV LoginFromWorker(CK_SESSION_HANDLE session, wxEvtHandler* dispatcher, const CTokenState& state, bool firstAttempt,
                      CK_USER_TYPE userType)
{
    CWorkerLoginPrompter prompter(dispatcher);
    return LoginWithPrompter(session, prompter, state, firstAttempt, userType);
}

CK_RV LoginFromGui(CK_SESSION_HANDLE session, wxWindow* parent, const CTokenState& state, bool firstAttempt,
                   CK_USER_TYPE userType)
{
    CGuiLoginPrompter prompter(parent);
    return LoginWithPrompter(session, prompter, state, firstAttempt, userType);
}
