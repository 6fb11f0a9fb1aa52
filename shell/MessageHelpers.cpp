/*
 * Shows the program's standard message boxes and builds the error texts for token and
 * certificate-store failures. Each Show and Ask helper goes through RunMessageBox, which runs a
 * CMessageDialog modally and returns its end code. Error texts come from tables of untranslated
 * words keyed by result code. The first matching row is translated when shown; token results also
 * get a suffix naming the code, while certificate-store texts get none.
 */
#include "shell/MessageHelpers.h"

#include <wx/intl.h>

#include <iterator>

#include "core/Pkcs11ResultName.h"
#include "shell/MessageDialog.h"

namespace {

// The two read-only codes share their words; the suffix still tells them apart, as "
// (CKR_ATTRIBUTE_READ_ONLY)" or " (CKR_TOKEN_WRITE_PROTECTED)".
const ErrorTextRow kTokenErrors[] = {
    {CKR_FUNCTION_FAILED, wxTRANSLATE("Device error")},
    {CKR_ATTRIBUTE_READ_ONLY, wxTRANSLATE("Token is read-only")},
    {CKR_TOKEN_WRITE_PROTECTED, wxTRANSLATE("Token is read-only")},
    {CKR_DEVICE_MEMORY, wxTRANSLATE("Token out of memory")},
    {CKR_DEVICE_REMOVED, wxTRANSLATE("Token removed before the operation could complete")},
    {CKR_PIN_LOCKED, kPinLockedText},
    {CKR_TOKEN_NOT_PRESENT, wxTRANSLATE("Token not present")},
};

// The certificate store's codes (platform/CertError.h), numbered as on the system the store
// stands in for; the user reads only the words.
const ErrorTextRow kCryptoErrors[] = {
    {2, wxTRANSLATE("A file of the certificate store is missing")},
    {5, wxTRANSLATE("The certificate store may not be read or written")},
    {6, wxTRANSLATE("Internal error: the certificate store was not open")},
    {87, wxTRANSLATE("Internal error: the certificate store was asked for something it does not know")},
    {234, wxTRANSLATE("Internal error: a value of the certificate store did not fit")},
    {0x80090001, wxTRANSLATE("Internal error: the key container has a name the store does not take")},
    {0x80090003, wxTRANSLATE("The private key of the Digital ID is damaged")},
    {0x80090009, wxTRANSLATE("Internal error: the key store was asked in a way it does not take")},
    {0x8009000A, wxTRANSLATE("The private key of the Digital ID is of a kind that cannot be used")},
    {0x8009000D, wxTRANSLATE("The Digital ID has no private key")},
    {0x80090015, wxTRANSLATE("The private key kept for the Digital ID does not belong to its certificate")},
    {0x8009000B, wxTRANSLATE("The private key belonging to the Digital ID is non-exportable")},
    {0x80090016, wxTRANSLATE("The private key of the Digital ID is missing or cannot be read")},
    {0x80090019, wxTRANSLATE("The private key of the Digital ID is kept in an unknown place")},
    {0x80092004, wxTRANSLATE("The certificate is no longer in the certificate store")},
    {0x8009200B, wxTRANSLATE("The Digital ID's certificate names no private key on this computer")},
    {0x8009200F, wxTRANSLATE("The certificate store's files could not be written")},
    {0x8009310B, wxTRANSLATE("The certificate store holds something that is not a certificate")},
};

int RunMessageBox(wxWindow* parent, const wxString& caption, const wxString& text, long style)
{
    // The box lives on the stack, so it is destroyed as soon as ShowModal returns.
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

bool AskDestructiveQuestion(wxWindow* parent, const wxString& text)
{
    return RunMessageBox(parent, _("Question"), text, wxICON_QUESTION | wxNO_DEFAULT) == wxID_OK;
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
    // At least two hex digits are printed: 5 gives " (0x05)", and 0x80000001 gives "
    // (0x80000001)".
    return wxString::Format(" (0x%02lX)", code);
}

wxString ResultSuffix(unsigned long code, bool explained)
{
    // Standard results are named whether or not the words explain them: CKR_FUNCTION_FAILED, which
    // has a row, reads "Device error (CKR_FUNCTION_FAILED)".
    if (code < CKR_VENDOR_DEFINED)
        return " (" + Pkcs11ResultName(code) + ")";
    // A vendor code with a row adds nothing; one without a row gets its hex number after the
    // fallback text.
    return explained ? wxString() : ErrorCodeSuffix(code);
}

namespace {

const char* RowText(const ErrorTextRow* rows, size_t rowCount, unsigned long code)
{
    // The search is linear and the first row with the code wins, so a later duplicate in a table
    // is never reached.
    for (size_t i = 0; i < rowCount; ++i) {
        if (rows[i].code == code)
            return rows[i].text;
    }
    return nullptr;
}

}  // namespace

wxString LookupErrorText(const ErrorTextRow* rows, size_t rowCount, unsigned long code, const char* fallback)
{
    const char* text = RowText(rows, rowCount, code);
    // wxTRANSLATE only marks the table words for the catalogue; wxGetTranslation looks them up
    // here, when the text is built, and a matched row counts as explained.
    return wxGetTranslation(text ? text : fallback) + ResultSuffix(code, text != nullptr);
}

wxString TokenErrorText(CK_RV rv)
{
    // A code not in the table, such as CKR_GENERAL_ERROR, reads "Device error
    // (CKR_GENERAL_ERROR)".
    return LookupErrorText(kTokenErrors, rv, wxTRANSLATE("Device error"));
}

wxString CryptoErrorText(uint32_t code, uint32_t minKeyBits, uint32_t maxKeyBits)
{
    // The program's own code is checked before the table because only its text carries values, the
    // key-size limits, which are passed as int for %d.
    if (code == kKeySizeOutOfRange)
        return wxString::Format(_("Key size either smaller than %d bits or larger than %d bits"),
                                static_cast<int>(minKeyBits), static_cast<int>(maxKeyBits));
    const char* text = RowText(kCryptoErrors, std::size(kCryptoErrors), code);
    // No suffix follows here, and a code with no row gets the general store-failure text.
    return wxGetTranslation(text ? text : wxTRANSLATE("The certificate store failed for an unknown reason"));
}
