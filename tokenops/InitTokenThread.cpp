/*
 * Runs a token's initialisation or wipe on a detached worker thread, asking the user through the
 * dialog dispatcher and the token through the Cryptoki function list. Run drives the sequence:
 * loop the initialisation dialog and C_InitToken until the PUK is accepted or the user cancels,
 * then log in as security officer to set the user PIN and import CA certificates, and finally hand
 * over to fingerprint enrolment or report the outcome. Refresh re-reads m_token from the token
 * monitor between steps, since later decisions read it. Secrets travel in WipedAnswer objects, and
 * the owner receives ID_EVT_WORKER_DONE once Run returns.
 */
#include "tokenops/InitTokenThread.h"

#include <wx/intl.h>
#include <wx/utils.h>

#include "certs/CertificateWriter.h"
#include "core/CryptokiLibrary.h"
#include "core/ThreadEvent.h"
#include "core/TokenMonitor.h"
#include "core/TokenSession.h"
#include "core/Utf8Secret.h"
#include "shell/DialogDispatcher.h"
#include "shell/MessageHelpers.h"
#include "shell/SecretText.h"
#include "shell/Trevalo.h"
#include "tokenops/EnrollFingerprintDialog.h"

namespace {

// These figures only feed the busy message; nothing here waits on them.
constexpr int kJavaCardSeconds = 90;
constexpr int kOtherCardSeconds = 20;
// The token monitor reads a changed token in short sessions of its own, during which the
// module refuses C_InitToken; they end within moments.
constexpr int kSessionWaitAttempts = 50;
// With 50 attempts and a sleep before each but the first, C_InitToken is given up after 49 sleeps,
// about 4.9 seconds.
constexpr unsigned long kSessionWaitMilliseconds = 100;

// Codes missing from this table get the fallback chosen in ReportResult.
const ErrorTextRow kErrorTexts[] = {
    {CKR_DEVICE_MEMORY, wxTRANSLATE("Token out of memory")},
    {CKR_DEVICE_REMOVED, wxTRANSLATE("Token removed before the operation could complete")},
    {CKR_PIN_LOCKED, wxTRANSLATE("PUK locked")},
    {CKR_TOKEN_NOT_PRESENT, wxTRANSLATE("Token not present")},
};

const char* const kJavaCardError = wxTRANSLATE(
    "Please contact the ORV support department.\nYour Java Card may not be configured correctly\nfor use with Kestrova.");

// The answer's secrets are wiped when the pass that asked for them ends.
struct WipedAnswer : InitTokenAnswer {
    // Copying is deleted so no second object can hold the secrets past the wipe; answers are moved
    // field by field instead.
    WipedAnswer() = default;
    WipedAnswer(const WipedAnswer&) = delete;
    WipedAnswer& operator=(const WipedAnswer&) = delete;
    ~WipedAnswer()
    {
        WipeText(pin);
        WipeText(puk);
    }
};

// A read-write session logged in as security officer with the PUK; logged out and closed
// on every path.
class SecurityOfficerSession {
public:
    // If the session cannot be opened, m_result keeps the open error and no login is tried.
    SecurityOfficerSession(CK_FUNCTION_LIST_PTR functions, CK_SLOT_ID slot, const wxString& puk)
        : m_functions(functions), m_session(functions, slot, CKF_RW_SESSION | CKF_SERIAL_SESSION)
    {
        if (!m_session.IsOpen()) {
            m_result = m_session.GetOpenResult();
            return;
        }
        const CUtf8Secret code(puk);
        m_result = functions->C_Login(m_session.GetHandle(), CKU_SO, code.Data(), code.Length());
    }
    // Logout runs whenever the session is open, even after a failed login; its result is ignored.
    ~SecurityOfficerSession()
    {
        if (m_session.IsOpen())
            m_functions->C_Logout(m_session.GetHandle());
    }
    SecurityOfficerSession(const SecurityOfficerSession&) = delete;
    SecurityOfficerSession& operator=(const SecurityOfficerSession&) = delete;

    CK_RV Result() const { return m_result; }
    CK_SESSION_HANDLE Handle() const { return m_session.GetHandle(); }

private:
    CK_FUNCTION_LIST_PTR m_functions;
    CTokenSession m_session;
    CK_RV m_result = CKR_GENERAL_ERROR;
};

CK_FUNCTION_LIST_PTR Functions()
{
    return GetCryptokiLibrary()->GetFunctionList();
}

wxString BusyText(bool wipe, const wxString& detail)
{
    return (wipe ? _("Your token is being wiped!\n") : _("Your token is being initialised!\n")) + detail;
}

}  // namespace

