/*
 * Reads a DER certificate once, in the constructor, into the fields a viewer shows: the validity
 * instants, version, subject and issuer names ordered by attribute rank, key usage and extended
 * key usage as texts and flags, serial, SHA-1 and MD5 fingerprints, and the RSA key size. If
 * decoding or either validity time fails, m_decodeError is set and the other fields stay at their
 * defaults. JoinNames, Summarise and FirstCommonName work on the FieldList results and find
 * attributes by their translated display text, so they depend on the same table that ReadName
 * uses.
 */
#include "certs/Certificate.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include <wx/intl.h>

#include "certs/NameValueText.h"
#include "certs/asn1/DerDecoder.h"
#include "certs/asn1/DerElement.h"
#include "certs/asn1/ObjectIdentifiers.h"
#include "certs/asn1/Pkcs6.h"
#include "certs/asn1/SlicePaths.h"
#include "certs/asn1/X509Queries.h"

namespace {

// Display names of name attributes and their place in a sorted name.
struct DisplayName {
    const char* shortName;
    const char* text;
    // Lower ranks come first. kUnknownName's rank of 23 places any attribute that is not in the
    // table after every known one.
    int rank;
};

constexpr DisplayName kDisplayNames[] = {
    {"title", wxTRANSLATE("Title"), 0},
    {"givenName", wxTRANSLATE("Given Name"), 1},
    {"name", wxTRANSLATE("Name"), 2},
    {"initials", wxTRANSLATE("Initials"), 3},
    {"sn", wxTRANSLATE("Surname (SN)"), 4},
    {"generationQualifier", wxTRANSLATE("Generation Qualifier"), 5},
    {"cn", wxTRANSLATE("Common Name (CN)"), 6},
    {"ou", wxTRANSLATE("Organisational Unit (OU)"), 7},
    {"o", wxTRANSLATE("Organisation (O)"), 8},
    {"businessCategory", wxTRANSLATE("Business Category"), 9},
    {"streetAddress", wxTRANSLATE("Street Address"), 10},
    {"houseIdentifier", wxTRANSLATE("House Identifier"), 11},
    {"postalCode", wxTRANSLATE("Postal Code"), 12},
    {"postalAddress", wxTRANSLATE("Postal Address"), 13},
    {"l", wxTRANSLATE("Locality (L)"), 14},
    {"s", wxTRANSLATE("State or Province (S)"), 15},
    {"c", wxTRANSLATE("Country Name (C)"), 16},
    {"e", wxTRANSLATE("E-mail (E)"), 17},
    {"telephoneNumber", wxTRANSLATE("Telephone Number"), 18},
    {"pseudonym", wxTRANSLATE("Pseudonym"), 19},
    {"dnQualifier", wxTRANSLATE("DN Qualifier"), 20},
    {"dc", wxTRANSLATE("Domain Component"), 21},
    {"serialNumber", wxTRANSLATE("Serial Number"), 22},
};
constexpr DisplayName kUnknownName = {"", wxTRANSLATE("Unknown"), 23};

// Finds the name by comparing C strings one by one. An unlisted short name gets "Unknown", so
// several unknown attributes all show under that same label.
const DisplayName& FindDisplayName(const char* shortName)
{
    for (const DisplayName& name : kDisplayNames) {
        if (std::strcmp(name.shortName, shortName) == 0)
            return name;
    }
    return kUnknownName;
}

// The index is the KeyUsage bit number, so this order must follow the named bits, starting at bit
// 0.
constexpr const char* kKeyUsageTexts[] = {
    wxTRANSLATE("Create digital signatures"),
    wxTRANSLATE("Verify digital signatures for non-repudiation"),
    wxTRANSLATE("Encipher secret keys"),
    wxTRANSLATE("Encipher data"),
    wxTRANSLATE("Exchange key material (key agreement)"),
    wxTRANSLATE("Sign certificates (CA functionality)"),
    wxTRANSLATE("Sign certificate revocation lists (CRLs)"),
    wxTRANSLATE("Only perform encipherment during key agreement"),
    wxTRANSLATE("Only perform decipherment during key agreement"),
};
constexpr size_t kKeyUsageBits = sizeof kKeyUsageTexts / sizeof kKeyUsageTexts[0];

struct Purpose {
    const char* oid;
    uint32_t flag;
    const char* text;
};

// This purpose has flag 0: it adds only its text and, in the constructor, the subject's UPN.
constexpr const char* kSmartCardLogon = "1.3.6.1.4.1.311.20.2.2";

// The order here is the order in which the purposes' texts are listed.
constexpr Purpose kPurposes[] = {
    {"1.3.6.1.5.5.7.3.1", CCertificate::kExtKeyUsageServerAuth, wxTRANSLATE("Prove the identity of a remote server to you")},
    {"1.3.6.1.5.5.7.3.2", CCertificate::kExtKeyUsageClientAuth, wxTRANSLATE("Prove your identity to a remote server")},
    {"1.3.6.1.5.5.7.3.3", CCertificate::kExtKeyUsageCodeSigning, wxTRANSLATE("Prove the authenticity of program code")},
    {"1.3.6.1.5.5.7.3.4", CCertificate::kExtKeyUsageEmailProtection, wxTRANSLATE("Protect e-mail")},
    {"1.3.6.1.5.5.7.3.8", CCertificate::kExtKeyUsageTimeStamping, wxTRANSLATE("Generate authenticated time stamps")},
    {"1.3.6.1.5.5.7.3.9", CCertificate::kExtKeyUsageOcspSigning, wxTRANSLATE("Sign OCSP information")},
    {kSmartCardLogon, 0, wxTRANSLATE("Smart Card Logon")},
};
constexpr size_t kPurposeCount = sizeof kPurposes / sizeof kPurposes[0];

// Encodes the dotted identifiers once, on first call, in a function-local static whose
// initialisation the language runs only once. The index must be below kPurposeCount.
const CByteBuffer& PurposeContents(size_t index)
{
    static const auto contents = [] {
        std::vector<CByteBuffer> all(kPurposeCount);
        for (size_t i = 0; i < kPurposeCount; ++i)
            ParseDottedOid(kPurposes[i].oid, all[i]);
        return all;
    }();
    return contents[index];
}

// Ranks ascending; attributes of equal rank in the reverse of their order in the name.
CCertificate::FieldList ReadName(const pkcs6::Name& name)
{
    std::vector<std::pair<int, CCertificate::Field>> ranked;
    const pkcs6::RDNSequence& rdns = name.rdnSequence;
    for (size_t i = 0; i < rdns.size(); ++i) {
        // Skips empty sets. A multi-valued set contributes only its first attribute.
        if (rdns[i].size() == 0)
            continue;
        CByteBuffer shortName;
        CByteBuffer bytes;
        DnStringKind kind = DnStringKind::Utf8;
        // An attribute that cannot be described is left out of the list.
        if (!DescribeDnAttribute(rdns[i][0], shortName, bytes, kind))
            continue;
        const DisplayName& display = FindDisplayName(shortName.AsText());
        ranked.emplace_back(display.rank, CCertificate::Field(wxGetTranslation(display.text), NameValueText(bytes, kind)));
    }
    // Reversing before a stable sort puts attributes of equal rank in reverse order: OU "North"
    // then OU "Sales" in the name list as "Sales", "North".
    std::reverse(ranked.begin(), ranked.end());
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& left, const auto& right) { return left.first < right.first; });
    CCertificate::FieldList fields;
    for (auto& entry : ranked)
        fields.push_back(std::move(entry.second));
    return fields;
}

