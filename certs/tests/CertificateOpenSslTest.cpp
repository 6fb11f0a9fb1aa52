// Certificates made by the openssl tool, decoded by CCertificate and by OpenSSL, field by
// field.
#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "certs/Certificate.h"
#include "certs/asn1/DerElement.h"
#include "certs/asn1/tests/support/DerText.h"
#include "certs/asn1/tests/support/OpenSslDer.h"
#include "certs/asn1/tests/support/TestCertificates.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

std::string Utf8(const wxString& text)
{
    return std::string(text.utf8_str());
}

// Produces uppercase hex pairs joined by colons, so {0x00, 0xFF, 0x01} gives "00:FF:01". piece is
// large enough for ":XX" and its NUL.
std::string Colons(const unsigned char* bytes, size_t size)
{
    std::string text;
    char piece[4];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(piece, sizeof piece, i == 0 ? "%02X" : ":%02X", bytes[i]);
        text += piece;
    }
    return text;
}

// These are the labels CCertificate is expected to give each attribute type OpenSSL reports. Any
// other type maps to "Unknown", and CCertificate must produce that too for the comparison to hold.
std::string DisplayNameOf(int nid)
{
    static const std::map<int, std::string> names = {
        {NID_commonName, "Common Name (CN)"},
        {NID_organizationName, "Organisation (O)"},
        {NID_organizationalUnitName, "Organisational Unit (OU)"},
        {NID_countryName, "Country Name (C)"},
        {NID_localityName, "Locality (L)"},
        {NID_stateOrProvinceName, "State or Province (S)"},
        {NID_pkcs9_emailAddress, "E-mail (E)"},
        {NID_serialNumber, "Serial Number"},
        {NID_title, "Title"},
        {NID_givenName, "Given Name"},
        {NID_surname, "Surname (SN)"},
        {NID_domainComponent, "Domain Component"},
        {NID_pseudonym, "Pseudonym"},
        {NID_streetAddress, "Street Address"},
        {NID_postalCode, "Postal Code"},
    };
    const auto found = names.find(nid);
    return found == names.end() ? "Unknown" : found->second;
}

// The first attribute of every RDN as OpenSSL reads it, in no particular order.
Pairs OpenSslName(const X509_NAME* name)
{
    Pairs fields;
    int lastSet = -1;
    // Entries of one multi-valued RDN share a set number and come in a row, so only the first
    // entry of each run is kept. For example, /CN=a+OU=b/O=Org+L=Town/C=GB has sets 0,0,1,1,2 and
    // yields CN, O and C.
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        if (X509_NAME_ENTRY_set(entry) == lastSet)
            continue;
        lastSet = X509_NAME_ENTRY_set(entry);
        unsigned char* utf8 = nullptr;
        // ASN1_STRING_to_UTF8 returns a negative length on failure, and the value is then taken as
        // empty.
        const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
        fields.emplace_back(DisplayNameOf(OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry))),
                            std::string(reinterpret_cast<char*>(utf8), length > 0 ? length : 0));
        OPENSSL_free(utf8);
    }
    // Sorting both sides makes the comparison ignore the order of attributes.
    std::sort(fields.begin(), fields.end());
    return fields;
}

Pairs Sorted(const CCertificate::FieldList& list)
{
    Pairs fields;
    for (const auto& field : list)
        fields.emplace_back(Utf8(field.first), Utf8(field.second));
    std::sort(fields.begin(), fields.end());
    return fields;
}

// Converts OpenSSL's time to seconds since the epoch; timegm reads the broken-down time as UTC.
int64_t OpenSslSeconds(const ASN1_TIME* time)
{
    struct tm broken {};
    EXPECT_EQ(ASN1_TIME_to_tm(time, &broken), 1);
    return static_cast<int64_t>(timegm(&broken));
}

uint32_t KeyUsageFlags(X509* certificate)
{
    const uint32_t openSsl = X509_get_key_usage(certificate);
    // X509_get_key_usage returns UINT32_MAX when the certificate has no key usage extension, and
    // CCertificate is then expected to report no flags.
    if (openSsl == UINT32_MAX)
        return 0;
    uint32_t flags = 0;
    // OpenSSL puts digitalSignature at 0x80 down to encipherOnly at 0x01. This loop reverses that
    // byte, so digitalSignature becomes 1 and encipherOnly becomes 0x80. decipherOnly is mapped on
    // its own below.
    for (int bit = 0; bit < 8; ++bit) {
        if (openSsl & (0x80u >> bit))
            flags |= 1u << bit;
    }
    return openSsl & KU_DECIPHER_ONLY ? flags | CCertificate::kKeyUsageDecipherOnly : flags;
}

