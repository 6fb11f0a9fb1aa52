#include "tokenops/Utf8Secret.h"

#include <openssl/crypto.h>

CUtf8Secret::CUtf8Secret(const wxString& secret)
{
    const wxScopedCharBuffer utf8 = secret.utf8_str();
    m_bytes = CByteBuffer(utf8.data(), utf8.length());
    OPENSSL_cleanse(const_cast<char*>(utf8.data()), utf8.length());
}

CUtf8Secret::~CUtf8Secret()
{
    // The buffer is this holder's alone, so making it writable copies nothing.
    const size_t size = m_bytes.GetSize();
    if (unsigned char* bytes = m_bytes.Resize(size))
        OPENSSL_cleanse(bytes, size);
}
