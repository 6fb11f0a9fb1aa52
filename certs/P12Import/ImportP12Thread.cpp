#include "certs/P12Import/ImportP12Thread.h"

#include <cstdio>
#include <memory>
#include <string>

#include <openssl/crypto.h>
#include <wx/intl.h>

#include "certs/ImportFile.h"
#include "certs/ImportWorkerSteps.h"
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

namespace {

const ErrorTextRow kImportTexts[] = {
    {CKR_DEVICE_MEMORY, wxTRANSLATE("Token out of memory")},
    {CKR_DEVICE_REMOVED, wxTRANSLATE("Token removed before the operation could complete")},
    {CKR_PIN_LOCKED, wxTRANSLATE("PIN locked")},
    {CKR_TOKEN_NOT_PRESENT, wxTRANSLATE("Token not present")},
    {P12_E_NOT_IMPLEMENTED, wxTRANSLATE("Internal error, function in P12 import library not implemented")},
    {P12_E_INVALID_ARGUMENT, wxTRANSLATE("Internal error, supplied an invalid argument to a P12 library function")},
    {P12_E_OUT_OF_MEMORY, wxTRANSLATE("Internal error, ran out of memory during import of Digital ID")},
    {P12_E_CERTIFICATE_SECOND_PASSWORD,
     wxTRANSLATE("Unsupported feature, Digital ID Certificate protected with second password")},
    {P12_E_KEY_SECOND_PASSWORD, wxTRANSLATE("Unsupported feature, Digital ID Key protected with second password")},
    {P12_E_DIGITAL_ID_NOT_FOUND, wxTRANSLATE("Internal error, specified digital id was not found")},
    {P12_E_SIGNER_NOT_FOUND, wxTRANSLATE("Internal error, specified signer certificate was not found")},
    {P12_E_BUFFER_TOO_SMALL, wxTRANSLATE("Internal error, buffer too small to receive result")},
    {P12_E_KEY_NOT_RSA, wxTRANSLATE("The key in the Digital ID is not a RSA key")},
    {P12_E_KEY_WITHOUT_CERTIFICATE,
     wxTRANSLATE("The private key in the Digital ID file matches none of its certificates")},
    {P12_E_FILE_NOT_FOUND, wxTRANSLATE("Unable to find the Digital ID")},
    {P12_E_FILE_OPEN, wxTRANSLATE("Unable to open the Digital ID")},
    {P12_E_FILE_FORMAT, wxTRANSLATE("The format of the Digital ID file is invalid")},
    {P12_E_PASSWORD_ALREADY_SET, wxTRANSLATE("Internal error, trying to login to a Digital ID twice")},
    {P12_E_NO_MAC, wxTRANSLATE("The Digital ID file does not contain an authentication code")},
    {P12_E_WRONG_PASSWORD, wxTRANSLATE("The Digital ID file needs a different password")},
    {P12_E_PASSWORD_REQUIRED, wxTRANSLATE("Trying to access contents of the Digital ID that requires a password")},
    {P12_E_CORRUPT, wxTRANSLATE("Digital ID file is corrupt")},
};

bool IsKeySizeError(CK_RV rv)
{
    return rv == CKR_ATTRIBUTE_VALUE_INVALID || rv == P12_E_KEY_TOO_SMALL || rv == P12_E_KEY_TOO_LARGE;
}

struct P12Closer {
    void operator()(P12ImportHandle* handle) const { P12Close(handle); }
};
using P12Handle = std::unique_ptr<P12ImportHandle, P12Closer>;

}  // namespace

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
    const std::optional<CK_RV> rv = Import();
    WipeText(m_password);
    if (rv)
        Report(*rv);
    CThreadEvent::Post(m_owner, ID_EVT_WORKER_DONE);
    return nullptr;
}