uint32_t ExtendedKeyUsageFlags(X509* certificate)
{
    // UINT32_MAX again means there is no extended key usage extension.
    const uint32_t openSsl = X509_get_extended_key_usage(certificate);
    if (openSsl == UINT32_MAX)
        return 0;
    // Only these six purposes have a CCertificate flag, and any other OpenSSL bit is dropped.
    // Smart card logon has no XKU bit and is found by HasSmartCardLogon.
    const std::pair<uint32_t, uint32_t> map[] = {
        {XKU_SSL_SERVER, CCertificate::kExtKeyUsageServerAuth}, {XKU_SSL_CLIENT, CCertificate::kExtKeyUsageClientAuth},
        {XKU_CODE_SIGN, CCertificate::kExtKeyUsageCodeSigning}, {XKU_SMIME, CCertificate::kExtKeyUsageEmailProtection},
        {XKU_TIMESTAMP, CCertificate::kExtKeyUsageTimeStamping}, {XKU_OCSP_SIGN, CCertificate::kExtKeyUsageOcspSigning},
    };
    uint32_t flags = 0;
    for (const auto& entry : map) {
        if (openSsl & entry.first)
            flags |= entry.second;
    }
    return flags;
}

bool HasSmartCardLogon(X509* certificate)
{
    auto* purposes = static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(certificate, NID_ext_key_usage, nullptr, nullptr));
    bool found = false;
    // purposes is null when the certificate has no extended key usage extension, and the loop
    // guard covers that case.
    for (int i = 0; purposes != nullptr && i < sk_ASN1_OBJECT_num(purposes); ++i)
        found = found || OBJ_obj2nid(sk_ASN1_OBJECT_value(purposes, i)) == NID_ms_smartcard_login;
    EXTENDED_KEY_USAGE_free(purposes);
    return found;
}

std::string UserPrincipalName(X509* certificate)
{
    auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    std::string upn;
    // Takes the first otherName of the UPN type whose value is a UTF8String; the loop stops once
    // one is found.
    for (int i = 0; names != nullptr && i < sk_GENERAL_NAME_num(names) && upn.empty(); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
        if (name->type == GEN_OTHERNAME && OBJ_obj2nid(name->d.otherName->type_id) == NID_ms_upn &&
            name->d.otherName->value->type == V_ASN1_UTF8STRING) {
            const ASN1_STRING* text = name->d.otherName->value->value.utf8string;
            upn.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)), ASN1_STRING_length(text));
        }
    }
    GENERAL_NAMES_free(names);
    return upn;
}

std::string RsaModulus(X509* certificate)
{
    BIGNUM* n = nullptr;
    // This call fails for keys without an RSA modulus, such as the EC keys here. The empty result
    // then matches what CCertificate reports for them.
    if (EVP_PKEY_get_bn_param(X509_get0_pubkey(certificate), OSSL_PKEY_PARAM_RSA_N, &n) != 1)
        return std::string();
    // BN_bn2bin writes the big-endian magnitude in exactly BN_num_bytes bytes, with no leading
    // zero byte.
    std::vector<unsigned char> bytes(static_cast<size_t>(BN_num_bytes(n)));
    BN_bn2bin(n, bytes.data());
    BN_free(n);
    return HexText(CByteBuffer(bytes.data(), bytes.size()));
}

