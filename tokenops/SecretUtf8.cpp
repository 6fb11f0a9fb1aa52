/*
 * Keeps a UTF-8 copy of a secret for a module call and overwrites it with OPENSSL_cleanse on
 * destruction.
 */
#include "tokenops/SecretUtf8.h"

#include <openssl/crypto.h>

CSecretUtf8::CSecretUtf8(const wxString& text) : m_bytes(text.utf8_str()) {}

CSecretUtf8::~CSecretUtf8()
{
    OPENSSL_cleanse(const_cast<char*>(m_bytes.data()), m_bytes.length());
}

CK_UTF8CHAR_PTR CSecretUtf8::Data() const
{
    return reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(m_bytes.data()));
}
