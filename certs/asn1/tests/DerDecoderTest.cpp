/*
 * Exercises asn1::DerDecode against small schemas from TestSchemas, with inputs written as hex
 * text and turned into bytes by Hex. The cases cover how optional members, SET order, repeated
 * types, CHOICE and ANY consume children, how BIT STRING content is checked, and how wrong lengths
 * and deep nesting fail. Each row decodes into a freshly built tree.
 */
#include <gtest/gtest.h>

#include <string>

#include "certs/asn1/DerDecoder.h"
#include "certs/asn1/tests/support/CertificateBuilder.h"
#include "certs/asn1/tests/support/DerText.h"
#include "certs/asn1/tests/support/TestSchemas.h"

using namespace asn1;
using namespace test_schemas;

TEST(DerDecoder, OptionalAndDefaultMembersLetTheNextMemberTryTheSameChild)
{
    // In row two, A0 03 is the [0] wrapper around INTEGER 2, so version takes 02 and number takes
    // the 07 after it. Row five shows that a trailing NULL after the last member is accepted. Rows
    // six and seven fail for lack of the mandatory INTEGER, row eight for a SET identifier, and
    // row nine for a BOOLEAN inside the wrapper.
    const struct {
        const char* der;
        bool ok;
        const char* version;
        const char* number;
        const char* flag;
    } cases[] = {
        {"30 03 02 01 07", true, nullptr, "07", nullptr},
        {"30 08 A0 03 02 01 02 02 01 07", true, "02", "07", nullptr},
        {"30 0B A0 03 02 01 02 02 01 07 81 01 FF", true, "02", "07", "FF"},
        {"30 06 02 01 07 81 01 00", true, nullptr, "07", "00"},
        {"30 08 02 01 07 81 01 00 05 00", true, nullptr, "07", "00"},
        {"30 00", false, nullptr, nullptr, nullptr},
        {"30 03 81 01 00", false, nullptr, nullptr, nullptr},
        {"31 03 02 01 07", false, nullptr, nullptr, nullptr},
        {"30 08 A0 03 01 01 FF 02 01 07", false, nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.der);
        Versioned tree;
        ASSERT_EQ(asn1::DerDecode(Hex(c.der), tree), c.ok);
        if (!c.ok)
            continue;
        // A null expected value means the member must be absent.
        const auto expectValue = [](const primitive& member, const char* value) {
            EXPECT_EQ(member.has_value(), value != nullptr);
            if (value != nullptr) {
                EXPECT_EQ(HexText(member.get_value()), HexText(Hex(value)));
            }
        };
        expectValue(tree.version, c.version);
        expectValue(tree.number, c.number);
        expectValue(tree.flag, c.flag);
    }
}

TEST(DerDecoder, SetMembersMustComeInDeclarationOrder)
{
    // SET members are matched in schema order and are not rearranged.
    NumberSet inOrder;
    EXPECT_TRUE(asn1::DerDecode(Hex("31 06 02 01 05 01 01 FF"), inOrder));
    NumberSet swapped;
    EXPECT_FALSE(asn1::DerDecode(Hex("31 06 01 01 FF 02 01 05"), swapped));
}

TEST(DerDecoder, RepeatedTypesTakeEveryChild)
{
    // 300 children give 900 content octets, so the outer header needs a long-form length. Using i
    // % 100 keeps each value one octet below 0x80, so every 02 01 xx stays a positive INTEGER.
    for (const size_t children : {0u, 1u, 32u, 33u, 300u}) {
        SCOPED_TRACE(children);
        CByteBuffer contents;
        for (size_t i = 0; i < children; ++i)
            contents.Append(Hex("02 01")).Append(CByteBuffer::FromByte(static_cast<unsigned char>(i % 100)));
        Integers list;
        ASSERT_TRUE(asn1::DerDecode(certificate_builder::Tlv(0x30, contents), list));
        ASSERT_EQ(list.size(), children);
        if (children > 0) {
            EXPECT_EQ(CDerElement(list[children - 1].get_value()).GetInteger(-1),
                      static_cast<int32_t>((children - 1) % 100));
        }
    }
    Integers wrongChild;
    // One BOOLEAN among the INTEGERs fails the whole list.
    EXPECT_FALSE(asn1::DerDecode(Hex("30 06 02 01 01 01 01 FF"), wrongChild));
}

