#include "shell/MessageHelpers.h"

#include <wx/intl.h>

#include "shell/MessageDialog.h"

namespace {

const ErrorTextRow kTokenErrors[] = {
    {CKR_FUNCTION_FAILED, wxTRANSLATE("Device error")},
    {CKR_ATTRIBUTE_READ_ONLY, wxTRANSLATE("Token is read-only")},
    {CKR_TOKEN_WRITE_PROTECTED, wxTRANSLATE("Token is read-only")},
    {CKR_DEVICE_MEMORY, wxTRANSLATE("Token out of memory")},
    {CKR_DEVICE_REMOVED, wxTRANSLATE("Token removed before the operation could complete")},
    {CKR_PIN_LOCKED, wxTRANSLATE("PIN locked")},
    {CKR_TOKEN_NOT_PRESENT, wxTRANSLATE("Token not present")},
};

// Windows and CryptoAPI numbers, as the certificate-store layer reports them.
const ErrorTextRow kCryptoErrors[] = {
    {6, wxTRANSLATE("Internal error")},           // ERROR_INVALID_HANDLE
    {87, wxTRANSLATE("Internal error")},          // ERROR_INVALID_PARAMETER
    {234, wxTRANSLATE("Internal error")},         // ERROR_MORE_DATA
    {0x80090001, wxTRANSLATE("Internal error")},  // NTE_BAD_UID
    {0x80090003, wxTRANSLATE("Internal error")},  // NTE_BAD_KEY
    {0x80090009, wxTRANSLATE("Internal error")},  // NTE_BAD_FLAGS
    {0x8009000A, wxTRANSLATE("Internal error")},  // NTE_BAD_TYPE
    {0x8009000D, wxTRANSLATE("Internal error")},  // NTE_NO_KEY
    {0x80090015, wxTRANSLATE("Internal error")},  // NTE_BAD_PUBLIC_KEY
    {0x8009000B, wxTRANSLATE("The private key belonging to the Digital ID is non-exportable")},  // NTE_BAD_KEY_STATE
    {0x80090016, wxTRANSLATE("The private key of the Digital ID is missing or cannot be read")},  // NTE_BAD_KEYSET
    {0x80090019, wxTRANSLATE("The private key of the Digital ID is kept in an unknown place")},   // NTE_KEYSET_NOT_DEF
};

int RunMessageBox(wxWindow* parent, const wxString& caption, const wxString& text, long style)
{
    CMessageDialog box(parent, caption, text, style);
    return box.ShowModal();
}

}  // namespace

void ShowWarning(wxWindow* parent, const wxString& text)
{
    RunMessageBox(parent, _("Warning"), text, wxICON_WARNING);
}

void ShowError(wxWindow* parent, const wxString& text)
{
    RunMessageBox(parent, _("Error"), text, wxICON_ERROR);
}

void ShowInformation(wxWindow* parent, const wxString& text)
{
    RunMessageBox(parent, _("Information"), text, wxICON_INFORMATION);
}

bool AskQuestion(wxWindow* parent, const wxString& text)
{
    return RunMessageBox(parent, _("Question"), text, wxICON_QUESTION) == wxID_OK;
}

void ShowTokenError(wxWindow* parent, CK_RV rv)
{
    ShowError(parent, TokenErrorText(rv));
}

void ShowCryptoError(wxWindow* parent, uint32_t code, uint32_t minKeyBits, uint32_t maxKeyBits)
{
    ShowError(parent, CryptoErrorText(code, minKeyBits, maxKeyBits));
}

wxString ErrorCodeSuffix(unsigned long code)
{
    return wxString::Format(" (0x%02lX)", code);
}

wxString LookupErrorText(const ErrorTextRow* rows, size_t rowCount, unsigned long code, const char* fallback)
{
    const char* text = fallback;
    for (size_t i = 0; i < rowCount; ++i) {
        if (rows[i].code == code) {
            text = rows[i].text;
            break;
        }
    }
    return wxGetTranslation(text) + ErrorCodeSuffix(code);
}

wxString TokenErrorText(CK_RV rv)
{
    return LookupErrorText(kTokenErrors, rv, wxTRANSLATE("Device error"));
}

wxString CryptoErrorText(uint32_t code, uint32_t minKeyBits, uint32_t maxKeyBits)
{
    if (code == kKeySizeOutOfRange)
        return wxString::Format(_("Key size either smaller than %d bits or larger than %d bits"),
                                static_cast<int>(minKeyBits), static_cast<int>(maxKeyBits)) +
               ErrorCodeSuffix(code);
    return LookupErrorText(kCryptoErrors, code, wxTRANSLATE("Unknown error"));
}
