/*
 * Turns attributes into PKCS #11 template entries that borrow each attribute's value bytes instead
 * of copying them, so a template holds only while its attributes stay alive and unchanged.
 */
#include "core/TokenAttribute.h"

CTokenAttribute::CTokenAttribute(CK_ATTRIBUTE_TYPE type, CK_BBOOL flag)
    : m_type(type), m_value(CByteBuffer::FromByte(flag != 0 ? CK_TRUE : CK_FALSE))
{
}

CTokenAttribute::CTokenAttribute(CK_ATTRIBUTE_TYPE type, CK_ULONG number)
    : m_type(type), m_value(&number, sizeof number)
{
}

CK_ATTRIBUTE& CTokenAttribute::ToCkAttribute(CK_ATTRIBUTE& out) const
{
    out.type = m_type;
    if (m_value.IsEmpty()) {
        out.pValue = nullptr;
        out.ulValueLen = 0;
    } else {
        out.pValue = const_cast<unsigned char*>(m_value.Data());
        out.ulValueLen = m_value.GetSize();
    }
    return out;
}

std::vector<CK_ATTRIBUTE> ToCkTemplate(const std::vector<CTokenAttribute>& attributes)
{
    // Sized first so that each entry is filled in place; entry i points into attributes[i].
    std::vector<CK_ATTRIBUTE> entries(attributes.size());
    for (size_t i = 0; i < attributes.size(); ++i)
        attributes[i].ToCkAttribute(entries[i]);
    return entries;
}