TEST(DerDecoder, ChoicePicksTheFirstMatchingAlternative)
{
    const struct {
        const char* der;
        bool ok;
        bool utc;
    } cases[] = {
        {"17 0D 35 30 30 31 30 31 30 30 30 30 30 30 5A", true, true},
        {"18 0F 32 30 35 30 30 31 30 31 30 30 30 30 30 30 5A", true, false},
        {"04 01 00", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.der);
        Time time;
        ASSERT_EQ(asn1::DerDecode(Hex(c.der), time), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(time.utcTime.has_value(), c.utc);
        EXPECT_EQ(time.generalTime.has_value(), !c.utc);
        // The CHOICE's own value equals the value of the alternative it chose.
        const primitive& chosen = c.utc ? static_cast<const primitive&>(time.utcTime) : time.generalTime;
        EXPECT_EQ(time.get_value(), chosen.get_value());
    }
}

TEST(DerDecoder, AFailedAlternativeDoesNotLeaveTheNextOneInsideItsWrapper)
{
    // [0] matches the wrapper, but it holds a BOOLEAN: the BOOLEAN alternative must see
    // the [0] element, not the BOOLEAN inside it.
    WrappedOrFlag tree;
    EXPECT_FALSE(asn1::DerDecode(Hex("A0 03 01 01 FF"), tree));
    WrappedOrFlag wrapped;
    ASSERT_TRUE(asn1::DerDecode(Hex("A0 03 02 01 09"), wrapped));
    EXPECT_EQ(HexText(wrapped.get_value()), "09");
    WrappedOrFlag flag;
    ASSERT_TRUE(asn1::DerDecode(Hex("01 01 FF"), flag));
    EXPECT_TRUE(flag.flag.has_value());
}

TEST(DerDecoder, TaggedChoiceMatchesItsConstructedWrapper)
{
    // A4 is a constructed [4] wrapper and selects the directory alternative. 81 is a primitive [1]
    // and selects email.
    Contact directory;
    ASSERT_TRUE(asn1::DerDecode(Hex("A4 05 30 03 02 01 05"), directory));
    ASSERT_EQ(directory.directory.list.size(), 1u);
    EXPECT_EQ(HexText(directory.directory.list[0].get_value()), "05");
    EXPECT_FALSE(directory.email.has_value());

    Contact email;
    ASSERT_TRUE(asn1::DerDecode(Hex("81 03 61 40 62"), email));
    EXPECT_EQ(HexText(email.get_value()), "614062");

    Contact primitiveFour;
    // 84 carries tag 4 in primitive form, which the constructed wrapper does not accept.
    EXPECT_FALSE(asn1::DerDecode(Hex("84 03 30 01 00"), primitiveFour));
}

TEST(DerDecoder, AnyTakesWhateverStandsInItsPlace)
{
    // An ANY value is the content octets of whatever element stands there. For 05 00 that is empty
    // while has_value is still true, so presence and content are checked separately.
    const struct {
        const char* der;
        bool hasParameters;
        const char* parameters;
    } cases[] = {
        {"30 05 06 03 2A 03 04", false, ""},
        {"30 07 06 03 2A 03 04 05 00", true, ""},
        {"30 0A 06 03 2A 03 04 A0 03 02 01 01", true, "020101"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.der);
        Algorithm algorithm;
        ASSERT_TRUE(asn1::DerDecode(Hex(c.der), algorithm));
        EXPECT_EQ(HexText(algorithm.algorithm.get_value()), "2A0304");
        EXPECT_EQ(algorithm.parameters.has_value(), c.hasParameters);
        EXPECT_EQ(HexText(algorithm.parameters.get_value()), c.parameters);
    }
}

TEST(DerDecoder, BitStringContentIsCheckedAndNamedBitsFilled)
{
    // The first content octet counts unused bits. In 05 A0, A0 is 10100000, so named bits 0 and 2
    // are set. Empty content, an unused count of 8, and FF all fail.
    const struct {
        const char* der;
        bool ok;
        bool bits[3];
    } cases[] = {
        {"30 04 03 02 05 A0", true, {true, false, true}},
        {"30 03 03 01 00", true, {false, false, false}},
        {"30 02 03 00", false, {false, false, false}},
        {"30 04 03 02 08 FF", false, {false, false, false}},
        {"30 04 03 02 FF FF", false, {false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.der);
        Flags flags;
        EXPECT_EQ(asn1::DerDecode(Hex(c.der), flags), c.ok);
        // Checked on failing rows too: no named bit may be set when decoding fails.
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(flags.bits.named_bit(i), c.bits[i]) << i;
    }
}

TEST(DerDecoder, HostileLengthsFailWithoutReadingPastTheData)
{
    const char* const inputs[] = {
        "30 82",                          // length octets missing
        "30 81",                          //
        "30",                             // identifier only
        "30 80 02 01 07 00 00",           // indefinite length
        "30 83 00 00 03 02 01 07",        // length form not supported
        "30 84 00 00 00 03 02 01 07",     //
        "30 05 02 01 07",                 // longer than the data
        "30 03 02 05 07",                 // child longer than its parent
        "30 05 02 01 07 81 02",           // truncated optional child header
        "30 06 02 01 07 81 81 01",        // truncated long-form child
        "30 05 02 01 07 05 80",           // indefinite trailing child
        "30 05 02 01 07 81 05",           // trailing child longer than its parent
        "A0 05 02 01 02 02 01 07",        // explicit wrapper longer than the data
        "30 08 A0 03 02 05 02 02 01 07",  // wrapped child longer than its wrapper
    };
    // Each input is tried against both a fixed-member schema and a repeated one, since they walk
    // children differently.
    for (const char* input : inputs) {
        SCOPED_TRACE(input);
        Versioned tree;
        EXPECT_FALSE(asn1::DerDecode(Hex(input), tree));
        Integers list;
        EXPECT_FALSE(asn1::DerDecode(Hex(input), list));
    }
}

TEST(DerDecoder, NestingDepthIsBounded)
{
    const struct {
        int depth;
        bool ok;
    } cases[] = {{1, true}, {DerDecoder::kMaxDepth, true}, {DerDecoder::kMaxDepth + 1, false}, {20000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        CByteBuffer der;
        // The 60000-octet cap stops adding levels, which bounds the buffer built for the
        // 20000-level row.
        for (int level = 0; level < c.depth && der.GetSize() < 60000; ++level)
            der = certificate_builder::Tlv(0x30, der);
        Nested tree;
        EXPECT_EQ(asn1::DerDecode(der, tree), c.ok);
    }
}

TEST(DerDecoder, ValuesShareTheInputBytes)
{
    const CByteBuffer der = Hex("30 06 02 01 07 81 01 00");
    NumberAndFlag tree;
    ASSERT_TRUE(asn1::DerDecode(der, tree));
    // The 30 06 header is two octets, so the SEQUENCE value starts at offset 2, and the 02 01
    // header puts the INTEGER value at offset 4.
    EXPECT_EQ(tree.number.get_value().Data(), der.Data() + 4);
    EXPECT_EQ(tree.get_value().Data(), der.Data() + 2);
}