std::optional<CK_RV> CImportP12Thread::Import()
{
    P12ImportHandle* opened = nullptr;
    if (const CK_RV rv = OpenFile(opened))
        return rv;
    // From here the file is closed on every way out.
    const P12Handle handle(opened);
    if (const CK_RV rv = GiveFilePassword(handle.get()))
        return rv;
    uint32_t count = 0;
    if (const CK_RV rv = P12GetCaCertificateCount(handle.get(), &count))
        return rv;
    if (const CK_RV rv = P12GetDigitalIdCount(handle.get(), &count))
        return rv;
    if (const CK_RV rv = P12GetLooseKeyCount(handle.get(), &m_looseKeys))
        return rv;
    // A key that went nowhere must not end in the message of a file with nothing to import.
    if (count == 0 && m_looseKeys > 0)
        return P12_E_KEY_WITHOUT_CERTIFICATE;

    return WriteInLoggedInSession(
        *m_application, m_slot,
        wxString(_("Your Digital ID is being imported!\n")) + _("This operation may take up to 25 seconds to complete."),
        [this, &handle](CK_SESSION_HANDLE session) { return WriteToToken(handle.get(), session); });
}

CK_RV CImportP12Thread::OpenFile(P12ImportHandle*& handle)
{
    std::string content;
    switch (const platform::WholeFileResult read = ReadImportFile(m_path, content)) {
    case platform::WholeFileResult::Read:
        break;
    case platform::WholeFileResult::Missing:
        return P12_E_FILE_NOT_FOUND;
    case platform::WholeFileResult::Unreadable:
        return P12_E_FILE_OPEN;
    default:
        m_refusal = RefusedImportFileText(read);
        return P12_E_FILE_OPEN;
    }
    if (content.empty())
        return P12_E_FILE_FORMAT;
    // The module reads a stream; this one reads the bytes already checked and read.
    const CK_RV rv = P12Open(fmemopen(content.data(), content.size(), "rb"), &handle);
    OPENSSL_cleanse(content.data(), content.size());
    return rv;
}

CK_RV CImportP12Thread::GiveFilePassword(P12ImportHandle* handle)
{
    if (m_password.empty())
        return P12SetPassword(handle, nullptr);
    const CUtf8Secret utf8(m_password);
    WipeText(m_password);
    return P12SetPassword(handle, utf8.Text());
}

CK_RV CImportP12Thread::WriteToToken(P12ImportHandle* handle, CK_SESSION_HANDLE session)
{
    uint32_t count = 0;
    if (const CK_RV rv = P12GetDigitalIdCount(handle, &count))
        return rv;
    CK_FUNCTION_LIST_PTR functions = GetCryptokiLibrary()->GetFunctionList();
    const std::optional<CTokenState> state = m_application->GetTokenMonitor()->RefreshSlot(m_slot);
    if (!state)
        return CKR_TOKEN_NOT_PRESENT;
    const auto minimumBits = static_cast<uint32_t>(state->rsaMinKeySize);
    const auto maximumBits = static_cast<uint32_t>(state->rsaMaxKeySize);
    const wxScopedCharBuffer label = m_label.utf8_str();
    const CByteBuffer labelBytes(label.data(), label.length());
    for (uint32_t index = 0; index < count; ++index) {
        const auto id = static_cast<int32_t>(index);
        const CK_RV rv =
            m_useCustomLabel
                ? P12ImportDigitalId(handle, id, P12_IMPORT_CERTIFICATE | P12_IMPORT_PRIVATE_KEY, functions, session,
                                     labelBytes, minimumBits, maximumBits)
                : P12ImportDigitalIdDefaultLabel(handle, id, P12_IMPORT_CERTIFICATE | P12_IMPORT_PRIVATE_KEY,
                                                 functions, session, minimumBits, maximumBits);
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
    wxString text;
    if (!m_refusal.empty()) {
        text = m_refusal;
    } else if (IsKeySizeError(rv)) {
        const CTokenState token = state ? *state : CTokenState();
        text = wxString::Format(_("Key size either smaller than %d bits or larger than %d bits"),
                                static_cast<int>(token.rsaMinKeySize), static_cast<int>(token.rsaMaxKeySize)) +
               ErrorCodeSuffix(rv);
    } else {
        text = LookupErrorText(kImportTexts, rv, wxTRANSLATE("Device error"));
    }
    RequestMessage(dispatcher, wxICON_ERROR, _("Error"), text);
}