bool IsLeapYear(int year)
{
    // Gregorian rule: 1900 is not a leap year and 2000 is.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1 to 12. ReadTime checks the month before it calls this.
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t year, int month, int day)
{
    // Counts years from March, so that a leap day falls at the end of the year. An era is 400
    // years, or 146097 days. Tracing 1970-01-01 gives year 1969, era 4, yearOfEra 369, dayOfYear
    // 306 and dayOfEra 135080, so the result is 584388 + 135080 - 719468 = 0.
    year -= month <= 2;
    // Rounds toward minus infinity for negative years, so yearOfEra stays within 0 to 399.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// What DER allows after the digits: "Z" alone, or for a GeneralizedTime a fraction of a
// second and "Z". A time-zone offset, or a local time without a zone, would make the date
// another instant than the one read, so such a date is refused like an impossible one.
bool IsUtcDesignator(const CByteBuffer& text, size_t digits, bool fraction)
{
    const unsigned char* rest = text.Data() + digits;
    size_t size = text.GetSize() - digits;
    // A fraction needs at least a '.', one digit and the 'Z'. For ".5Z" the scan stops before the
    // last character, leaving "Z"; ".Z" fails the size test and then the final check.
    if (fraction && size > 2 && rest[0] == '.') {
        size_t at = 1;
        while (at < size - 1 && rest[at] >= '0' && rest[at] <= '9')
            ++at;
        // A '.' with no digit after it is refused.
        if (at == 1)
            return false;
        rest += at;
        size -= at;
    }
    return size == 1 && rest[0] == 'Z';
}

// Reads YYMMDDHHMMSSZ (UTCTime, yearDigits 2) or YYYYMMDDHHMMSS[.fff]Z (GeneralizedTime) as
// Coordinated Universal Time; the fraction is not read. False for any other form, a
// character that is not a digit, or a field out of range.
bool ReadTime(const CByteBuffer& text, int yearDigits, wxDateTime& instant)
{
    const size_t digits = static_cast<size_t>(yearDigits) + 10;
    // Text must follow the 12 or 14 digits, so an exact-length string with no 'Z' is refused;
    // fields[14] holds either form.
    if (text.GetSize() <= digits || !IsUtcDesignator(text, digits, yearDigits == 4))
        return false;
    int fields[14];
    for (size_t i = 0; i < digits; ++i) {
        const unsigned char c = text.Data()[i];
        if (c < '0' || c > '9')
            return false;
        fields[i] = c - '0';
    }
    const auto number = [&fields](size_t from, size_t count) {
        int value = 0;
        for (size_t i = from; i < from + count; ++i)
            value = value * 10 + fields[i];
        return value;
    };
    const size_t y = static_cast<size_t>(yearDigits);
    int year = number(0, y);
    if (yearDigits == 2)
        year += year <= 50 ? 2000 : 1900;
    const int month = number(y, 2);
    const int day = number(y + 2, 2);
    const int hour = number(y + 4, 2);
    const int minute = number(y + 6, 2);
    const int second = number(y + 8, 2);
    // The day is checked against the month's length, so 29 February passes only in a leap year. A
    // second of 60 is refused.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 59)
        return false;
    // Seconds since 1970-01-01 UTC, which wxDateTime takes in milliseconds: 1970-01-02 00:00:00
    // gives 86,400,000.
    const int64_t seconds = ((DaysFromCivil(year, month, day) * 24 + hour) * 60 + minute) * 60 + second;
    instant = wxDateTime(wxLongLong(seconds * 1000));
    return true;
}

bool ReadTime(const pkcs6::Time& time, wxDateTime& instant)
{
    // Time holds one of two forms; UTCTime is used when present.
    if (time.utcTime.has_value())
        return ReadTime(time.utcTime.get_value(), 2, instant);
    return ReadTime(time.generalTime.get_value(), 4, instant);
}

wxString HexJoined(const CByteBuffer& bytes)
{
    // The bytes 0x01 and 0xAB become "01:AB"; no bytes give an empty text.
    wxString text;
    for (size_t i = 0; i < bytes.GetSize(); ++i) {
        if (i > 0)
            text += ':';
        text += wxString::Format("%02X", bytes.Data()[i]);
    }
    return text;
}

CByteBuffer Digest(const char* name, const CByteBuffer& bytes)
{
    // The context is freed on every return. Any failure gives an empty buffer, which shows as an
    // empty fingerprint.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    const EVP_MD* md = EVP_get_digestbyname(name);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!context || md == nullptr || EVP_DigestInit_ex(context.get(), md, nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), bytes.Data(), bytes.GetSize()) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return CByteBuffer();
    return CByteBuffer(digest, length);
}

}  // namespace

