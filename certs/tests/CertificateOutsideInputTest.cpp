// Certificates an outside issuer may hand out that bend the rules: names with characters
// their encoding cannot carry or with embedded zeros, dates with a zone offset, bytes after
// the certificate. Each is made and signed by OpenSSL and compared with what OpenSSL reads.
#include <gtest/gtest.h>

#include <openssl/x509v3.h>

#include <string>

#include "certs/Certificate.h"
#include "certs/CertificateWriter.h"
#include "certs/tests/CraftedCertificate.h"

namespace {

using crafted_certificate::Parse;
using crafted_certificate::WithCommonName;

// The replacement character in UTF-8. The expected texts below put one wherever a value holds
// something its string type cannot carry.
const std::string kReplacement = "\xEF\xBF\xBD";

// Turns wx strings into UTF-8 bytes so that expectations can be written as std::string literals
// with byte escapes.
std::string Utf8(const wxString& text)
{
    return std::string(text.utf8_str());
}

// A zero character as the program shows it.
std::string ZerosShown(const std::string& text)
{
    // Each zero byte becomes the two characters backslash and 0, and every other byte stays. For
    // example "a", zero, "b" (3 bytes) becomes "a\0b" written out (4 bytes). The certificate texts
    // are expected to take this form.
    std::string shown;
    for (const char c : text)
        shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    return shown;
}

// The first common name of the subject as OpenSSL converts it to UTF-8; empty when it cannot.
std::string OpenSslCommonName(const CByteBuffer& der)
{
    // The result is empty when OpenSSL cannot parse the certificate, when the subject has no
    // common name (index -1), or when the conversion fails (negative length). Callers assert that
    // it is non-empty before comparing.
    const crafted_certificate::X509Ptr x = Parse(der);
    if (!x)
        return std::string();
    const X509_NAME* subject = X509_get_subject_name(x.get());
    // Only the first common-name entry is read; the search starts at the beginning because the
    // last position passed is -1.
    const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    unsigned char* utf8 = nullptr;
    const int length =
        index < 0 ? -1 : ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
    // The length comes from OpenSSL, not from a terminator, so zeros inside the value are kept. On
    // failure the length is taken as zero and utf8 stays null, which OPENSSL_free accepts.
    std::string text(reinterpret_cast<char*>(utf8), length > 0 ? static_cast<size_t>(length) : 0);
    OPENSSL_free(utf8);
    return text;
}

// Builds a certificate whose extended key usage lists the smart card logon purpose and whose
// subject alternative name carries the given principal name as an othername UTF8String.
// CertificateTest shows that the principal name is reported only when that purpose is present, so
// both extensions are added.
CByteBuffer WithPrincipalName(const std::string& principal)
{
    return crafted_certificate::Make([&](X509* x) {
        EXTENDED_KEY_USAGE* purposes = sk_ASN1_OBJECT_new_null();
        sk_ASN1_OBJECT_push(purposes, OBJ_txt2obj("1.3.6.1.4.1.311.20.2.2", 1));
        // X509_add1_ext_i2d encodes its own copy of the value, so the purpose list is freed right
        // after. A failed add is recorded as a test failure, but the certificate is still made.
        EXPECT_EQ(X509_add1_ext_i2d(x, NID_ext_key_usage, purposes, 0, X509V3_ADD_DEFAULT), 1);
        EXTENDED_KEY_USAGE_free(purposes);

        ASN1_UTF8STRING* text = ASN1_UTF8STRING_new();
        // The size is passed explicitly so that zeros inside principal are stored instead of
        // ending the value.
        ASN1_STRING_set(text, principal.data(), static_cast<int>(principal.size()));
        ASN1_TYPE* value = ASN1_TYPE_new();
        ASN1_TYPE_set(value, V_ASN1_UTF8STRING, text);
        GENERAL_NAME* name = GENERAL_NAME_new();
        // ASN1_TYPE_set took text, and set0_othername takes the OID and the value. Freeing the
        // names stack below frees the whole chain, so nothing else is freed by hand.
        GENERAL_NAME_set0_othername(name, OBJ_txt2obj("1.3.6.1.4.1.311.20.2.3", 1), value);
        GENERAL_NAMES* names = sk_GENERAL_NAME_new_null();
        sk_GENERAL_NAME_push(names, name);
        EXPECT_EQ(X509_add1_ext_i2d(x, NID_subject_alt_name, names, 0, X509V3_ADD_DEFAULT), 1);
        GENERAL_NAMES_free(names);
    });
}

// Makes a certificate whose notAfter field holds the caller's raw text under the caller's time
// type, so that forms with offsets or fractions can be tried.
CByteBuffer WithNotAfter(int type, const std::string& text)
{
    return crafted_certificate::Make(
        [&](X509* x) { crafted_certificate::SetTime(X509_getm_notAfter(x), type, text); });
}

}  // namespace

