#include "core/Utf8Secret.h"

#include <openssl/crypto.h>

CUtf8Secret::CUtf8Secret(const wxString& secret)
{
    const wxScopedCharBuffer utf8 = secret.utf8_str();
    m_bytes = CByteBuffer(utf8.data(), utf8.length());
    OPENSSL_cleanse(const_cast<char*>(utf8.data()), utf8.length());
    // Made now, while the holder alone has the bytes: a buffer that grows wipes the block it leaves.
    m_bytes.AsText();
}

CUtf8Secret::~CUtf8Secret()
{
    WipeBytes(m_bytes);
}

void WipeBytes(CByteBuffer& bytes)
{
    // Making a buffer held alone writable copies nothing.
    const size_t size = bytes.GetSize();
    if (unsigned char* writable = bytes.Resize(size))
        OPENSSL_cleanse(writable, size);
}
