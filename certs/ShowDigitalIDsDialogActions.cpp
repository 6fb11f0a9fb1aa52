// The digital IDs dialog's actions that change a token: each asks, opens a session, logs the
// user in, runs its worker while the dialog waits, and reports. The worker's wait is a write's:
// the user confirmed the change, and a shut-down waits for it rather than leave the token half
// written.
#include <memory>

#include <wx/button.h>
#include <wx/listctrl.h>

#include "shell/BusyBox.h"
#include "shell/EventLoopWait.h"
#include "certs/DeleteDigitalIDThread.h"
#include "certs/DigitalID.h"
#include "certs/ImportTrustChainThread.h"
#include "certs/ShowDigitalIDsDialog.h"
#include "certs/TransferThread.h"
#include "core/CryptokiLibrary.h"
#include "core/SessionOpening.h"
#include "core/ThreadEvent.h"
#include "core/TokenMonitor.h"
#include "core/TokenState.h"
#include "shell/LoginHelpers.h"
#include "shell/MessageHelpers.h"

namespace {

// A worker that could not start is reported as the token error of a failed host call.
constexpr CK_RV kWorkerNotStarted = CKR_HOST_MEMORY;

// The slot's fresh record; one that offers no PIN when the monitor no longer knows the slot.
CTokenState RefreshedOrGone(CTokenMonitor& monitor, CK_SLOT_ID slot)
{
    CTokenState gone;
    gone.pinUsable = false;
    return monitor.RefreshToken(slot).value_or(gone);
}

}  // namespace

bool CShowDigitalIDsDialog::ConfirmAction(const wxString& question, const CDigitalID& record, bool destructive)
{
    const wxString text = question + wxString::Format(_("Issued To: %s\n"), record.SubjectName) +
                          wxString::Format(_("Issued By: %s\n"), record.IssuerName) + _("Expiration Date: ") +
                          FormatDigitalIDDate(record.ValidTo);
    return destructive ? AskDestructiveQuestion(this, text) : AskQuestion(this, text);
}

std::optional<CK_RV> CShowDigitalIDsDialog::OpenSessionBySerial(const CByteBuffer& serial, CK_SESSION_HANDLE& session)
{
    // The monitor outlives a thread that a cut-short wait leaves behind.
    CTokenMonitor* monitor = m_monitor;
    const CSessionOpening opening(GetCryptokiLibrary()->GetFunctionList(),
                                  [monitor, serial](CK_SESSION_HANDLE& opened) {
                                      return monitor->OpenSessionBySerial(serial, opened);
                                  });
    const std::optional<CK_RV> rv = CallModuleBehindBusyBox(this, _("Opening the session..."),
                                                            ModuleCallKind::MayBeGivenUp, opening.Call(), opening.Undo());
    if (rv == CKR_OK)
        session = opening.Session();
    return rv;
}

std::function<CTokenState(CTokenMonitor&)> CShowDigitalIDsDialog::TokenBySerial(const CByteBuffer& serial)
{
    return [serial](CTokenMonitor& monitor) { return monitor.GetTokenBySerial(serial); };
}

std::optional<CTokenState> CShowDigitalIDsDialog::ReadTokenState(std::function<CTokenState(CTokenMonitor&)> read)
{
    const CBusyBox busy(this, _("Refreshing..."), ModuleCallKind::MayBeGivenUp);
    return ReadTokenStateBehindBox(std::move(read));
}

std::optional<CTokenState> CShowDigitalIDsDialog::ReadTokenStateBehindBox(std::function<CTokenState(CTokenMonitor&)> read)
{
    // The monitor outlives a thread that a cut-short wait leaves behind.
    CTokenMonitor* monitor = m_monitor;
    return CallOffGuiThread<CTokenState>([monitor, read = std::move(read)] { return read(*monitor); },
                                         ModuleCallKind::MayBeGivenUp);
}

bool CShowDigitalIDsDialog::CloseSession(CK_SESSION_HANDLE session, bool logOut)
{
    // A logout left to run late would log out a login made after it; a close alone ends a session
    // that nothing uses any more.
    const ModuleCallKind kind = logOut ? ModuleCallKind::EndsOnlyWithTheProgram : ModuleCallKind::MayBeGivenUp;
    return CallModuleBehindBusyBox(this, _("Closing the session..."), kind, [session, logOut] {
               CK_FUNCTION_LIST_PTR functions = GetCryptokiLibrary()->GetFunctionList();
               if (logOut)
                   functions->C_Logout(session);
               return functions->C_CloseSession(session);
           })
        .has_value();
}

