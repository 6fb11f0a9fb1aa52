#pragma once

#include <p11-kit/pkcs11.h>
#include <wx/string.h>

#include <cstddef>
#include <cstdint>

class wxWindow;

// The message boxes every feature shows. Texts come translated from the caller; the helpers
// translate their captions. Each helper builds the box, runs it modally and destroys it.
void ShowWarning(wxWindow* parent, const wxString& text);
void ShowError(wxWindow* parent, const wxString& text);
void ShowInformation(wxWindow* parent, const wxString& text);
// True only when the user chose Yes; No and the close box are a no.
bool AskQuestion(wxWindow* parent, const wxString& text);

// Shows the text for a PKCS #11 result as an error. Callers do not pass CKR_FUNCTION_CANCELED for
// a login the user cancelled: a cancelled operation ends without a message.
void ShowTokenError(wxWindow* parent, CK_RV rv);
// Shows the text for a system or certificate-store error code; the key sizes fill the text of
// kKeySizeOutOfRange.
void ShowCryptoError(wxWindow* parent, uint32_t code, uint32_t minKeyBits, uint32_t maxKeyBits);

// The program's own code for a key whose size the token does not support.
constexpr uint32_t kKeySizeOutOfRange = 0x8FFFFF01;

// One row of a table from result code to message. The text is the untranslated message; it is
// looked up in the catalogue when shown.
struct ErrorTextRow {
    unsigned long code;
    const char* text;
};

// " (0x%02X)" with the code: every error text ends with the number of its failure.
wxString ErrorCodeSuffix(unsigned long code);

// The translated text of the first row for the code, or of the fallback when no row has it,
// followed by the code. Every worker keeps its own table and builds its messages with this.
wxString LookupErrorText(const ErrorTextRow* rows, size_t rowCount, unsigned long code, const char* fallback);
template <size_t N>
wxString LookupErrorText(const ErrorTextRow (&rows)[N], unsigned long code, const char* fallback)
{
    return LookupErrorText(rows, N, code, fallback);
}

// The full texts that ShowTokenError and ShowCryptoError show.
wxString TokenErrorText(CK_RV rv);
wxString CryptoErrorText(uint32_t code, uint32_t minKeyBits, uint32_t maxKeyBits);
