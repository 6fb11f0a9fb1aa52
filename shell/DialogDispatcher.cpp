#include "shell/DialogDispatcher.h"

#include <wx/filedlg.h>

#include "shell/DialogRequests.h"
#include "core/ThreadEvent.h"
#include "core/PinPolicy.h"
#include "shell/BusyDialog.h"
#include "shell/ChangePinDialog.h"
#include "shell/MessageDialog.h"
#include "shell/SecretText.h"
#include "shell/TokenOperationDialogs.h"

wxBEGIN_EVENT_TABLE(CDialogDispatcher, wxEvtHandler)
    EVT_THREAD_MESSAGE_ID(ID_DLG_INIT_TOKEN, CDialogDispatcher::OnInitToken)
    EVT_THREAD_MESSAGE_ID(ID_DLG_BUSY_SHOW, CDialogDispatcher::OnBusyShow)
    EVT_THREAD_MESSAGE_ID(ID_DLG_BUSY_HIDE, CDialogDispatcher::OnBusyHide)
    EVT_THREAD_MESSAGE_ID(ID_DLG_MESSAGE, CDialogDispatcher::OnMessage)
    EVT_THREAD_MESSAGE_ID(ID_DLG_CHANGE_PIN, CDialogDispatcher::OnChangePin)
    EVT_THREAD_MESSAGE_ID(ID_DLG_PIN_TIMEOUT, CDialogDispatcher::OnPinTimeout)
    EVT_THREAD_MESSAGE_ID(ID_DLG_PIN_ENTRY, CDialogDispatcher::OnPinEntry)
    EVT_THREAD_MESSAGE_ID(ID_DLG_FILE, CDialogDispatcher::OnFile)
    EVT_THREAD_MESSAGE_ID(ID_DLG_ENROL, CDialogDispatcher::OnEnrol)
wxEND_EVENT_TABLE()

namespace {

// A request being answered. Whatever the handler does, the sender is released when this
// goes out of scope, and nothing keeps a pointer into the request afterwards.
class Answering {
public:
    explicit Answering(CThreadEvent& event) : m_event(event), m_request(*static_cast<DialogRequest*>(event.GetPayload())) {}
    ~Answering() { m_event.SignalDone(); }
    Answering(const Answering&) = delete;
    Answering& operator=(const Answering&) = delete;

    template <typename T>
    const T& Input() const
    {
        return *static_cast<const T*>(m_request.input);
    }
    template <typename T>
    T& Output() const
    {
        return *static_cast<T*>(m_request.output);
    }
    void SetResult(int result) { m_request.result = result; }
    bool Confirmed() const { return m_request.result == DIALOG_RESULT_OK; }

private:
    CThreadEvent& m_event;
    DialogRequest& m_request;
};

}  // namespace

// The box is made once the event loop runs, after the owner's first show, which it would
// otherwise delay; a worker's first request makes it if that comes sooner.
CDialogDispatcher::CDialogDispatcher(wxWindow* owner) : m_owner(owner)
{
    CallAfter(&CDialogDispatcher::MakeBusyBox);
}

CDialogDispatcher::~CDialogDispatcher()
{
    if (m_busy)
        m_busy->Destroy();
}

void CDialogDispatcher::SetTokenOperationDialogs(std::unique_ptr<ITokenOperationDialogs> dialogs)
{
    m_tokenDialogs = std::move(dialogs);
}

bool CDialogDispatcher::IsBusyShown() const
{
    return m_busy && m_busy->IsShown();
}

void CDialogDispatcher::OnInitToken(CThreadEvent& event)
{
    Answering answering(event);
    const auto& input = answering.Input<InitTokenRequest>();
    InitTokenAnswer answer;
    answering.SetResult(m_tokenDialogs ? m_tokenDialogs->ShowInitToken(m_owner, input, answer) : wxID_CANCEL);
    if (answering.Confirmed() && !input.noCodes) {
        auto& output = answering.Output<InitTokenAnswer>();
        HandOverSecret(answer.pin, output.pin);
        HandOverSecret(answer.puk, output.puk);
    }
    // The codes never stay behind in this frame's answer, whatever became of them.
    WipeText(answer.pin);
    WipeText(answer.puk);
    if (!answering.Confirmed())
        return;
    auto& output = answering.Output<InitTokenAnswer>();
    output.label = answer.label;
    output.caCertificateDirectory = answer.caCertificateDirectory;
    output.pinRequested = answer.pinRequested;
    output.biometric = answer.biometric;
    output.reserved = false;
}

