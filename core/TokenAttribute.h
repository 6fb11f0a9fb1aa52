#pragma once

#include <vector>

#include <p11-kit/pkcs11.h>

#include "core/ByteBuffer.h"

// One PKCS #11 attribute of an object template: its type and its value bytes. Numbers
// are stored as a native CK_ULONG and flags as one CK_BBOOL byte, the forms the module
// reads.
class CTokenAttribute {
public:
    // The type is set by the caller before use.
    CTokenAttribute() = default;
    CTokenAttribute(CK_ATTRIBUTE_TYPE type, const CByteBuffer& bytes) : m_type(type), m_value(bytes) {}
    // Any non-zero flag is stored as CK_TRUE.
    CTokenAttribute(CK_ATTRIBUTE_TYPE type, CK_BBOOL flag);
    CTokenAttribute(CK_ATTRIBUTE_TYPE type, bool flag) : CTokenAttribute(type, static_cast<CK_BBOOL>(flag)) {}
    CTokenAttribute(CK_ATTRIBUTE_TYPE type, CK_ULONG number);
    // A plain int (such as CK_TRUE) could mean a flag or a number: the caller must say which.
    template <typename T>
    CTokenAttribute(CK_ATTRIBUTE_TYPE, T) = delete;

    CK_ATTRIBUTE_TYPE GetType() const { return m_type; }
    void SetType(CK_ATTRIBUTE_TYPE type) { m_type = type; }
    const CByteBuffer& GetValue() const { return m_value; }
    void SetValue(const CByteBuffer& bytes) { m_value = bytes; }

    // The entry points into this attribute's value: it stays valid only while this
    // attribute lives unchanged. An empty value gives a null pointer and length 0.
    CK_ATTRIBUTE& ToCkAttribute(CK_ATTRIBUTE& out) const;

private:
    CK_ATTRIBUTE_TYPE m_type = 0;
    CByteBuffer m_value;
};

// The entries of an object template, pointing into the attributes, which must outlive them
// unchanged.
std::vector<CK_ATTRIBUTE> ToCkTemplate(const std::vector<CTokenAttribute>& attributes);