void CShowDigitalIDsDialog::LeaveSession(CK_SESSION_HANDLE session, bool logOut)
{
    // Counted with the clean-ups that every login waits for: the logout never meets a later login.
    StartModuleCallOffGuiThread([session, logOut] {
        CK_FUNCTION_LIST_PTR functions = GetCryptokiLibrary()->GetFunctionList();
        if (logOut)
            functions->C_Logout(session);
        functions->C_CloseSession(session);
    });
    Enable(true);
}

CShowDigitalIDsDialog::LoginOutcome CShowDigitalIDsDialog::LogIn(CK_SESSION_HANDLE session,
                                                                 const std::function<CTokenState(CTokenMonitor&)>& read,
                                                                 CK_SLOT_ID& lockedSlot)
{
    std::optional<CTokenState> fresh = ReadTokenState(read);
    if (!fresh) {
        LeaveSession(session, false);
        return LoginOutcome::Ended;
    }
    CTokenState state = *fresh;
    CK_RV rv = CKR_PIN_LOCKED;
    for (bool first = true; state.pinUsable; first = false) {
        const CTokenState before = state;
        rv = LoginFromGui(session, this, state, first, CKU_USER);
        fresh = ReadTokenState(read);
        if (!fresh) {
            LeaveSession(session, rv == CKR_OK);
            return LoginOutcome::Ended;
        }
        state = *fresh;
        if (rv == CKR_OK)
            return LoginOutcome::LoggedIn;
        // The module's word that the PIN is locked is final, even before the token state shows it.
        if (rv == CKR_PIN_LOCKED)
            break;
        if (IsLoginToBeRepeated(rv, before, state))
            continue;
        const bool closed = CloseSession(session, false);
        Enable(true);
        // The user cancelled, or the PIN pad has already said that the PIN was wrong.
        if (closed && rv != CKR_FUNCTION_CANCELED && rv != CKR_PIN_INCORRECT)
            ShowTokenError(this, rv);
        return LoginOutcome::Ended;
    }
    const bool closed = CloseSession(session, false);
    Enable(true);
    if (!closed)
        return LoginOutcome::Ended;
    ShowTokenError(this, rv);
    for (wxButton* button : {m_import, m_transfer, m_copy, m_delete})
        EnableButton(button, false);
    lockedSlot = state.slotId;
    return LoginOutcome::PinLocked;
}

void CShowDigitalIDsDialog::OnTransfer(wxCommandEvent&)
{
    m_tokenEvents.Run([this] { TransferSelected(); });
}

void CShowDigitalIDsDialog::TransferSelected()
{
    CDigitalID* record = SelectedRecord();
    if (!record || !ConfirmAction(_("Are you sure you want to transfer the Digital ID:\n"), *record, false))
        return;
    const bool importCa = AskQuestion(this, _("Should the CA certificates belonging to the Digital\nID be imported?"));
    CK_SLOT_ID slot = 0;
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    CK_RV rv = m_monitor->SelectTokenAndOpenSession(this, slot, session);
    if (rv != CKR_OK) {
        // Closing the token chooser is no failure.
        if (rv != CKR_FUNCTION_CANCELED)
            ShowTokenError(this, rv);
        return;
    }
    const std::optional<CTokenState> chosen =
        ReadTokenState([slot](CTokenMonitor& monitor) { return RefreshedOrGone(monitor, slot); });
    if (!chosen) {
        LeaveSession(session, false);
        return;
    }
    if (!chosen->pinUsable) {
        if (CloseSession(session, false))
            ShowTokenError(this, CKR_PIN_LOCKED);
        return;
    }
    Enable(false);
    CK_SLOT_ID lockedSlot = 0;
    const CTokenState chosenState = *chosen;
    const auto readState = [slot, chosenState](CTokenMonitor& monitor) {
        return monitor.RefreshToken(slot).value_or(chosenState);
    };
    if (LogIn(session, readState, lockedSlot) != LoginOutcome::LoggedIn)
        return;
    Enable(true);
    // The write's wait ends only with the write: what it uses stays the handler's.
    uint32_t storeError = 0;
    const CK_RV result = CallBehindBusyBox<CK_RV>(this, _("Transferring the Digital ID..."), ModuleCallKind::RunsToItsEnd, [&] {
                             return CTransferThread(record, importCa, &storeError, session, chosen->rsaMinKeySize,
                                                    chosen->rsaMaxKeySize)
                                 .Entry();
                         }).value_or(kWorkerNotStarted);
    if (!CloseSession(session, true))
        return;
    if (result != CKR_OK) {
        ShowTokenError(this, result);
    } else if (storeError != 0) {
        ShowCryptoError(this, storeError, static_cast<uint32_t>(chosen->rsaMinKeySize),
                        static_cast<uint32_t>(chosen->rsaMaxKeySize));
    } else {
        ShowInformation(this, _("The Digital ID was transferred successfully!"));
        ClearDigitalIDs();
        EnumerateAndReport(this);
    }
}