void ExpectSameAsOpenSsl(const CByteBuffer& der)
{
    const X509Ptr openSsl = ParseWithOpenSsl(der);
    ASSERT_TRUE(openSsl);
    X509* x = openSsl.get();
    const CCertificate certificate(der);
    ASSERT_FALSE(certificate.HasDecodeError());

    // X509_get_version counts from zero, so a version 3 certificate reads 2 and must show as V3.
    EXPECT_EQ(Utf8(certificate.GetVersionText()), "V" + std::to_string(X509_get_version(x) + 1));
    // OpenSSL's serial is re-encoded as DER and its content octets are taken, keeping any leading
    // zero. For example, -set_serial 0x00FF01 encodes as 02 03 00 FF 01, so the serial bytes are
    // 00 FF 01 and the text is 00:FF:01.
    const std::string serial = OpenSslDer<ASN1_INTEGER, i2d_ASN1_INTEGER>(X509_get0_serialNumber(x));
    EXPECT_EQ(HexText(certificate.GetSerialNumber()), HexText(CDerElement(Hex(serial)).GetValue()));
    EXPECT_EQ(Utf8(certificate.GetSerialText()),
              Colons(certificate.GetSerialNumber().Data(), certificate.GetSerialNumber().GetSize()));

    CCertificate::FieldList subject = certificate.GetSubjectAttributes();
    const bool smartCardLogon = HasSmartCardLogon(x);
    const std::string upn = UserPrincipalName(x);
    // With smart card logon and a UPN, CCertificate adds the UPN as a last subject attribute named
    // UPN. That attribute is checked and removed before the names are compared with OpenSSL's,
    // which lack it.
    if (smartCardLogon && !upn.empty()) {
        ASSERT_FALSE(subject.empty());
        EXPECT_EQ(Utf8(subject.back().first), "UPN");
        EXPECT_EQ(Utf8(subject.back().second), upn);
        subject.pop_back();
    }
    EXPECT_EQ(Sorted(subject), OpenSslName(X509_get_subject_name(x)));
    EXPECT_EQ(Sorted(certificate.GetIssuerAttributes()), OpenSslName(X509_get_issuer_name(x)));
    // The encoded names must equal, byte for byte, the DER that OpenSSL writes for its name
    // objects.
    EXPECT_EQ(HexText(certificate.GetSubjectDer()), (OpenSslDer<X509_NAME, i2d_X509_NAME>(X509_get_subject_name(x))));
    EXPECT_EQ(HexText(certificate.GetIssuerDer()), (OpenSslDer<X509_NAME, i2d_X509_NAME>(X509_get_issuer_name(x))));

    // CCertificate's times are in milliseconds; dividing by 1000 compares whole seconds.
    EXPECT_EQ(certificate.GetValidFrom().GetValue().GetValue() / 1000, OpenSslSeconds(X509_get0_notBefore(x)));
    EXPECT_EQ(certificate.GetValidTo().GetValue().GetValue() / 1000, OpenSslSeconds(X509_get0_notAfter(x)));

    EXPECT_EQ(certificate.GetKeyUsageFlags(), KeyUsageFlags(x));
    // There must be one text per set key usage flag.
    EXPECT_EQ(certificate.GetKeyUsageTexts().size(), static_cast<size_t>(__builtin_popcount(KeyUsageFlags(x))));
    EXPECT_EQ(certificate.GetExtendedKeyUsageFlags(), ExtendedKeyUsageFlags(x));
    const wxArrayString& purposes = certificate.GetExtendedKeyUsageTexts();
    // The purpose texts are one per flag, plus one for smart card logon, which comes last.
    EXPECT_EQ(purposes.size(), static_cast<size_t>(__builtin_popcount(ExtendedKeyUsageFlags(x)) + smartCardLogon));
    if (smartCardLogon) {
        EXPECT_EQ(Utf8(purposes.Last()), "Smart Card Logon");
    }

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // This is SHA-1 over the whole DER certificate. digest and length are reused for MD5 below.
    ASSERT_EQ(X509_digest(x, EVP_sha1(), digest, &length), 1);
    EXPECT_EQ(HexText(certificate.GetSha1()), HexText(CByteBuffer(digest, length)));
    // There are exactly two fingerprints, SHA-1 first and MD5 second, each as colon-separated
    // uppercase hex.
    ASSERT_EQ(certificate.GetFingerprints().size(), 2u);
    EXPECT_EQ(Utf8(certificate.GetFingerprints()[0].first), "SHA1 Fingerprint");
    EXPECT_EQ(Utf8(certificate.GetFingerprints()[0].second), Colons(digest, length));
    ASSERT_EQ(X509_digest(x, EVP_md5(), digest, &length), 1);
    EXPECT_EQ(Utf8(certificate.GetFingerprints()[1].first), "MD5 Fingerprint");
    EXPECT_EQ(Utf8(certificate.GetFingerprints()[1].second), Colons(digest, length));

    const EVP_PKEY* key = X509_get0_pubkey(x);
    // Only RSA keys have a size, description and modulus. Any other key, such as the EC keys here,
    // reports 0 bits, "unknown" and an empty modulus.
    if (EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA) {
        const int bits = EVP_PKEY_get_bits(key);
        EXPECT_TRUE(certificate.IsRsaKey());
        EXPECT_EQ(certificate.GetKeySize(), static_cast<uint32_t>(bits));
        EXPECT_EQ(Utf8(certificate.GetKeyDescription()), "RSA (" + std::to_string(bits) + " bits)");
        EXPECT_EQ(HexText(certificate.GetModulus()), RsaModulus(x));
    } else {
        EXPECT_FALSE(certificate.IsRsaKey());
        EXPECT_EQ(certificate.GetKeySize(), 0u);
        EXPECT_EQ(Utf8(certificate.GetKeyDescription()), "unknown");
        EXPECT_TRUE(certificate.GetModulus().IsEmpty());
    }
}

}  // namespace

