#pragma once

#include <functional>
#include <optional>

#include <p11-kit/pkcs11.h>
#include <wx/string.h>

#include "shell/BusyBox.h"
#include "shell/DialogRequests.h"

class CTokenState;
class wxEvtHandler;
class wxWindow;

// How a notice's time on screen ended: run out, cut short by the user (Cancel on its box), or by
// a shut-down.
enum class NoticeEnd { Elapsed, ClosedByTheUser, CutShort };

// How a login talks to the user. A worker thread reaches the GUI through the dialog
// dispatcher; the GUI thread shows its own boxes. The login rules are the same for both.
class ILoginPrompter {
public:
    virtual ~ILoginPrompter() = default;
    virtual void ShowError(const wxString& text) = 0;
    // Shows the busy box with that text over a wait of that kind, or replaces the text of the one
    // shown.
    virtual void ShowBusy(const wxString& text, ModuleCallKind kind) = 0;
    virtual void HideBusy() = 0;
    // Asks for the PIN; false when the user cancelled.
    virtual bool AskPin(const PinEntryRequest& request, wxString& pin) = 0;
    // Keeps a notice on screen for a while (the busy box shown); the GUI thread keeps painting
    // meanwhile. How its time ended.
    virtual NoticeEnd Pause(unsigned milliseconds) = 0;
    // Makes the login that waits for the user at the reader; the GUI thread keeps running.
    virtual CK_RV CallModule(const std::function<CK_RV()>& call) = 0;
    // Makes the login with a typed PIN. It may wait on what another program holds (the token's
    // store, the card): on the GUI thread the window answers meanwhile, behind a busy box. Whatever
    // the call uses is its own, as a shut-down may leave it to finish alone. Neither login may be
    // given up: it would still spend the try, unseen, once what held it lets go.
    virtual CK_RV LogIn(std::function<CK_RV()> call) = 0;
};

// Reaches the user from a worker thread through blocking requests to the dialog dispatcher.
class CWorkerLoginPrompter : public ILoginPrompter {
public:
    explicit CWorkerLoginPrompter(wxEvtHandler* dispatcher) : m_dispatcher(dispatcher) {}
    void ShowError(const wxString& text) override;
    void ShowBusy(const wxString& text, ModuleCallKind kind) override;
    void HideBusy() override;
    bool AskPin(const PinEntryRequest& request, wxString& pin) override;
    NoticeEnd Pause(unsigned milliseconds) override;
    CK_RV CallModule(const std::function<CK_RV()>& call) override;
    CK_RV LogIn(std::function<CK_RV()> call) override;

private:
    wxEvtHandler* m_dispatcher;
};

// Reaches the user from the GUI thread with a busy box and dialogs of its own.
class CGuiLoginPrompter : public ILoginPrompter {
public:
    explicit CGuiLoginPrompter(wxWindow* parent) : m_parent(parent) {}
    void ShowError(const wxString& text) override;
    void ShowBusy(const wxString& text, ModuleCallKind kind) override;
    void HideBusy() override;
    bool AskPin(const PinEntryRequest& request, wxString& pin) override;
    NoticeEnd Pause(unsigned milliseconds) override;
    CK_RV CallModule(const std::function<CK_RV()>& call) override;
    CK_RV LogIn(std::function<CK_RV()> call) override;

private:
    wxWindow* m_parent;
    // The event loop runs while the PIN pad waits: a click on the parent meanwhile would start a
    // second login on the same session, and the box keeps every other window from input.
    std::optional<CBusyBox> m_busy;
    // What m_busy's box offers.
    ModuleCallKind m_busyKind = ModuleCallKind::MayBeGivenUp;
};

// What the PIN entry dialog is told about the token's user PIN.
PinEntryRequest MakePinEntryRequest(const CTokenState& state, bool firstAttempt);

// Logs the user into the session with the rules every feature shares: a transport PIN is
// refused, a PIN pad is used when the reader has one, otherwise the PIN is asked for.
// CKR_FUNCTION_CANCELED when refused or cancelled, otherwise the module's answer.
CK_RV LoginWithPrompter(CK_SESSION_HANDLE session, ILoginPrompter& prompter, const CTokenState& state,
                        bool firstAttempt, CK_USER_TYPE userType);

// Whether a login that answered rv is to be tried again, given the token state before and after
// it. Only a wrong PIN is; on a PIN pad only when the token counted the try: the pad offers no
// way out, and a refusal the token does not count would come back the same for ever.
bool IsLoginToBeRepeated(CK_RV rv, const CTokenState& before, const CTokenState& after);

// LoginWithPrompter from a worker thread, reaching the user through the dialog dispatcher.
CK_RV LoginFromWorker(CK_SESSION_HANDLE session, wxEvtHandler* dispatcher, const CTokenState& state, bool firstAttempt,
                      CK_USER_TYPE userType);
// LoginWithPrompter on the GUI thread, with boxes over parent.
CK_RV LoginFromGui(CK_SESSION_HANDLE session, wxWindow* parent, const CTokenState& state, bool firstAttempt,
                   CK_USER_TYPE userType);
