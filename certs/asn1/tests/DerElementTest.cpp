/*
 * Checks CDerElement's bounded reading of DER and the OID helpers in ObjectIdentifiers. The
 * CDerElement cases cover length octets, value parts, child scanning, bit string flags, integers
 * and booleans. Integer and OID encodings are then cross-checked against OpenSSL as an independent
 * encoder and decoder. Each table row gives an input as hex text and the result expected,
 * including what outputs hold after a failure.
 */
#include <gtest/gtest.h>

#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <string>
#include <vector>

#include "certs/asn1/DerElement.h"
#include "certs/asn1/ObjectIdentifiers.h"
#include "certs/asn1/tests/support/DerText.h"

TEST(DerElement, LengthOctets)
{
    // The short form reaches 7F. 81 80 is the long form for 128, and the long form allows at most
    // two length octets. 80 (indefinite), FF and truncated long forms fail. count is the number of
    // length octets consumed.
    const struct {
        const char* octets;
        bool valid;
        size_t length;
        size_t count;
    } cases[] = {
        {"05", true, 5, 1},
        {"7F", true, 127, 1},
        {"81 80", true, 128, 2},
        {"82 01 00", true, 256, 3},
        {"82 FF FF", true, 65535, 3},
        {"80", false, 0, 0},
        {"83 01 00 00", false, 0, 0},
        {"FF", false, 0, 0},
        {"81", false, 0, 0},
        {"82 01", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.octets);
        const CByteBuffer octets = Hex(c.octets);
        size_t length = 0;
        size_t count = 0;
        EXPECT_EQ(DecodeDerLength(octets.Data(), octets.GetSize(), length, count), c.valid);
        if (c.valid) {
            EXPECT_EQ(length, c.length);
            EXPECT_EQ(count, c.count);
        }
    }
}

