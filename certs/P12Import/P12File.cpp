/*
 * Opens a PKCS #12 file for import from the bytes ReadImportFile returns, verifies the password
 * against its authentication code, and holds the module handle until destruction. The static
 * helpers let the dialog tell a password failure from other failures and let the worker word any
 * failure. A refusal text set by Open takes precedence over every code in FailureText.
 */
#include "certs/P12Import/P12File.h"

#include <cstdio>
#include <string>

#include <openssl/crypto.h>
#include <wx/intl.h>

#include "certs/ImportFile.h"
#include "certs/P12Import/P12Import.h"
#include "core/Utf8Secret.h"
#include "shell/MessageHelpers.h"

namespace {

// Texts keyed by result code for LookupErrorText; a code not listed here falls back to "Device
// error".
const ErrorTextRow kImportTexts[] = {
    {CKR_DEVICE_MEMORY, wxTRANSLATE("Token out of memory")},
    {CKR_DEVICE_REMOVED, wxTRANSLATE("Token removed before the operation could complete")},
    {CKR_PIN_LOCKED, kPinLockedText},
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
    // A token that refuses the key's attribute values is worded with the key-size text, like the
    // module's own size codes.
    return rv == CKR_ATTRIBUTE_VALUE_INVALID || rv == P12_E_KEY_TOO_SMALL || rv == P12_E_KEY_TOO_LARGE;
}

}  // namespace

CP12File::~CP12File()
{
    // Null when Open failed before P12Open produced a handle.
    if (m_handle)
        P12Close(m_handle);
}

CK_RV CP12File::Open(const wxString& path, const CUtf8Secret& password)
{
    std::string content;
    switch (const platform::WholeFileResult read = ReadImportFile(path, content)) {
    case platform::WholeFileResult::Read:
        break;
    case platform::WholeFileResult::Missing:
        return P12_E_FILE_NOT_FOUND;
    case platform::WholeFileResult::Unreadable:
        return P12_E_FILE_OPEN;
    // Any other read result is a refusal: its reason is kept for the user, and the code only marks
    // the failure.
    default:
        m_refusal = RefusedImportFileText(read);
        return P12_E_FILE_OPEN;
    }
    // An empty file is a format failure and never reaches the parser.
    if (content.empty())
        return P12_E_FILE_FORMAT;
    // The module reads a stream; this one reads the bytes already checked and read.
    const CK_RV opened = P12Open(fmemopen(content.data(), content.size(), "rb"), &m_handle);
    // The parsed structure no longer needs the raw bytes, so they are cleared at once, whether or
    // not parsing worked.
    OPENSSL_cleanse(content.data(), content.size());
    if (opened != CKR_OK)
        return opened;
    // An empty password goes in as null, so P12SetPassword tries no password first and the empty
    // text second.
    return P12SetPassword(m_handle, password.Length() == 0 ? nullptr : password.Text());
}

bool CP12File::IsPasswordFailure(CK_RV rv)
{
    return rv == P12_E_WRONG_PASSWORD || rv == P12_E_PASSWORD_REQUIRED;
}

wxString CP12File::FailureText(CK_RV rv, const wxString& refusal, CK_ULONG minimumBits, CK_ULONG maximumBits)
{
    if (!refusal.empty())
        return refusal;
    // Example: P12_E_KEY_TOO_LARGE with a range of 1024 and 2048 gives "Key size either smaller
    // than 1024 bits or larger than 2048 bits", followed by ResultSuffix's text for the code.
    if (IsKeySizeError(rv))
        return wxString::Format(_("Key size either smaller than %d bits or larger than %d bits"),
                                static_cast<int>(minimumBits), static_cast<int>(maximumBits)) +
               ResultSuffix(rv, true);
    return LookupErrorText(kImportTexts, rv, wxTRANSLATE("Device error"));
}