void CShowDigitalIDsDialog::OnDelete(wxCommandEvent&)
{
    m_tokenEvents.Run([this] { DeleteSelected(); });
}

void CShowDigitalIDsDialog::DeleteSelected()
{
    CDigitalID* record = SelectedRecord();
    if (!record)
        return;
    const CByteBuffer serial = record->TokenSerial;
    std::vector<const CDigitalID*> others;
    for (const auto& other : m_records) {
        if (other.get() != record && other->TokenSerial == serial)
            others.push_back(other.get());
    }
    if (!ConfirmAction(_("Are you sure you want to delete the Digital ID:\n"), *record, true))
        return;
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    const std::optional<CK_RV> rv = OpenSessionBySerial(serial, session);
    if (!rv)
        return;
    if (*rv != CKR_OK) {
        Enable(true);
        ShowTokenError(this, *rv);
        return;
    }
    CK_SLOT_ID lockedSlot = 0;
    const LoginOutcome login = LogIn(session, TokenBySerial(serial), lockedSlot);
    if (login == LoginOutcome::PinLocked)
        CThreadEvent::PostSlot(m_mainWindow, ID_EVT_SLOT_CHANGED, lockedSlot);
    if (login != LoginOutcome::LoggedIn)
        return;
    const CK_RV result = CallBehindBusyBox<CK_RV>(this, _("Deleting Digital ID..."), ModuleCallKind::RunsToItsEnd, [&] {
                             return CDeleteDigitalIDThread(record, others, session).Entry();
                         }).value_or(kWorkerNotStarted);
    if (!ReadTokenState(TokenBySerial(serial))) {
        LeaveSession(session, true);
        return;
    }
    if (result != CKR_OK) {
        ShowTokenError(this, result);
        CloseSession(session, true);
        return;
    }
    ShowInformation(this, _("The Digital ID was deleted successfully!"));
    // The user's store keeps its entry (nothing unregisters it): read afresh, the list shows it
    // as found on no token, as it does when the dialog is opened again.
    if (CloseSession(session, true)) {
        ClearDigitalIDs();
        EnumerateAndReport(this);
    }
}

void CShowDigitalIDsDialog::OnImportTrustChain(wxCommandEvent&)
{
    m_tokenEvents.Run([this] { ImportSelectedTrustChain(); });
}

void CShowDigitalIDsDialog::ImportSelectedTrustChain()
{
    CDigitalID* record = SelectedRecord();
    if (!record)
        return;
    const CByteBuffer serial = record->TokenSerial;
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    const std::optional<CK_RV> rv = OpenSessionBySerial(serial, session);
    if (!rv)
        return;
    if (*rv != CKR_OK) {
        ShowTokenError(this, *rv);
        return;
    }
    CK_SLOT_ID lockedSlot = 0;
    if (LogIn(session, TokenBySerial(serial), lockedSlot) != LoginOutcome::LoggedIn)
        return;
    const CK_RV result = CallBehindBusyBox<CK_RV>(this, _("Importing trust chain..."), ModuleCallKind::RunsToItsEnd, [&] {
                             return CImportTrustChainThread(record, session).Entry();
                         }).value_or(kWorkerNotStarted);
    if (!CloseSession(session, true))
        return;
    if (result != CKR_OK)
        ShowTokenError(this, result);
    else
        ShowInformation(this, _("The trust chain was imported successfully!"));
    if (ReadTokenState(TokenBySerial(serial)))
        Refresh();
}
