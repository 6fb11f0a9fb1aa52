/*
 * Runs one PKCS #12 import on a detached thread. Import opens the file with the dialog's password
 * and counts what it holds; once logged in, WriteToToken writes each digital ID and, if asked, the
 * CA certificates; Report turns the outcome into one message. m_refusal and m_looseKeys carry what
 * Import learned on to Report. Entry posts ID_EVT_WORKER_DONE to the owner last, after any message
 * was requested.
 */
#include "certs/P12Import/ImportP12Thread.h"

#include <wx/intl.h>

#include "certs/ImportWorkerSteps.h"
#include "certs/P12Import/P12File.h"
#include "certs/P12Import/P12Import.h"
#include "core/CryptokiLibrary.h"
#include "core/ThreadEvent.h"
#include "core/TokenMonitor.h"
#include "core/Utf8Secret.h"
#include "shell/DialogDispatcher.h"
#include "shell/DialogRequests.h"
#include "shell/MessageHelpers.h"
#include "shell/SecretText.h"
#include "shell/Trevalo.h"

// Detached: wxWidgets deletes the object once Entry returns, so no one may use the pointer after
// the thread has run.
CImportP12Thread::CImportP12Thread(wxEvtHandler* owner, CTrevalo* application, CK_SLOT_ID slot,
                                   bool importCaCertificates, bool useCustomLabel, const wxString& label,
                                   const wxString& password, const wxString& path)
    : wxThread(wxTHREAD_DETACHED),
      m_owner(owner),
      m_application(application),
      m_slot(slot),
      m_importCaCertificates(importCaCertificates),
      m_useCustomLabel(useCustomLabel),
      m_label(label),
      m_password(password),
      m_path(path)
{
}

CImportP12Thread::~CImportP12Thread()
{
    // Also for a worker that never ran.
    WipeText(m_password);
}

wxThread::ExitCode CImportP12Thread::Entry()
{
    // With no value nothing is reported, but the owner is still told the worker is done.
    const std::optional<CK_RV> rv = Import();
    WipeText(m_password);
    if (rv)
        Report(*rv);
    CThreadEvent::Post(m_owner, ID_EVT_WORKER_DONE);
    return nullptr;
}

std::optional<CK_RV> CImportP12Thread::Import()
{
    CP12File file;
    CK_RV opened = CKR_OK;
    {
        // The UTF-8 copy lives only inside this block, and m_password is wiped before the file is
        // even opened, so it no longer holds the password on any path below.
        const CUtf8Secret password(m_password);
        WipeText(m_password);
        opened = file.Open(m_path, password);
    }
    // Taken whether or not Open succeeded, so that Report can show the refusal in place of the
    // code.
    m_refusal = file.Refusal();
    if (opened != CKR_OK)
        return opened;
    P12ImportHandle* handle = file.Handle();
    uint32_t count = 0;
    // These reads run before any login, so a file that cannot be read fails without asking the
    // user to log in. The CA count is overwritten by the digital-ID count and serves only as that
    // check.
    if (const CK_RV rv = P12GetCaCertificateCount(handle, &count))
        return rv;
    if (const CK_RV rv = P12GetDigitalIdCount(handle, &count))
        return rv;
    if (const CK_RV rv = P12GetLooseKeyCount(handle, &m_looseKeys))
        return rv;
    // A key that went nowhere must not end in the message of a file with nothing to import.
    if (count == 0 && m_looseKeys > 0)
        return P12_E_KEY_WITHOUT_CERTIFICATE;

    // handle stays owned by file, which lives until this call returns, so the callback never
    // outlives it.
    return WriteInLoggedInSession(
        *m_application, m_slot,
        wxString(_("Your Digital ID is being imported!\n")) + _("This operation may take up to 25 seconds to complete."),
        [this, handle](CK_SESSION_HANDLE session) { return WriteToToken(handle, session); });
}

CK_RV CImportP12Thread::WriteToToken(P12ImportHandle* handle, CK_SESSION_HANDLE session)
{
    uint32_t count = 0;
    if (const CK_RV rv = P12GetDigitalIdCount(handle, &count))
        return rv;
    CK_FUNCTION_LIST_PTR functions = GetCryptokiLibrary()->GetFunctionList();
    // The slot is read afresh for the token's RSA key-size range, which the import checks before
    // each key is written.
    const std::optional<CTokenState> state = m_application->GetTokenMonitor()->RefreshSlot(m_slot);
    if (!state)
        return CKR_TOKEN_NOT_PRESENT;
    const auto minimumBits = static_cast<uint32_t>(state->rsaMinKeySize);
    const auto maximumBits = static_cast<uint32_t>(state->rsaMaxKeySize);
    const wxScopedCharBuffer label = m_label.utf8_str();
    // The label goes in as its UTF-8 bytes without a terminating zero, the same bytes for every
    // digital ID.
    const CByteBuffer labelBytes(label.data(), label.length());
    for (uint32_t index = 0; index < count; ++index) {
        const auto id = static_cast<int32_t>(index);
        const CK_RV rv =
            m_useCustomLabel
                ? P12ImportDigitalId(handle, id, P12_IMPORT_CERTIFICATE | P12_IMPORT_PRIVATE_KEY, functions, session,
                                     labelBytes, minimumBits, maximumBits)
                : P12ImportDigitalIdDefaultLabel(handle, id, P12_IMPORT_CERTIFICATE | P12_IMPORT_PRIVATE_KEY,
                                                 functions, session, minimumBits, maximumBits);
        // The first failure ends the import; digital IDs already written stay on the token.
        if (rv != CKR_OK)
            return rv;
    }
    if (!m_importCaCertificates)
        return CKR_OK;
    if (const CK_RV rv = P12GetCaCertificateCount(handle, &count))
        return rv;
    for (uint32_t index = 0; index < count; ++index) {
        if (const CK_RV rv = P12ImportCaCertificate(handle, static_cast<int32_t>(index), functions, session))
            return rv;
    }
    return CKR_OK;
}

void CImportP12Thread::Report(CK_RV rv)
{
    const std::optional<CTokenState> state = EndImportWork(*m_application, m_slot);
    wxEvtHandler* dispatcher = m_application->GetDialogDispatcher();
    if (rv == CKR_OK) {
        wxString text = _("The Digital ID has been imported successfully!");
        // The user must not take the file for wholly imported.
        if (m_looseKeys > 0)
            text += "\n" + wxString::Format(wxPLURAL("%u private key in the file matches none of its certificates "
                                                     "and was not imported.",
                                                     "%u private keys in the file match none of its certificates "
                                                     "and were not imported.",
                                                     m_looseKeys),
                                            m_looseKeys);
        RequestMessage(dispatcher, wxICON_INFORMATION, _("Information"), text);
        return;
    }
    // With no token state, the key-size range comes from a default-made CTokenState.
    const CTokenState token = state ? *state : CTokenState();
    // Example: a refused file reports its refusal whatever rv is; a key-size failure on a token
    // taking 1024..2048 bits names that range.
    const wxString text = CP12File::FailureText(rv, m_refusal, token.rsaMinKeySize, token.rsaMaxKeySize);
    RequestMessage(dispatcher, wxICON_ERROR, _("Error"), text);
}