// Made once: a box its owner has destroyed is not made again.
void CDialogDispatcher::MakeBusyBox()
{
    if (m_busyMade)
        return;
    m_busyMade = true;
    // A worker runs to its end: the window waits for it before it closes.
    m_busy = new CBusyDialog(m_owner, ModuleCallKind::RunsToItsEnd);
}

void CDialogDispatcher::OnBusyShow(CThreadEvent& event)
{
    Answering answering(event);
    MakeBusyBox();
    if (!m_busy)
        return;
    m_busy->SetMessage(answering.Input<wxString>());
    m_busy->Show();
    m_owner->Enable(false);
}

// Hiding the box leaves the owner disabled: the worker still runs, and only its end
// (ID_EVT_WORKER_DONE) gives the user the main window back.
void CDialogDispatcher::OnBusyHide(CThreadEvent& event)
{
    Answering answering(event);
    if (m_busy && m_busy->IsShown())
        m_busy->Hide();
}

// A message box never stands beside the "Working..." box: the user would read the work as
// still going on. The box comes back afterwards for a worker that goes on working.
void CDialogDispatcher::OnMessage(CThreadEvent& event)
{
    Answering answering(event);
    const auto& input = answering.Input<MessageDialogRequest>();
    const bool busyShown = m_busy && m_busy->IsShown();
    if (busyShown)
        m_busy->Hide();
    CMessageDialog dialog(m_owner, input.caption, input.text, input.style);
    answering.SetResult(dialog.ShowModal());
    if (busyShown && m_busy)
        m_busy->Show();
}

void CDialogDispatcher::OnChangePin(CThreadEvent& event)
{
    Answering answering(event);
    const auto& input = answering.Input<ChangePinRequest>();
    const CPinPolicy noPolicy;
    CChangePinDialog dialog(m_owner, input.tokenName, static_cast<int32_t>(input.minLength),
                            static_cast<int32_t>(input.maxLength), input.countLow, input.finalTry, input.changePuk,
                            input.unlock, input.firstAttempt, input.transport, input.initialise,
                            input.policyMode && input.policy, input.policy ? *input.policy : noPolicy,
                            input.signature);
    answering.SetResult(dialog.ShowModal());
    if (!answering.Confirmed())
        return;
    auto& output = answering.Output<ChangePinAnswer>();
    wxString oldCode = dialog.GetOldPin();
    wxString newCode = dialog.GetNewPin();
    HandOverSecret(oldCode, output.oldCode);
    HandOverSecret(newCode, output.newCode);
}

void CDialogDispatcher::OnPinTimeout(CThreadEvent& event)
{
    Answering answering(event);
    int32_t timeout = 0;
    answering.SetResult(m_tokenDialogs
                            ? m_tokenDialogs->ShowPinTimeout(m_owner, answering.Input<PinTimeoutRequest>(), timeout)
                            : wxID_CANCEL);
    if (answering.Confirmed())
        answering.Output<int32_t>() = timeout;
}

void CDialogDispatcher::OnPinEntry(CThreadEvent& event)
{
    Answering answering(event);
    answering.SetResult(AskPinInDialog(m_owner, answering.Input<PinEntryRequest>(), answering.Output<wxString>()));
}

void CDialogDispatcher::OnFile(CThreadEvent& event)
{
    Answering answering(event);
    const auto& input = answering.Input<FileDialogRequest>();
    wxFileDialog dialog(m_owner, input.message, input.defaultDirectory, input.defaultFile, input.wildcard, input.style,
                        wxDefaultPosition, wxDefaultSize, "filedlg");
    // The toolkit's GTK file chooser takes a name of its own in its constructor.
    dialog.SetName("filedlg");
    answering.SetResult(dialog.ShowModal());
    if (answering.Confirmed())
        answering.Output<wxString>() = dialog.GetPath();
}

void CDialogDispatcher::OnEnrol(CThreadEvent& event)
{
    Answering answering(event);
    answering.SetResult(m_tokenDialogs ? m_tokenDialogs->ShowEnrol(m_owner, answering.Input<EnrolRequest>())
                                       : wxID_CANCEL);
}
