/*
 * Walks every safe bag of a PKCS #12 file, opening plain and password-encrypted contents, to build
 * what the import writes. ReadDigitalIds groups keys and certificates into records by local key
 * identifier. It keeps only records whose key matches its certificate's public key and counts the
 * other keys as loose. ReadCaCertificates keeps the certificates whose role IsCaRole accepts. When
 * any bag fails, both readers give the error alone, with no partial result.
 */
#include "certs/P12Import/P12SafeBags.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "certs/P12Import/CertificateRole.h"
#include "certs/P12Import/OpenSslErrors.h"
#include "certs/P12Import/P12Import.h"

namespace {

using SafeBagVisitor = std::function<CK_RV(PKCS12_SAFEBAG*)>;

// The safe bags of one content of the authenticated safe.
CK_RV UnpackSafe(PKCS7* safe, const P12Password& password, OpenSslPtr<STACK_OF(PKCS12_SAFEBAG)>& bags)
{
    if (PKCS7_type_is_data(safe)) {
        bags.reset(PKCS12_unpack_p7data(safe));
        return bags ? CKR_OK : P12_E_CORRUPT;
    }
    if (PKCS7_type_is_encrypted(safe)) {
        // Without an accepted password there is nothing to decrypt with, so the caller learns that
        // a password is needed.
        if (!password.IsAccepted())
            return P12_E_PASSWORD_REQUIRED;
        // The authentication code verified with this password, so a safe that will not open
        // with it was locked with another one.
        bags.reset(PKCS12_unpack_p7encdata(safe, password.Text(), -1));
        return bags ? CKR_OK : P12_E_CERTIFICATE_SECOND_PASSWORD;
    }
    // Contents sealed to a recipient's key cannot be read with a password.
    return P12_E_CORRUPT;
}

// Visits every bag of the file in file order; the first failure ends the walk.
CK_RV ForEachSafeBag(PKCS12* p12, const P12Password& password, const SafeBagVisitor& visit)
{
    OpenSslPtr<STACK_OF(PKCS7)> safes(PKCS12_unpack_authsafes(p12));
    if (!safes)
        return P12_E_CORRUPT;
    for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
        OpenSslPtr<STACK_OF(PKCS12_SAFEBAG)> bags;
        // Any nonzero result ends the walk, whether from an unreadable safe or from the visitor.
        if (const CK_RV rv = UnpackSafe(sk_PKCS7_value(safes.get(), i), password, bags))
            return rv;
        for (int j = 0; j < sk_PKCS12_SAFEBAG_num(bags.get()); ++j) {
            if (const CK_RV rv = visit(sk_PKCS12_SAFEBAG_value(bags.get(), j)))
                return rv;
        }
    }
    return CKR_OK;
}

bool IsX509CertificateBag(const PKCS12_SAFEBAG* bag)
{
    // Certificate bags of other types are not X.509, and both readers skip them.
    return PKCS12_SAFEBAG_get_nid(bag) == NID_certBag && PKCS12_SAFEBAG_get_bag_nid(bag) == NID_x509Certificate;
}

// The record that the bag's local key identifier names, made at the front when there is none.
// A bag without an identifier never joins another bag's record.
P12DigitalId& RecordFor(const PKCS12_SAFEBAG* bag, std::vector<P12DigitalId>& records)
{
    const ASN1_TYPE* attribute = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID);
    const bool hasId = attribute != nullptr && attribute->type == V_ASN1_OCTET_STRING;
    CByteBuffer id;
    if (hasId) {
        const ASN1_OCTET_STRING* octets = attribute->value.octet_string;
        id = CByteBuffer(ASN1_STRING_get0_data(octets), static_cast<size_t>(ASN1_STRING_length(octets)));
        const auto found = std::find_if(records.begin(), records.end(), [&](const P12DigitalId& record) {
            return record.hasLocalKeyId && record.localKeyId == id;
        });
        if (found != records.end())
            return *found;
    }
    P12DigitalId record;
    record.hasLocalKeyId = hasId;
    record.localKeyId = id;
    // New records go to the front, so records end up in reverse order of first appearance.
    // Example: a key with id A, a certificate with id A, then a certificate without an id give
    // [certificate without id, A with key and certificate].
    return *records.insert(records.begin(), std::move(record));
}

