#pragma once

#include <p11-kit/pkcs11.h>
#include <wx/string.h>

// A PIN or PUK in UTF-8, as the module takes it: made just before the call and wiped when
// it goes. The text it was made from is left to its owner.
class CSecretUtf8 {
public:
    explicit CSecretUtf8(const wxString& text);
    ~CSecretUtf8();
    CSecretUtf8(const CSecretUtf8&) = delete;
    CSecretUtf8& operator=(const CSecretUtf8&) = delete;

    CK_UTF8CHAR_PTR Data() const;
    CK_ULONG Length() const { return static_cast<CK_ULONG>(m_bytes.length()); }

private:
    wxScopedCharBuffer m_bytes;
};
