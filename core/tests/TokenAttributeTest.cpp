/*
 * Tests CTokenAttribute in three ways: the bytes GetValue returns for flag, bool, number and byte
 * values; how ToCkAttribute fills a CK_ATTRIBUTE; and what an empty value gives. The filled entry
 * points straight into the attribute's own value buffer, so it is valid only while the attribute
 * lives.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/TokenAttribute.h"

TEST(TokenAttribute, ValuesAndTheirTemplateEntries)
{
    // The number is held in a named constant so that the expected buffer copies its native-width
    // bytes.
    const CK_ULONG number = CKO_CERTIFICATE;
    const struct {
        const char* name;
        CTokenAttribute attribute;
        CByteBuffer expected;
    } cases[] = {
        {"flag 2", CTokenAttribute(CKA_TOKEN, static_cast<CK_BBOOL>(2)), CByteBuffer::FromByte(1)},
        {"flag 0", CTokenAttribute(CKA_PRIVATE, static_cast<CK_BBOOL>(0)), CByteBuffer::FromByte(0)},
        {"bool", CTokenAttribute(CKA_MODIFIABLE, true), CByteBuffer::FromByte(1)},
        {"number", CTokenAttribute(CKA_CLASS, CKO_CERTIFICATE), CByteBuffer(&number, sizeof number)},
        {"bytes", CTokenAttribute(CKA_LABEL, CByteBuffer("label")), CByteBuffer("label")},
    };
    // The "flag 2" case shows that any nonzero CK_BBOOL is stored as the single byte 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.attribute.GetValue(), c.expected);
        CK_ATTRIBUTE entry{};
        c.attribute.ToCkAttribute(entry);
        EXPECT_EQ(entry.type, c.attribute.GetType());
        EXPECT_EQ(entry.pValue, c.attribute.GetValue().Data());
        ASSERT_EQ(entry.ulValueLen, c.expected.GetSize());
        EXPECT_EQ(std::memcmp(entry.pValue, c.expected.Data(), entry.ulValueLen), 0);
    }
}

TEST(TokenAttribute, EmptyValueGivesNoPointer)
{
    // A default buffer and a buffer built from "" both count as empty.
    const CTokenAttribute attributes[] = {
        CTokenAttribute(CKA_ID, CByteBuffer()),
        CTokenAttribute(CKA_ID, CByteBuffer("")),
    };
    for (const CTokenAttribute& attribute : attributes) {
        // The entry starts with a wrong type, a nonzero pointer and length 99, to show that
        // ToCkAttribute overwrites all three fields.
        CK_ATTRIBUTE entry{CKA_LABEL, reinterpret_cast<void*>(1), 99};
        attribute.ToCkAttribute(entry);
        EXPECT_EQ(entry.type, static_cast<CK_ATTRIBUTE_TYPE>(CKA_ID));
        EXPECT_EQ(entry.pValue, nullptr);
        EXPECT_EQ(entry.ulValueLen, 0u);
    }
}

TEST(TokenAttribute, BytesAreShared)
{
    const CByteBuffer value("subject");
    CTokenAttribute attribute;
    attribute.SetType(CKA_SUBJECT);
    attribute.SetValue(value);
    // Equal data pointers show that SetValue shares the bytes of the given buffer instead of
    // copying them.
    EXPECT_EQ(attribute.GetValue().Data(), value.Data());
}