TEST(CertificateAgainstOpenSsl, GeneratedCertificates)
{
    // This subjectAltName carries an otherName UPN alongside an email address and a DNS name.
    const std::string upnSan =
        "subjectAltName=otherName:1.3.6.1.4.1.311.20.2.3;UTF8:user@example.com,email:user@example.com,DNS:h.example";
    // Request fields are set in this order: key, subject, extensions, reqSettings, sections,
    // serial, days. The version 1 case has no extensions. The two long-lived cases use 6000 and
    // 20000 days so notAfter passes the limits their names state. The last case has a UPN but no
    // smart card logon purpose, so no UPN attribute may be added to its subject.
    const struct {
        const char* name;
        test_certificates::Request request;
    } cases[] = {
        {"RSA 1024 CA",
         {"rsa:1024", "/C=GB/O=Org/OU=Unit/CN=Root CA",
          {"basicConstraints=critical,CA:TRUE", "keyUsage=critical,keyCertSign,cRLSign"}, {}, "", "", 3650}},
        {"RSA 2048 smart card logon",
         {"rsa:2048", "/C=GB/O=Org/OU=People/CN=Test User/emailAddress=user@example.com",
          {"keyUsage=critical,digitalSignature,keyEncipherment",
           "extendedKeyUsage=clientAuth,emailProtection,1.3.6.1.4.1.311.20.2.2", upnSan},
          {}, "", "0x00FF01", 365}},
        {"RSA 3072 version 1", {"rsa:3072", "/CN=Version One/O=Org", {}, {}, "", "7", 30}},
        {"RSA 4096 server",
         {"rsa:4096", "/DC=example/DC=org/CN=server.example.org",
          {"extendedKeyUsage=serverAuth,codeSigning,timeStamping,OCSPSigning",
           "keyUsage=digitalSignature,nonRepudiation,keyEncipherment,dataEncipherment,keyAgreement,keyCertSign,"
           "cRLSign,encipherOnly,decipherOnly"},
          {}, "", "", 30}},
        {"EC, T61String and BMPString names",
         {"ec", "/C=DE/O=Gr\xC3\xBC\xC3\x9F" "e GmbH/CN=\xCE\xA9mega/L=K\xC3\xB6ln", {"basicConstraints=CA:FALSE"},
          {"string_mask = default"}, "", "", 30}},
        {"EC, multi-valued RDNs", {"ec", "/CN=a+OU=b/O=Org+L=Town/C=GB", {"subjectKeyIdentifier=hash"}, {}, "", "", 30}},
        {"EC, many attribute types",
         {"ec",
          "/title=Dr/GN=Given/SN=Sur/serialNumber=12345/DC=example/L=Town/ST=State/street=Main Street 1/"
          "postalCode=12345/UID=u1/pseudonym=Nick/CN=Full Name",
          {"basicConstraints=CA:FALSE"}, {}, "", "", 30}},
        {"EC, past 2038", {"ec", "/CN=Long", {"basicConstraints=CA:FALSE"}, {}, "", "", 6000}},
        {"EC, past 2049 (GeneralizedTime)", {"ec", "/CN=Longer", {"basicConstraints=CA:FALSE"}, {}, "", "", 20000}},
        {"EC, UPN without smart card logon", {"ec", "/CN=Upn", {upnSan}, {}, "", "", 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CByteBuffer der = test_certificates::MakeCertificate(c.request);
        ASSERT_FALSE(der.IsEmpty());
        // An ASSERT failure inside ExpectSameAsOpenSsl only leaves that helper, so the loop goes
        // on with the next case.
        ExpectSameAsOpenSsl(der);
    }
}

TEST(CertificateAgainstOpenSsl, StringTypesAreTheOnesAsked)
{
    // The name-form cases above only test what they claim when openssl picked these types.
    test_certificates::Request request;
    // string_mask = default lets openssl choose the string types itself. With it, the Latin text
    // of O is written as T61String and the Greek CN as BMPString, which the checks below require.
    request.subject = "/O=Gr\xC3\xBC\xC3\x9F" "e/CN=\xCE\xA9mega";
    request.reqSettings = {"string_mask = default"};
    request.extensions = {"basicConstraints=CA:FALSE"};
    const CByteBuffer der = test_certificates::MakeCertificate(request);
    const X509Ptr openSsl = ParseWithOpenSsl(der);
    ASSERT_TRUE(openSsl);
    const X509_NAME* subject = X509_get_subject_name(openSsl.get());
    // Entries 0 and 1 are O and CN, in the order -subj gives them.
    EXPECT_EQ(ASN1_STRING_type(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, 0))), V_ASN1_T61STRING);
    EXPECT_EQ(ASN1_STRING_type(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, 1))), V_ASN1_BMPSTRING);
    const CCertificate certificate(der);
    // The summary is the common name alone, and the names list runs from the last RDN to the
    // first.
    EXPECT_EQ(Utf8(certificate.GetSubjectSummary()), "\xCE\xA9mega");
    EXPECT_EQ(Utf8(certificate.GetSubjectNames()), "\xCE\xA9mega, Gr\xC3\xBC\xC3\x9F" "e");
}
