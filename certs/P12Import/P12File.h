#pragma once

#include <p11-kit/pkcs11.h>
#include <wx/string.h>

class CUtf8Secret;
struct P12ImportHandle;

// A PKCS #12 file opened for import, its password given: what the "Import Digital ID" dialog
// checks before it lets the user go on, and what the import worker then writes from. The file is
// read whole through ReadImportFile; the module is closed with the object.
class CP12File {
public:
    CP12File() = default;
    ~CP12File();
    CP12File(const CP12File&) = delete;
    CP12File& operator=(const CP12File&) = delete;

    // 0 when the file was read and its authentication code verified with the password (an empty
    // password tries none and the empty text); else the module's code. A file refused unread
    // leaves its reason in Refusal.
    CK_RV Open(const wxString& path, const CUtf8Secret& password);
    P12ImportHandle* Handle() const { return m_handle; }
    const wxString& Refusal() const { return m_refusal; }

    // Whether the failure of Open lies with the password typed rather than with the file.
    static bool IsPasswordFailure(CK_RV rv);
    // The words for a failure of the import: the refusal when the file was refused unread, the
    // key-size text with the token's range for a key it cannot take, else the text of the code.
    static wxString FailureText(CK_RV rv, const wxString& refusal, CK_ULONG minimumBits, CK_ULONG maximumBits);

private:
    P12ImportHandle* m_handle = nullptr;
    wxString m_refusal;
};