OpenSslPtr<EVP_PKEY> DecodeKey(const PKCS12_SAFEBAG* bag, const P12Password& password)
{
    // A key bag holds the key unencrypted; only a shrouded bag is decrypted with the password.
    if (PKCS12_SAFEBAG_get_nid(bag) == NID_keyBag)
        return OpenSslPtr<EVP_PKEY>(EVP_PKCS82PKEY(PKCS12_SAFEBAG_get0_p8inf(bag)));
    const OpenSslPtr<PKCS8_PRIV_KEY_INFO> info(PKCS12_decrypt_skey(bag, password.Text(), -1));
    return OpenSslPtr<EVP_PKEY>(info ? EVP_PKCS82PKEY(info.get()) : nullptr);
}

CK_RV AddBag(PKCS12_SAFEBAG* bag, const P12Password& password, std::vector<P12DigitalId>& records)
{
    const int type = PKCS12_SAFEBAG_get_nid(bag);
    // Checked before decoding, so a shrouded key without an accepted password reads as a missing
    // password rather than a second password.
    if (type == NID_pkcs8ShroudedKeyBag && !password.IsAccepted())
        return P12_E_PASSWORD_REQUIRED;
    if (type == NID_keyBag || type == NID_pkcs8ShroudedKeyBag) {
        OpenSslPtr<EVP_PKEY> key = DecodeKey(bag, password);
        if (!key)
            return P12_E_KEY_SECOND_PASSWORD;
        RecordFor(bag, records).key = std::move(key);
    } else if (IsX509CertificateBag(bag)) {
        OpenSslPtr<X509> certificate(PKCS12_SAFEBAG_get1_cert(bag));
        if (!certificate)
            return P12_E_CERTIFICATE_SECOND_PASSWORD;
        RecordFor(bag, records).certificate = std::move(certificate);
    }
    return CKR_OK;
}

bool IsPair(const P12DigitalId& record)
{
    if (!record.key || !record.certificate)
        return false;
    const EVP_PKEY* publicKey = X509_get0_pubkey(record.certificate.get());
    // Sharing an identifier is not enough: the certificate's public key must equal the key itself.
    return publicKey != nullptr && EVP_PKEY_eq(publicKey, record.key.get()) == 1;
}

}  // namespace

const char* P12Password::Text() const
{
    return m_text.IsEmpty() ? nullptr : reinterpret_cast<const char*>(m_text.Data());
}

void P12Password::Accept(const char* text)
{
    m_accepted = true;
    // The terminator is stored too, so for "" the buffer holds one byte and is not empty. Text
    // then gives "" rather than the null that a null form yields.
    m_text = text != nullptr ? CByteBuffer(text, std::strlen(text) + 1) : CByteBuffer();
}

CK_RV ReadDigitalIds(PKCS12* p12, const P12Password& password, std::vector<P12DigitalId>& digitalIds,
                     uint32_t* looseKeys)
{
    std::vector<P12DigitalId> records;
    const CK_RV rv =
        ForEachSafeBag(p12, password, [&](PKCS12_SAFEBAG* bag) { return AddBag(bag, password, records); });
    LogOpenSslErrors("reading the digital IDs of a PKCS #12 file");
    // Outputs are reset before the result is checked, so on failure the caller sees no digital IDs
    // and no loose keys.
    digitalIds.clear();
    if (looseKeys != nullptr)
        *looseKeys = 0;
    if (rv != CKR_OK)
        return rv;
    // A record with a certificate but no key is dropped without being counted.
    for (P12DigitalId& record : records) {
        if (IsPair(record))
            digitalIds.push_back(std::move(record));
        else if (record.key && looseKeys != nullptr)
            ++*looseKeys;
    }
    return CKR_OK;
}

CK_RV ReadCaCertificates(PKCS12* p12, const P12Password& password, std::vector<OpenSslPtr<X509>>& certificates)
{
    std::vector<OpenSslPtr<X509>> found;
    const CK_RV rv = ForEachSafeBag(p12, password, [&](PKCS12_SAFEBAG* bag) -> CK_RV {
        if (!IsX509CertificateBag(bag))
            return CKR_OK;
        OpenSslPtr<X509> certificate(PKCS12_SAFEBAG_get1_cert(bag));
        if (!certificate)
            return P12_E_CERTIFICATE_SECOND_PASSWORD;
        if (IsCaRole(GetCertificateRole(certificate.get())))
            found.push_back(std::move(certificate));
        return CKR_OK;
    });
    LogOpenSslErrors("reading the CA certificates of a PKCS #12 file");
    certificates.clear();
    // On failure, the certificates found so far are discarded with found.
    if (rv == CKR_OK)
        certificates = std::move(found);
    return rv;
}