// Each case gives a string type and raw value bytes. The certificate must still decode, and each
// bad part must show as replacement characters in the common name, the label and the label's
// bytes. The counts are those the cases fix: in UTF-8 a cut sequence of two bytes gives one
// replacement, while an overlong, encoded-surrogate or too-large sequence gives one per byte.
TEST(CertificateOutsideInput, CharactersTheEncodingCannotCarryBecomeReplacementCharacters)
{
    const struct {
        const char* name;
        int type;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"UniversalString, code point past U+10FFFF", V_ASN1_UNIVERSALSTRING,
         std::string("\0\0\0A\0\x11\0\0\0\0\0B", 12), "A" + kReplacement + "B"},
        {"UniversalString, surrogate", V_ASN1_UNIVERSALSTRING, std::string("\0\0\xD8\0\0\0\0B", 8),
         kReplacement + "B"},
        {"UniversalString, all code points bad", V_ASN1_UNIVERSALSTRING, std::string("\xFF\xFF\xFF\xFF", 4),
         kReplacement},
        {"BMPString, lone surrogate", V_ASN1_BMPSTRING, std::string("\0A\xD8\x3D\0B", 6), "A" + kReplacement + "B"},
        {"BMPString, lone low surrogate", V_ASN1_BMPSTRING, std::string("\xDE\0\0B", 4), kReplacement + "B"},
        {"UTF8String, byte that starts nothing", V_ASN1_UTF8STRING, "A\xFF" "B", "A" + kReplacement + "B"},
        {"UTF8String, overlong slash", V_ASN1_UTF8STRING, "\xC0\xAF", kReplacement + kReplacement},
        {"UTF8String, encoded surrogate", V_ASN1_UTF8STRING, "\xED\xA0\x80",
         kReplacement + kReplacement + kReplacement},
        {"UTF8String, cut sequence", V_ASN1_UTF8STRING, "A\xE2\x82", "A" + kReplacement},
        {"UTF8String, past U+10FFFF", V_ASN1_UTF8STRING, "\xF4\x90\x80\x80Z",
         kReplacement + kReplacement + kReplacement + kReplacement + "Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // WithUnwritableCommonName puts the bytes into the name as they stand.
        const CCertificate certificate(crafted_certificate::WithUnwritableCommonName(c.type, c.bytes));
        ASSERT_FALSE(certificate.HasDecodeError());
        EXPECT_EQ(Utf8(certificate.GetSubjectCommonName()), c.text);
        // The label is the common name followed by "'s Crafted ID", so a bad character inside the
        // name must not cut the label short: A, replacement, B gives A, replacement, "B's Crafted
        // ID".
        EXPECT_EQ(Utf8(CertificateLabel(certificate)), c.text + "'s Crafted ID");
        // The label's bytes must be exactly the UTF-8 bytes of the expected label.
        EXPECT_EQ(CertificateLabelBytes(certificate), CByteBuffer((c.text + "'s Crafted ID").c_str()));
    }
}