CCertificate::CCertificate(CByteBuffer der) : m_der(std::move(der))
{
    // A certificate tree is large; it lives only while the fields are read out of it.
    const auto tree = std::make_unique<pkcs6::Certificate>();
    // A reference into the tree, valid only for as long as the constructor keeps the tree.
    const pkcs6::TBSCertificate& tbs = tree->tbsCertificate;
    wxDateTime validFrom;
    wxDateTime validTo;
    // Both validity times must read before any other field is set; on failure, m_der keeps the
    // whole input.
    if (!asn1::DerDecode(m_der, *tree) || !ReadTime(tbs.validity.notBefore, validFrom) ||
        !ReadTime(tbs.validity.notAfter, validTo)) {
        m_decodeError = true;
        return;
    }
    // Bytes after the certificate element (a file's padding or appended data) are no part of
    // the certificate: they are neither hashed nor written to a token with it.
    m_der = CDerElement(m_der).GetChild(0).GetBytes();
    m_validFrom = validFrom;
    m_validTo = validTo;

    // The stored integer is one less than the version number shown.
    switch (CDerElement(tbs.version.get_value()).GetInteger(0)) {
    case 0: m_versionText = "V1"; break;
    case 1: m_versionText = "V2"; break;
    case 2: m_versionText = "V3"; break;
    default: m_versionText = _("unknown"); break;
    }

    // Built after the trim, so the subject and issuer slices come from the certificate element
    // alone.
    const CDerElement element(m_der);
    // The raw name encodings are kept beside the readable fields.
    m_subjectDer = element.GetSlice(kX509SlicePaths[kX509Subject]).GetBytes();
    m_issuerDer = element.GetSlice(kX509SlicePaths[kX509Issuer]).GetBytes();
    m_subject = ReadName(tbs.subject);
    m_issuer = ReadName(tbs.issuer);

    pkcs6::KeyUsage keyUsage;
    keyUsage.set_named_bits(kKeyUsageBits);
    bool critical = false;
    // Each set bit i adds its text and flag 1 << i: bits 0 and 2 give flags 5 and the texts
    // "Create digital signatures" and "Encipher secret keys".
    if (ReadKeyUsage(*tree, critical, keyUsage)) {
        for (size_t bit = 0; bit < kKeyUsageBits; ++bit) {
            if (keyUsage.named_bit(bit)) {
                m_keyUsageTexts.Add(wxGetTranslation(kKeyUsageTexts[bit]));
                m_keyUsageFlags |= 1u << bit;
            }
        }
    }

    // Each purpose is looked up separately; their flags are ORed together.
    for (size_t i = 0; i < kPurposeCount; ++i) {
        if (!HasExtendedKeyUsage(*tree, PurposeContents(i)))
            continue;
        m_extendedKeyUsageTexts.Add(wxGetTranslation(kPurposes[i].text));
        m_extendedKeyUsageFlags |= kPurposes[i].flag;
        CByteBuffer principal;
        // Added after ReadName's sort, so the UPN is always the last subject field.
        if (std::strcmp(kPurposes[i].oid, kSmartCardLogon) == 0 && GetUserPrincipalName(*tree, principal))
            m_subject.emplace_back(_("UPN"), NameValueText(principal, DnStringKind::Utf8));
    }

    m_serialNumber = tbs.serialNumber.get_value();
    m_serialText = HexJoined(m_serialNumber);

    // Both digests cover the trimmed DER, so bytes appended to a file do not change the
    // fingerprints.
    m_sha1 = Digest("sha1", m_der);
    m_fingerprints.emplace_back(_("SHA1 Fingerprint"), HexJoined(m_sha1));
    m_fingerprints.emplace_back(_("MD5 Fingerprint"), HexJoined(Digest("md5", m_der)));

    static const CByteBuffer rsaEncryption("\x2A\x86\x48\x86\xF7\x0D\x01\x01\x01", 9);
    // Any key algorithm other than RSA is described as "unknown" and leaves no modulus.
    if (!tbs.subjectPublicKeyInfo.algorithm.algorithm.get_value().IsEqual(rsaEncryption)) {
        m_keyDescription = _("unknown");
        return;
    }
    m_rsaKey = true;
    pkcs6::RSAPublicKey key;
    // SubBuffer(1) skips the BIT STRING's first byte, its count of unused bits, leaving the
    // RSAPublicKey DER.
    if (asn1::DerDecode(tbs.subjectPublicKeyInfo.subjectPublicKey.get_value().SubBuffer(1), key)) {
        m_modulus = StripLeadingZero(key.modulus.get_value());
        // The key size is 8 bits per modulus byte left after StripLeadingZero: 256 bytes give 2048
        // bits.
        m_keySize = static_cast<uint32_t>(8 * m_modulus.GetSize());
        m_keyDescription = wxString::Format(_("RSA (%d bits)"), static_cast<int>(m_keySize));
    } else {
        m_keyDescription = _("RSA (unknown length)");
    }
}

