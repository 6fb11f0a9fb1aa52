#pragma once

#include <p11-kit/pkcs11.h>
#include <wx/string.h>
#include <wx/translation.h>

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
// The same for a question whose Yes destroys or replaces something: No is the default, so that
// Return pressed in haste keeps what is there.
bool AskDestructiveQuestion(wxWindow* parent, const wxString& text);

// Shows the text for a PKCS #11 result as an error. Callers do not pass CKR_FUNCTION_CANCELED for
// a login the user cancelled: a cancelled operation ends without a message.
void ShowTokenError(wxWindow* parent, CK_RV rv);
// Shows the text for a certificate-store error code; the key sizes fill the text of
// kKeySizeOutOfRange. The text says what went wrong in words: the store's numbers are those of
// another system and tell a user here nothing.
void ShowCryptoError(wxWindow* parent, uint32_t code, uint32_t minKeyBits, uint32_t maxKeyBits);

// The program's own code for a key whose size the token does not support.
constexpr uint32_t kKeySizeOutOfRange = 0x8FFFFF01;

// The words for a locked user PIN, with what to do about it; untranslated, for the tables below.
inline constexpr const char* kPinLockedText = wxTRANSLATE("PIN locked: unlock it with Unlock PIN in the Token menu");

// One row of a table from result code to message. The text is the untranslated message; it is
// looked up in the catalogue when shown.
struct ErrorTextRow {
    unsigned long code;
    const char* text;
};

// " (0x%02X)" with the code: the number of a failure that has no name, such as the cache client
// library's.
wxString ErrorCodeSuffix(unsigned long code);

// What follows the words of a token operation's failure: a result of the PKCS #11 standard gives
// its name, " (CKR_PIN_LOCKED)", for support. A code of the module's or of the program's own
// (from CKR_VENDOR_DEFINED on) adds nothing when the words explain it, and its number when they
// do not.
wxString ResultSuffix(unsigned long code, bool explained);

// The translated text of the first row for the code, or of the fallback when no row has it,
// followed by its ResultSuffix. Every worker keeps its own table and builds its messages with this.
wxString LookupErrorText(const ErrorTextRow* rows, size_t rowCount, unsigned long code, const char* fallback);
template <size_t N>
wxString LookupErrorText(const ErrorTextRow (&rows)[N], unsigned long code, const char* fallback)
{
    return LookupErrorText(rows, N, code, fallback);
}

// The full texts that ShowTokenError and ShowCryptoError show.
wxString TokenErrorText(CK_RV rv);
wxString CryptoErrorText(uint32_t code, uint32_t minKeyBits, uint32_t maxKeyBits);
