#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <wx/arrstr.h>
#include <wx/datetime.h>
#include <wx/string.h>

#include "core/ByteBuffer.h"

// One X.509 certificate decoded from DER into the texts and values the dialogs show and
// the import code needs. Built once and only read afterwards. Bytes that are not a
// certificate (or carry an impossible date) give HasDecodeError(); every other field is
// then empty, the dates invalid and the flags 0.
class CCertificate {
public:
    // A display name and its value text.
    using Field = std::pair<wxString, wxString>;
    using FieldList = std::vector<Field>;

    // Key usage flags: bit i for key usage bit i.
    static constexpr uint32_t kKeyUsageDigitalSignature = 1u << 0;
    static constexpr uint32_t kKeyUsageNonRepudiation = 1u << 1;
    static constexpr uint32_t kKeyUsageKeyEncipherment = 1u << 2;
    static constexpr uint32_t kKeyUsageDataEncipherment = 1u << 3;
    static constexpr uint32_t kKeyUsageKeyAgreement = 1u << 4;
    static constexpr uint32_t kKeyUsageKeyCertSign = 1u << 5;
    static constexpr uint32_t kKeyUsageCrlSign = 1u << 6;
    static constexpr uint32_t kKeyUsageEncipherOnly = 1u << 7;
    static constexpr uint32_t kKeyUsageDecipherOnly = 1u << 8;
    // Extended key usage flags (smart card logon has none).
    static constexpr uint32_t kExtKeyUsageServerAuth = 0x01;
    static constexpr uint32_t kExtKeyUsageClientAuth = 0x02;
    static constexpr uint32_t kExtKeyUsageCodeSigning = 0x04;
    static constexpr uint32_t kExtKeyUsageEmailProtection = 0x10;
    static constexpr uint32_t kExtKeyUsageTimeStamping = 0x20;
    static constexpr uint32_t kExtKeyUsageOcspSigning = 0x40;

    explicit CCertificate(CByteBuffer der);
    CCertificate(const CCertificate&) = default;
    CCertificate& operator=(const CCertificate&) = default;
    virtual ~CCertificate() = default;

    // All values of the name in order, joined with ", ".
    wxString GetSubjectNames() const { return JoinNames(m_subject); }
    wxString GetIssuerNames() const { return JoinNames(m_issuer); }
    // The common name, else the OU, O and E values joined with "/"; "unknown" without any.
    wxString GetSubjectSummary() const { return Summarise(m_subject); }
    wxString GetIssuerSummary() const { return Summarise(m_issuer); }
    // The first common name; empty without one.
    wxString GetSubjectCommonName() const { return FirstCommonName(m_subject); }
    wxString GetIssuerCommonName() const { return FirstCommonName(m_issuer); }

    bool HasDecodeError() const { return m_decodeError; }
    // "V1", "V2", "V3" or "unknown".
    const wxString& GetVersionText() const { return m_versionText; }
    // Sorted by display-name rank; attributes of equal rank in the reverse of their order
    // in the certificate. A smart card logon certificate's user principal name ends the
    // subject list as ("UPN", name).
    const FieldList& GetSubjectAttributes() const { return m_subject; }
    const FieldList& GetIssuerAttributes() const { return m_issuer; }
    // The complete Name elements.
    const CByteBuffer& GetSubjectDer() const { return m_subjectDer; }
    const CByteBuffer& GetIssuerDer() const { return m_issuerDer; }
    const wxDateTime& GetValidFrom() const { return m_validFrom; }
    const wxDateTime& GetValidTo() const { return m_validTo; }
    const wxArrayString& GetKeyUsageTexts() const { return m_keyUsageTexts; }
    const wxArrayString& GetExtendedKeyUsageTexts() const { return m_extendedKeyUsageTexts; }
    // The serial number bytes as "%02X", joined with ":".
    const wxString& GetSerialText() const { return m_serialText; }
    // ("SHA1 Fingerprint", text) and ("MD5 Fingerprint", text).
    const FieldList& GetFingerprints() const { return m_fingerprints; }
    // "RSA (2048 bits)", "RSA (unknown length)" or "unknown".
    const wxString& GetKeyDescription() const { return m_keyDescription; }
    // The certificate element alone, without whatever followed it in the bytes given; all of
    // the bytes when they are no certificate.
    const CByteBuffer& GetDer() const { return m_der; }
    // The 20 bytes of the SHA-1 digest of the certificate element.
    const CByteBuffer& GetSha1() const { return m_sha1; }
    // The serial number's content octets as they stand (a leading zero stays).
    const CByteBuffer& GetSerialNumber() const { return m_serialNumber; }
    // The RSA modulus without its sign octet; empty for other keys.
    const CByteBuffer& GetModulus() const { return m_modulus; }
    uint32_t GetKeyUsageFlags() const { return m_keyUsageFlags; }
    uint32_t GetExtendedKeyUsageFlags() const { return m_extendedKeyUsageFlags; }
    bool IsRsaKey() const { return m_rsaKey; }
    // The modulus length in bits; 0 for other keys or an unreadable modulus.
    uint32_t GetKeySize() const { return m_keySize; }

private:
    static wxString JoinNames(const FieldList& names);
    static wxString Summarise(const FieldList& names);
    static wxString FirstCommonName(const FieldList& names);

    wxString m_versionText;
    FieldList m_subject;
    CByteBuffer m_subjectDer;
    FieldList m_issuer;
    CByteBuffer m_issuerDer;
    wxDateTime m_validFrom;
    wxDateTime m_validTo;
    wxArrayString m_keyUsageTexts;
    wxArrayString m_extendedKeyUsageTexts;
    wxString m_serialText;
    FieldList m_fingerprints;
    wxString m_keyDescription;
    CByteBuffer m_der;
    CByteBuffer m_sha1;
    CByteBuffer m_serialNumber;
    CByteBuffer m_modulus;
    uint32_t m_keyUsageFlags = 0;
    uint32_t m_extendedKeyUsageFlags = 0;
    bool m_decodeError = false;
    bool m_rsaKey = false;
    uint32_t m_keySize = 0;
};