// Values that are valid in their string type must read exactly as OpenSSL's own UTF-8 conversion
// reads them, including a character outside the BMP and a T61String.
TEST(CertificateOutsideInput, WellFormedNamesReadAsOpenSslReadsThem)
{
    const struct {
        const char* name;
        int type;
        std::string bytes;
    } cases[] = {
        {"UniversalString", V_ASN1_UNIVERSALSTRING, std::string("\0\0\0A\0\0\0\xE9\0\x01\xF6\0", 12)},
        {"BMPString with a surrogate pair", V_ASN1_BMPSTRING, std::string("\0A\xD8\x3D\xDE\0", 6)},
        {"UTF8String", V_ASN1_UTF8STRING, "J\xC3\xBCrgen \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"T61String", V_ASN1_T61STRING, "K\xF6ln"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CByteBuffer der = WithCommonName(c.type, c.bytes);
        const std::string openSsl = OpenSslCommonName(der);
        // An empty result means OpenSSL itself failed, which would leave nothing to compare, so
        // the case stops there.
        ASSERT_FALSE(openSsl.empty());
        EXPECT_EQ(Utf8(CCertificate(der).GetSubjectCommonName()), openSsl);
    }
}

// Zeros inside a name are neither dropped nor taken as the end of the value. OpenSSL keeps them,
// and the certificate shows each as backslash-zero in both the common name and the subject
// summary, so the text after a zero stays visible. This includes a zero in first position.
TEST(CertificateOutsideInput, EmbeddedZerosShowAndNothingIsCut)
{
    const struct {
        const char* name;
        int type;
        std::string bytes;
    } cases[] = {
        {"UTF8String", V_ASN1_UTF8STRING, std::string("admin@corp\0.evil.com", 20)},
        {"BMPString", V_ASN1_BMPSTRING, std::string("\0a\0\0\0b", 6)},
        {"UniversalString", V_ASN1_UNIVERSALSTRING, std::string("\0\0\0a\0\0\0\0", 8)},
        {"IA5String", V_ASN1_IA5STRING, std::string("a\0b", 3)},
        {"PrintableString, zero first", V_ASN1_PRINTABLESTRING, std::string("\0Org", 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CByteBuffer der = WithCommonName(c.type, c.bytes);
        const std::string openSsl = OpenSslCommonName(der);
        // Guards the premise that OpenSSL reads past the zero; without it, an equal comparison
        // would not show that nothing was cut.
        ASSERT_NE(openSsl.find('\0'), std::string::npos) << "OpenSSL reads the whole value";
        const CCertificate certificate(der);
        EXPECT_EQ(Utf8(certificate.GetSubjectCommonName()), ZerosShown(openSsl));
        EXPECT_EQ(Utf8(certificate.GetSubjectSummary()), ZerosShown(openSsl));
    }

    // The same check for a principal name from the subject alternative name, which is reported as
    // the last subject attribute under "UPN".
    const CCertificate principal(WithPrincipalName(std::string("admin@corp\0.evil.com", 20)));
    ASSERT_FALSE(principal.HasDecodeError());
    ASSERT_FALSE(principal.GetSubjectAttributes().empty());
    EXPECT_EQ(Utf8(principal.GetSubjectAttributes().back().first), "UPN");
    EXPECT_EQ(Utf8(principal.GetSubjectAttributes().back().second), "admin@corp\\0.evil.com");
}

// OpenSSL accepts every one of these notAfter values, but the certificate decodes only forms that
// end in Z right after the seconds, where GeneralizedTime may add a non-empty fraction. An offset
// (even +0000), a missing zone, text after Z or an empty fraction sets a decode error and leaves
// the end date invalid.
TEST(CertificateOutsideInput, DatesOutsideUtcAreNotDecodable)
{
    const struct {
        const char* name;
        int type;
        const char* text;
        bool decodable;
    } cases[] = {
        {"UTCTime", V_ASN1_UTCTIME, "350101000000Z", true},
        {"GeneralizedTime", V_ASN1_GENERALIZEDTIME, "20500101000000Z", true},
        {"GeneralizedTime with a fraction", V_ASN1_GENERALIZEDTIME, "20500101000000.25Z", true},
        {"UTCTime east of UTC", V_ASN1_UTCTIME, "350101000000+0100", false},
        {"UTCTime west of UTC", V_ASN1_UTCTIME, "341231230000-0500", false},
        {"UTCTime offset zero", V_ASN1_UTCTIME, "350101000000+0000", false},
        {"UTCTime without a zone", V_ASN1_UTCTIME, "350101000000", false},
        {"UTCTime, more after Z", V_ASN1_UTCTIME, "350101000000Z0", false},
        {"GeneralizedTime with an offset", V_ASN1_GENERALIZEDTIME, "20500101000000+0100", false},
        {"GeneralizedTime, fraction and offset", V_ASN1_GENERALIZEDTIME, "20500101000000.5-0100", false},
        {"GeneralizedTime without a zone", V_ASN1_GENERALIZEDTIME, "20500101000000", false},
        {"GeneralizedTime, empty fraction", V_ASN1_GENERALIZEDTIME, "20500101000000.Z", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CByteBuffer der = WithNotAfter(c.type, c.text);
        const crafted_certificate::X509Ptr openSsl = Parse(der);
        // Each case must be readable by OpenSSL, so that any refusal comes from the certificate's
        // own date rules.
        ASSERT_TRUE(openSsl) << "OpenSSL takes the certificate";
        const CCertificate certificate(der);
        EXPECT_EQ(certificate.HasDecodeError(), !c.decodable);
        if (!c.decodable) {
            EXPECT_FALSE(certificate.GetValidTo().IsValid());
            continue;
        }
        // For decodable dates, the end date in milliseconds divided by 1000 must equal timegm of
        // OpenSSL's broken-down time. A struct tm holds whole seconds and the division truncates,
        // so the .25 fraction counts on neither side.
        struct tm broken {};
        ASSERT_EQ(ASN1_TIME_to_tm(X509_get0_notAfter(openSsl.get()), &broken), 1);
        EXPECT_EQ(certificate.GetValidTo().GetValue().GetValue() / 1000, static_cast<int64_t>(timegm(&broken)));
    }
}

// A file may carry bytes after the certificate: text, zeros, a second copy of the same
// certificate, or a small complete DER sequence. In each case only the certificate's own bytes are
// read, so its DER, SHA-1 and fingerprints match those of the bare certificate.
TEST(CertificateOutsideInput, BytesAfterTheCertificateAreNoPartOfIt)
{
    const CByteBuffer der = WithCommonName(V_ASN1_UTF8STRING, "Trailer");
    const crafted_certificate::X509Ptr openSsl = Parse(der);
    ASSERT_TRUE(openSsl);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The expected SHA-1 is OpenSSL's digest over the parsed certificate, worked out apart from
    // the code under test.
    ASSERT_EQ(X509_digest(openSsl.get(), EVP_sha1(), digest, &length), 1);
    const CByteBuffer sha1(digest, length);

    const CByteBuffer trailers[] = {
        CByteBuffer("appended text"),
        CByteBuffer().Fill(16, 0x00),
        der,
        CByteBuffer("\x30\x03\x02\x01\x05", 5),
    };
    for (const CByteBuffer& trailer : trailers) {
        // The trailer sizes differ (13, 16, the certificate's size and 5), so the size tells the
        // cases apart in failure output.
        SCOPED_TRACE(trailer.GetSize());
        // Copied so that der stays the bare certificate for the comparisons below.
        CByteBuffer file = der;
        file.Append(trailer);
        const CCertificate certificate(file);
        ASSERT_FALSE(certificate.HasDecodeError());
        EXPECT_EQ(certificate.GetDer(), der);
        EXPECT_EQ(certificate.GetSha1(), sha1);
        EXPECT_EQ(CCertificate(der).GetFingerprints(), certificate.GetFingerprints());
    }
}