// Joins the values only, with ", " between them: "A" and "B" give "A, B". An empty list gives an
// empty text.
wxString CCertificate::JoinNames(const FieldList& names)
{
    wxString joined;
    for (const Field& field : names) {
        if (!joined.empty())
            joined += ", ";
        joined += field.second;
    }
    return joined;
}

// Returns the common name if one comes before any OU, O or E field. Otherwise it joins those
// fields up to the first common name with '/', so OU "Sales" and O "Works" with no CN give
// "Sales/Works". With none of them it returns "unknown". In ReadName's rank order CN (6) precedes
// OU, O and E, so a present CN wins.
wxString CCertificate::Summarise(const FieldList& names)
{
    // Compares with translated labels, so the language must be the one in use when the certificate
    // was read.
    const wxString commonName = wxGetTranslation(FindDisplayName("cn").text);
    const wxString others[] = {
        wxGetTranslation(FindDisplayName("ou").text),
        wxGetTranslation(FindDisplayName("o").text),
        wxGetTranslation(FindDisplayName("e").text),
    };
    wxString summary;
    bool any = false;
    for (const Field& field : names) {
        if (field.first == commonName) {
            if (!any)
                return field.second;
            break;
        }
        if (std::find(std::begin(others), std::end(others), field.first) == std::end(others))
            continue;
        if (any)
            summary += '/';
        summary += field.second;
        any = true;
    }
    return any ? summary : _("unknown");
}

wxString CCertificate::FirstCommonName(const FieldList& names)
{
    // An empty text when no common name is present.
    const wxString commonName = wxGetTranslation(FindDisplayName("cn").text);
    for (const Field& field : names) {
        if (field.first == commonName)
            return field.second;
    }
    return wxString();
}