TEST(DerElement, ValuePartIsCutAtTheEndAndNeverReadPastIt)
{
    // A value longer than the data is cut to the octets present and marks the element incomplete.
    // Octets after a complete element, such as the 43 in the last row, are ignored.
    const struct {
        const char* element;
        const char* value;
        bool complete;
    } cases[] = {
        {"04 02 41 42", "4142", true},
        {"04 05 41 42", "4142", false},
        {"30 83 00 00 01 00", "", false},
        {"30 80 02 01 05 00 00", "", false},
        {"30 82", "", false},
        {"30 81", "", false},
        {"30", "", false},
        {"", "", false},
        {"04 00", "", true},
        {"04 81 02 41 42 43", "4142", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        const CDerElement element(Hex(c.element));
        EXPECT_EQ(HexText(element.GetValue()), c.value);
        EXPECT_EQ(element.IsComplete(), c.complete);
    }
    // An empty value part does not show the byte that follows it as an identifier.
    const CDerElement emptyValue = CDerElement(Hex("01 00 FF")).GetValueElement();
    EXPECT_EQ(emptyValue.GetIdentifier(), 0);
    EXPECT_FALSE(emptyValue.GetBoolean());
}

TEST(DerElement, ChildScan)
{
    // Scanning stops at a 00 identifier, an incomplete header, an indefinite length or FF. A
    // truncated last child (04 05 41) is still counted.
    const struct {
        const char* run;
        size_t children;
    } cases[] = {
        {"02 01 05 02 01 07 00 00", 2},
        {"02", 0},
        {"", 0},
        {"02 01 05 30 80 02 01 07", 1},
        {"02 01 05 04 05 41", 2},
        {"00 02 01 05", 0},
        {"02 01 05 FF", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.run);
        const CDerElement run(Hex(c.run));
        EXPECT_EQ(run.GetChildCount(), c.children);
        EXPECT_TRUE(run.GetChild(c.children).IsEmpty());
    }

    const CDerElement run(Hex("02 01 05 04 02 41 42 05 00"));
    EXPECT_EQ(HexText(run.GetChild(1).GetBytes()), "04024142");
    EXPECT_EQ(run.GetChild(1).GetBytes().Data(), run.GetBytes().Data() + 3) << "children share the bytes";
    // NextChild starts at an offset into the run and advances past the child: from 3, the
    // four-octet child 04 02 41 42 leaves 7. At the end it returns empty and leaves the offset
    // unchanged.
    size_t position = 3;
    EXPECT_EQ(HexText(run.NextChild(position).GetBytes()), "04024142");
    EXPECT_EQ(position, 7u);
    position = 9;
    EXPECT_TRUE(run.NextChild(position).IsEmpty());
    EXPECT_EQ(position, 9u);
}

TEST(DerElement, BitStringFlags)
{
    // Flags are read most significant bit first from the second octet. In 03 B0, B0 is 10110000.
    // Requested bits beyond the data are cleared, as in the 16-flag and 9-flag rows.
    const struct {
        const char* content;
        size_t n;
        bool valid;
        std::vector<unsigned char> flags;
    } cases[] = {
        {"03 B0", 8, true, {1, 0, 1, 1, 0, 0, 0, 0}},
        {"00 80 01", 16, true, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"07 80", 3, true, {1, 0, 0}},
        {"00", 4, true, {0, 0, 0, 0}},
        {"05 A0", 9, true, {1, 0, 1, 0, 0, 0, 0, 0, 0}},
        {"", 4, false, {0, 0, 0, 0}},
        {"08 FF", 4, false, {0, 0, 0, 0}},
        {"FF FF FF", 4, false, {0, 0, 0, 0}},
        {"01", 4, true, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        // Filled with 0x55 so the test shows that every flag is written, including on failure,
        // where all are cleared.
        std::vector<unsigned char> flags(c.n, 0x55);
        EXPECT_EQ(CDerElement(Hex(c.content)).GetBitStringFlags(c.n, flags.data()), c.valid);
        EXPECT_EQ(flags, c.flags);
    }
}

TEST(DerElement, IntegersAndBooleans)
{
    // Two's-complement big-endian. 128 needs the leading 00. Five octets or empty content return
    // the default, -7 here.
    const struct {
        const char* content;
        int32_t value;
    } cases[] = {
        {"01", 1},           {"FF", -1},          {"00 80", 128},      {"80", -128},
        {"7F FF FF FF", INT32_MAX}, {"80 00 00 00", INT32_MIN}, {"01 02 03 04 05", -7}, {"", -7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(CDerElement(Hex(c.content)).GetInteger(-7), c.value);
    }
    // Any nonzero octet reads as true.
    EXPECT_TRUE(CDerElement(Hex("FF")).GetBoolean());
    EXPECT_TRUE(CDerElement(Hex("01")).GetBoolean());
    EXPECT_FALSE(CDerElement(Hex("00")).GetBoolean());
    EXPECT_FALSE(CDerElement().GetBoolean());
}

TEST(DerElement, StripLeadingZero)
{
    // A single 00 is removed only when the next octet has its high bit set. 00 00 80 keeps both
    // zeros because the octet after the first one is 00.
    const struct {
        const char* content;
        const char* stripped;
    } cases[] = {
        {"00 81", "81"}, {"00 7F", "007F"}, {"00", "00"}, {"00 00 80", "000080"}, {"", ""}, {"81", "81"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(HexText(StripLeadingZero(Hex(c.content))), c.stripped);
    }
}

TEST(ObjectIdentifiers, DottedTextAndContents)
{
    // The first two arcs combine as 40 times the first plus the second. 2.40 gives 120 (78). 2.999
    // gives 1079, whose base-128 form is 88 37. 1.39 gives 79 (4F).
    const struct {
        const char* text;
        const char* contents;
    } cases[] = {
        {"2.5.29.15", "551D0F"},
        {"1.2.840.113549.1.9.1", "2A864886F70D010901"},
        {"1.2.840.113549.1.1.1", "2A864886F70D010101"},
        {"0.9.2342.19200300.100.1.25", "0992268993F22C640119"},
        {"1.3.6.1.4.1.311.20.2.3", "2B0601040182371402 03"},
        {"2.999.3", "883703"},
        {"2.40", "78"},
        {"0.0", "00"},
        {"1.39.4294967295", "4F8FFFFFFF7F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CByteBuffer contents;
        ASSERT_TRUE(ParseDottedOid(c.text, contents));
        EXPECT_EQ(HexText(contents), HexText(Hex(c.contents)));
        CByteBuffer text;
        ASSERT_TRUE(OidToText(contents, text));
        EXPECT_STREQ(text.AsText(), c.text);
    }
}

TEST(ObjectIdentifiers, MalformedTextsAndContentsFail)
{
    // These fail on empty arcs, a first arc above 2, a second arc of 40 or more under first arc 1,
    // an arc beyond 32 bits, or a space. Output stays unchanged in each case.
    const char* const texts[] = {"", "2", "1..2", "1.2.", ".1.2", "1.a", "1.-2", "3.1", "1.40", "1.2.4294967296", "1 .2"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        CByteBuffer out("unchanged");
        EXPECT_FALSE(ParseDottedOid(text, out));
        EXPECT_STREQ(out.AsText(), "unchanged");
    }
    CByteBuffer unused;
    EXPECT_FALSE(ParseDottedOid(nullptr, unused));

    // Empty contents, an arc with no final octet, and an arc that overflows all fail without
    // touching the text.
    const char* const contents[] = {"", "86", "FF FF FF FF FF FF FF FF FF FF 7F"};
    for (const char* bytes : contents) {
        SCOPED_TRACE(bytes);
        CByteBuffer text("unchanged");
        EXPECT_FALSE(OidToText(Hex(bytes), text));
        EXPECT_STREQ(text.AsText(), "unchanged");
    }
    CByteBuffer text;
    ASSERT_TRUE(OidToText(Hex("55 04 86"), text)) << "an unfinished last arc adds nothing";
    EXPECT_STREQ(text.AsText(), "2.5.4");
}

TEST(ObjectIdentifiers, EncodeBase128)
{
    // Seven bits per octet, with the high bit set on all octets but the last. 128 is 81 00.
    const struct {
        uint64_t arc;
        const char* bytes;
    } cases[] = {{0, "00"}, {127, "7F"}, {128, "8100"}, {113549, "86F70D"}, {0xFFFFFFFF, "8FFFFFFF7F"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arc);
        EXPECT_EQ(HexText(EncodeBase128(c.arc)), c.bytes);
    }
}

TEST(ObjectIdentifiers, DnShortNames)
{
    // Unknown or incomplete identifiers give an empty name. The second loop checks that every row
    // of kDnAttributeNames finds itself.
    const struct {
        const char* contents;
        const char* name;
    } cases[] = {
        {"55 04 03", "cn"},
        {"55 04 2D", ""},
        {"55 04 06", "c"},
        {"2A 86 48 86 F7 0D 01 09 01", "e"},
        {"09 92 26 89 93 F2 2C 64 01 19", "dc"},
        {"55 04 33", "houseIdentifier"},
        {"55 04", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contents);
        EXPECT_STREQ(LookupDnShortName(Hex(c.contents)), c.name);
    }
    for (const DnAttributeName& row : kDnAttributeNames) {
        CByteBuffer contents;
        ASSERT_TRUE(ParseDottedOid(row.oid, contents)) << row.oid;
        EXPECT_STREQ(LookupDnShortName(contents), row.shortName);
    }
}

namespace {

// The content octets OpenSSL writes for an INTEGER or an OBJECT IDENTIFIER.
CByteBuffer ContentOf(const unsigned char* der, int length)
{
    // OpenSSL writes a full TLV, and GetValue drops the header.
    const CDerElement element(CByteBuffer(der, static_cast<size_t>(length)));
    return element.GetValue();
}

}  // namespace

TEST(DerElement, IntegersRoundTripWithOpenSsl)
{
    // Values outside int32 range expect the default. 0x80000000 needs the five octets 00 80 00 00
    // 00, which GetInteger rejects.
    const int64_t values[] = {0,     1,      -1,     127,       128,       -128,      -129,     255,
                              256,   32767,  -32768, 65535,     8388607,   -8388608,  INT32_MAX, INT32_MIN,
                              0x80000000LL, -0x80000001LL, 0xFFFFFFFFLL, 0x7FFFFFFFFFLL};
    for (const int64_t value : values) {
        SCOPED_TRACE(value);
        ASN1_INTEGER* integer = ASN1_INTEGER_new();
        ASSERT_EQ(ASN1_INTEGER_set_int64(integer, value), 1);
        unsigned char* der = nullptr;
        const int length = i2d_ASN1_INTEGER(integer, &der);
        const CByteBuffer content = ContentOf(der, length);
        OPENSSL_free(der);
        ASN1_INTEGER_free(integer);
        const bool fits = value >= INT32_MIN && value <= INT32_MAX;
        EXPECT_EQ(CDerElement(content).GetInteger(12345), fits ? value : 12345);
    }
}

TEST(ObjectIdentifiers, RoundTripWithOpenSsl)
{
    const char* const texts[] = {"2.5.4.3", "1.2.840.113549.1.1.11", "1.3.6.1.4.1.311.20.2.3", "0.9.2342.19200300.100.1.1",
                                 "2.999.1", "2.16.840.1.101.3.4.2.1", "1.2.4294967295.0", "0.39", "2.100000.7"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // The 1 makes OpenSSL parse the text as numeric only, never as a name.
        ASN1_OBJECT* object = OBJ_txt2obj(text, 1);
        ASSERT_NE(object, nullptr);
        unsigned char* der = nullptr;
        const int length = i2d_ASN1_OBJECT(object, &der);
        const CByteBuffer expected = ContentOf(der, length);
        OPENSSL_free(der);
        char openSslText[128];
        // The expected dotted text comes from OpenSSL's own rendering rather than the input
        // string.
        OBJ_obj2txt(openSslText, sizeof openSslText, object, 1);
        ASN1_OBJECT_free(object);

        CByteBuffer contents;
        ASSERT_TRUE(ParseDottedOid(text, contents));
        EXPECT_EQ(HexText(contents), HexText(expected));
        CByteBuffer dotted;
        ASSERT_TRUE(OidToText(expected, dotted));
        EXPECT_STREQ(dotted.AsText(), openSslText);
    }
}