CInitTokenThread::CInitTokenThread(wxEvtHandler* owner, CTrevalo* application, CK_SLOT_ID slot)
    : wxThread(wxTHREAD_DETACHED),
      m_owner(owner),
      m_application(application),
      m_dispatcher(application->GetDialogDispatcher()),
      m_monitor(application->GetTokenMonitor()),
      m_slot(slot)
{
}

CInitTokenThread::~CInitTokenThread() = default;

wxThread::ExitCode CInitTokenThread::Entry()
{
    Run();
    CThreadEvent::Post(m_owner, ID_EVT_WORKER_DONE);
    return nullptr;
}

// A missing record resets m_token to a default state, but m_javaCard keeps its last valid value,
// so a removed token still gets the matching error text.
const CTokenState& CInitTokenThread::Refresh()
{
    const std::optional<CTokenState> record = m_monitor->RefreshSlot(m_slot);
    m_token = record ? *record : CTokenState();
    if (m_token.valid)
        m_javaCard = m_token.modelFamily18or19;
    return m_token;
}

void CInitTokenThread::Run()
{
    Refresh();
    WipedAnswer answer;
    // An empty result means the user cancelled: nothing is reported.
    const std::optional<CK_RV> initialised = InitialiseInDialog(answer);
    if (!initialised)
        return;
    if (*initialised != CKR_OK) {
        ReportResult(*initialised);
        return;
    }
    // Re-read after C_InitToken so SetUserPin and NeedsEnrolment judge the initialised token.
    Refresh();
    CK_RV rv = SetUserPin(answer);
    if (rv == CKR_OK)
        rv = ImportCaCertificates(answer);
    if (rv != CKR_OK) {
        ReportResult(rv);
        return;
    }
    RequestBusyHide(m_dispatcher);
    if (NeedsEnrolment(answer)) {
        // The enrolment dialog tells its own result.
        Enrol(answer);
        return;
    }
    ReportResult(CKR_OK);
}

std::optional<CK_RV> CInitTokenThread::InitialiseInDialog(InitTokenAnswer& answer)
{
    for (bool firstAttempt = true;; firstAttempt = false) {
        const CTokenState& token = Refresh();
        // A locked, wipeable token is reported as a locked PUK without showing the dialog.
        if (token.locked && token.wipeable)
            return CKR_PIN_LOCKED;
        InitTokenRequest request = BuildRequest(firstAttempt);
        m_wipe = request.wipe;
        WipedAnswer pass;
        DialogRequest dialog;
        dialog.input = &request;
        dialog.output = &pass;
        if (CThreadEvent::SendRequest(m_dispatcher, ID_DLG_INIT_TOKEN, dialog) != DIALOG_RESULT_OK)
            return std::nullopt;
        const int seconds = token.modelFamily18or19 ? kJavaCardSeconds : kOtherCardSeconds;
        RequestBusyShow(m_dispatcher, BusyText(request.wipe, wxString::Format(
                                                   _("This operation may take up to %d seconds to complete."), seconds)));
        const CK_RV rv = InitToken(pass);
        // A wrong PUK reopens the dialog with firstAttempt false after a fresh Refresh, which
        // brings current PUK counters; pass wipes its secrets at the end of the iteration.
        if (rv == CKR_PIN_INCORRECT) {
            RequestBusyHide(m_dispatcher);
            continue;
        }
        // Secrets reach the caller's answer only on success; on any other error they die with
        // pass.
        if (rv == CKR_OK) {
            answer.pin = pass.pin;
            answer.puk = pass.puk;
            answer.label = pass.label;
            answer.caCertificateDirectory = pass.caCertificateDirectory;
            answer.pinRequested = pass.pinRequested;
            answer.biometric = pass.biometric;
        }
        return rv;
    }
}

InitTokenRequest CInitTokenThread::BuildRequest(bool firstAttempt) const
{
    InitTokenRequest request;
    request.minPinLength = static_cast<uint32_t>(m_token.minPinLength);
    request.maxPinLength = static_cast<uint32_t>(m_token.maxPinLength);
    // A wipe is offered only for a wipeable token that is already initialised.
    request.wipe = m_token.wipeable && m_token.tokenInitialised;
    request.pukCountLow = m_token.pukCountLow;
    request.pukFinalTry = m_token.pukFinalTry;
    request.biometricWithoutFingers = m_token.biometricModel && !m_token.hasFingerprints;
    request.firstAttempt = firstAttempt;
    request.tokenLabel = m_token.IsBlank() ? wxString() : m_token.labelText;
    request.tokenModel = m_token.modelText;
    request.notInitialised = !m_token.tokenInitialised;
    request.application = m_application;
    return request;
}

