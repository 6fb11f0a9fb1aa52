#pragma once

#include <p11-kit/pkcs11.h>
#include <wx/string.h>

#include "core/ByteBuffer.h"

// A secret (PIN, PUK, password) in the form the token receives it: UTF-8, its length counted in
// bytes, followed by a terminator the length leaves out. The bytes are wiped when the holder goes.
class CUtf8Secret {
public:
    explicit CUtf8Secret(const wxString& secret);
    ~CUtf8Secret();
    CUtf8Secret(const CUtf8Secret&) = delete;
    CUtf8Secret& operator=(const CUtf8Secret&) = delete;

    const CByteBuffer& Bytes() const { return m_bytes; }
    CK_UTF8CHAR_PTR Data() const { return const_cast<CK_UTF8CHAR_PTR>(m_bytes.Data()); }
    CK_ULONG Length() const { return m_bytes.GetSize(); }
    // The same bytes as a C string, for an interface that takes one.
    const char* Text() const { return reinterpret_cast<const char*>(m_bytes.Data()); }

private:
    CByteBuffer m_bytes;
};

// Overwrites the bytes of a buffer that holds them alone: one sharing its block would wipe a copy.
void WipeBytes(CByteBuffer& bytes);
