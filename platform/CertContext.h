#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace platform {

using CertBytes = std::vector<unsigned char>;
using CertPropertyMap = std::map<uint32_t, CertBytes>;

// Certificate property ids, numbered as the program's callers know them.
constexpr uint32_t kCertPropKeyProviderInfo = 2;
constexpr uint32_t kCertPropSha1Hash = 3;
constexpr uint32_t kCertPropFriendlyName = 11;  // UTF-8 text, no terminator
constexpr uint32_t kCertPropFirstUser = 0x8000;

// One certificate of a store as it stood when it was read: its DER encoding, the names it
// carries and its properties. Contexts are shared (CertContextPtr) and never change; a
// property set through the store gives a new context.
class CCertContext {
public:
    CCertContext(CertBytes encoded, CertPropertyMap properties, uint64_t order);

    // False when the bytes are not one DER X.509 certificate; such a context is never stored.
    bool IsValid() const { return m_valid; }
    const CertBytes& GetEncoded() const { return m_encoded; }
    // Always the digest of the DER: a stored hash property is never believed.
    const CertBytes& GetSha1() const { return m_sha1; }
    const CertBytes& GetSubjectDer() const { return m_subject; }
    const CertBytes& GetIssuerDer() const { return m_issuer; }
    bool IsSelfIssued() const { return m_valid && m_subject == m_issuer; }
    // The certificate's public key, DER SubjectPublicKeyInfo.
    const CertBytes& GetPublicKeyDer() const { return m_publicKey; }
    const CertPropertyMap& GetProperties() const { return m_properties; }
    // False, with the last error set to "not found", when the property is missing. The SHA-1
    // hash property always exists.
    bool GetProperty(uint32_t id, CertBytes& value) const;
    uint64_t GetOrder() const { return m_order; }

private:
    CertBytes m_encoded;
    CertBytes m_sha1;
    CertBytes m_subject;
    CertBytes m_issuer;
    CertBytes m_publicKey;
    CertPropertyMap m_properties;
    uint64_t m_order;
    bool m_valid = false;
};

using CertContextPtr = std::shared_ptr<const CCertContext>;

}  // namespace platform