CK_RV CInitTokenThread::InitToken(const InitTokenAnswer& answer)
{
    // The module takes the first 32 bytes as the blank-padded label. The converted bytes
    // live in the text object, which must outlive them.
    const wxString padded = answer.label + wxString(' ', 32);
    const wxScopedCharBuffer label = padded.utf8_str();
    const CUtf8Secret puk(answer.puk);
    CK_RV rv = CKR_SESSION_EXISTS;
    // Only CKR_SESSION_EXISTS is retried; any other result ends the loop at once, and after the
    // last attempt CKR_SESSION_EXISTS itself is returned.
    for (int attempt = 0; attempt < kSessionWaitAttempts && rv == CKR_SESSION_EXISTS; ++attempt) {
        if (attempt > 0)
            wxMilliSleep(kSessionWaitMilliseconds);
        rv = Functions()->C_InitToken(m_slot, puk.Data(), puk.Length(),
                                      reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(label.data())));
    }
    return rv;
}

CK_RV CInitTokenThread::SetUserPin(const InitTokenAnswer& answer)
{
    SecurityOfficerSession session(Functions(), m_slot, answer.puk);
    if (session.Result() != CKR_OK)
        return session.Result();
    const bool hasUserPin = m_token.userPinInfoRead || (!m_token.biometricModel && !m_token.hasFingerprints);
    // The dialog of a biometric token collects no PIN, whatever its profile says: an empty
    // one would only be refused after the token was initialised.
    const bool pinCollected = !(answer.biometric && answer.pin.empty());
    // A skipped PIN returns CKR_OK, so the CA import still follows.
    if (!answer.pinRequested || !hasUserPin || !pinCollected)
        return CKR_OK;
    RequestBusyShow(m_dispatcher, BusyText(false, _("Setting the PIN")));
    const CUtf8Secret pin(answer.pin);
    return Functions()->C_InitPIN(session.Handle(), pin.Data(), pin.Length());
}

CK_RV CInitTokenThread::ImportCaCertificates(const InitTokenAnswer& answer)
{
    // No folder means no login at all.
    if (answer.caCertificateDirectory.empty())
        return CKR_OK;
    // A fresh login is needed because SetUserPin's session ended when it returned.
    SecurityOfficerSession session(Functions(), m_slot, answer.puk);
    if (session.Result() != CKR_OK)
        return session.Result();
    RequestBusyShow(m_dispatcher, BusyText(false, wxString::Format(_("Now importing CA certificates from %s"),
                                                                    answer.caCertificateDirectory)));
    return ImportCertificateDirectory(session.Handle(), answer.caCertificateDirectory);
}

bool CInitTokenThread::NeedsEnrolment(const InitTokenAnswer& answer) const
{
    // Enrolment follows when either the token's state or the dialog's answer marks it biometric.
    return m_token.biometricModel || m_token.hasFingerprints || answer.biometric;
}

void CInitTokenThread::Enrol(const InitTokenAnswer& answer)
{
    EnrolRequest request;
    request.application = m_application;
    request.tokenName = answer.label + wxString(' ', 32);
    request.puk = answer.puk;
    request.slot = m_slot;
    request.userPinNotInitialised = true;
    request.startedByInitialisation = true;
    // Refresh runs before the result is checked, so the repeated request carries the token's
    // current counters.
    for (;;) {
        DialogRequest dialog;
        dialog.input = &request;
        const int result = CThreadEvent::SendRequest(m_dispatcher, ID_DLG_ENROL, dialog);
        const CTokenState& token = Refresh();
        if (result != ID_ENROL_AGAIN)
            break;
        // The PUK just set was refused: asking again with it would only use up the PUK's
        // tries. The dialog comes back with its PUK field open and the token's counters.
        WipeText(request.puk);
        request.startedByInitialisation = false;
        request.pukCountLow = token.pukCountLow;
        request.pukFinalTry = token.pukFinalTry;
        request.userPinNotInitialised = !token.userPinInitialised;
        request.firstTime = false;
    }
    WipeText(request.puk);
}

void CInitTokenThread::ReportResult(CK_RV code)
{
    RequestBusyHide(m_dispatcher);
    Refresh();
    if (code == CKR_OK) {
        RequestMessage(m_dispatcher, wxICON_INFORMATION, _("Information"),
                       m_wipe ? _("The token has been wiped.") : _("The token has been initialised."));
        return;
    }
    // Unlisted codes get the longer card-configuration text when the token was last read as
    // modelFamily18or19, and "Device error" otherwise.
    const char* fallback = m_javaCard ? kJavaCardError : wxTRANSLATE("Device error");
    RequestMessage(m_dispatcher, wxICON_ERROR, _("Error"), LookupErrorText(kErrorTexts, code, fallback));
}
