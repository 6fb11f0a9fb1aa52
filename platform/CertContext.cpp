/*
 * Builds the unchanging certificate context from DER bytes. The constructor hashes the encoding
 * and parses it once with OpenSSL. It keeps the subject, issuer and public key as DER, so later
 * comparisons need no parsing. GetProperty answers the hash id from the computed digest and other
 * ids from the map.
 */
#include "platform/CertContext.h"

#include <openssl/sha.h>
#include <openssl/x509.h>

#include "platform/CertError.h"

namespace platform {

namespace {

// The get0 bytes belong to the name, so they are copied before the certificate is freed; a null
// name or a failure gives an empty result.
CertBytes NameDer(const X509_NAME* name)
{
    const unsigned char* bytes = nullptr;
    size_t size = 0;
    if (!name || X509_NAME_get0_der(const_cast<X509_NAME*>(name), &bytes, &size) != 1)
        return {};
    return CertBytes(bytes, bytes + size);
}

CertBytes PublicKeyDer(X509* certificate)
{
    const X509_PUBKEY* key = X509_get_X509_PUBKEY(certificate);
    unsigned char* bytes = nullptr;
    const int size = key ? i2d_X509_PUBKEY(const_cast<X509_PUBKEY*>(key), &bytes) : -1;
    if (size <= 0)
        return {};
    CertBytes result(bytes, bytes + size);
    OPENSSL_free(bytes);
    return result;
}

}  // namespace

CCertContext::CCertContext(CertBytes encoded, CertPropertyMap properties, uint64_t order)
    : m_encoded(std::move(encoded)), m_properties(std::move(properties)), m_order(order)
{
    // A stored hash property is dropped, so the map can never disagree with the digest.
    m_properties.erase(kCertPropSha1Hash);
    m_sha1.resize(SHA_DIGEST_LENGTH);
    SHA1(m_encoded.data(), m_encoded.size(), m_sha1.data());
    const unsigned char* cursor = m_encoded.data();
    // The digest is set before parsing, so even an invalid context has one; d2i moves the cursor
    // past what it consumed.
    X509* certificate = d2i_X509(nullptr, &cursor, static_cast<long>(m_encoded.size()));
    if (!certificate)
        return;
    // Trailing bytes would make two different files one certificate.
    m_valid = cursor == m_encoded.data() + m_encoded.size();
    m_subject = NameDer(X509_get_subject_name(certificate));
    m_issuer = NameDer(X509_get_issuer_name(certificate));
    m_publicKey = PublicKeyDer(certificate);
    X509_free(certificate);
}

bool CCertContext::GetProperty(uint32_t id, CertBytes& value) const
{
    if (id == kCertPropSha1Hash) {
        value = m_sha1;
        return true;
    }
    const auto found = m_properties.find(id);
    if (found == m_properties.end()) {
        SetLastCertError(kCertErrorNotFound);
        return false;
    }
    value = found->second;
    return true;
}

}  // namespace platform
