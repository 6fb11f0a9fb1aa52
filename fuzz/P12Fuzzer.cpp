// Feeds arbitrary bytes to the PKCS #12 reading path in two ways.
//
// As a whole file: the open and password check as the import calls them, then the safe bag
// walk as if the password had been accepted. A mutated file rarely gets that far, since
// its structure or its authentication code breaks first.
//
// As bag contents: the input is cut into a certificate, a PKCS #8 private key and a further
// safe's contents, and OpenSSL packs them into a well-formed file with the fixed password
// and a valid authentication code. The import then opens that file, so every mutation
// reaches the safe bag walk, the decryption of the shrouded key and the decoding of the
// certificate and key.
//
// Layout of the input for the second way: one byte of options (Option), then up to three
// parts, each a two-byte big-endian length and that many bytes (cut at the end of the input).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include "certs/P12Import/CertificateRole.h"
#include "certs/P12Import/OpenSslHandles.h"
#include "certs/P12Import/P12Import.h"
#include "certs/P12Import/P12SafeBags.h"
#include "certs/P12Import/RsaKeyComponents.h"

namespace {

constexpr const char* kPassword = "fuzz";
// Single iterations keep each input fast; the reading code does not depend on the count.
constexpr int kIterations = 1;
constexpr int kPbe = NID_pbe_WithSHA1And3_Key_TripleDES_CBC;

enum Option : uint8_t {
    ENCRYPTED_CERTIFICATES = 0x01,  // the certificate's safe is encrypted with the password
    PLAIN_KEY = 0x02,               // a keyBag when the key parses, else a shrouded key bag
    LOCAL_KEY_IDS = 0x04,           // both bags carry the same local key identifier
    KEY_FIRST = 0x08,               // the key's safe comes before the certificate's
};

struct Deleter {
    void operator()(ASN1_TYPE* value) const { ASN1_TYPE_free(value); }
    void operator()(PKCS7* safe) const { PKCS7_free(safe); }
    void operator()(X509_SIG* shrouded) const { X509_SIG_free(shrouded); }
    void operator()(X509_ALGOR* algorithm) const { X509_ALGOR_free(algorithm); }
    void operator()(ASN1_OCTET_STRING* octets) const { ASN1_OCTET_STRING_free(octets); }
};
template <typename T>
using Owned = std::unique_ptr<T, Deleter>;

struct Part {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// The next length-prefixed part, cut at the end of the input.
Part NextPart(const uint8_t*& data, size_t& size)
{
    Part part;
    if (size < 2) {
        size = 0;
        return part;
    }
    const size_t length = (static_cast<size_t>(data[0]) << 8) | data[1];
    part.data = data + 2;
    part.size = length < size - 2 ? length : size - 2;
    data += 2 + part.size;
    size -= 2 + part.size;
    return part;
}

// The bytes as they stand, as an ANY whose encoding is exactly these bytes.
Owned<ASN1_TYPE> RawValue(const Part& part)
{
    Owned<ASN1_TYPE> value(ASN1_TYPE_new());
    ASN1_STRING* bytes = ASN1_STRING_type_new(V_ASN1_SEQUENCE);
    if (!value || bytes == nullptr || ASN1_STRING_set(bytes, part.data, static_cast<int>(part.size)) != 1) {
        ASN1_STRING_free(bytes);
        return nullptr;
    }
    ASN1_TYPE_set(value.get(), V_ASN1_SEQUENCE, bytes);
    return value;
}

PKCS12_SAFEBAG* CertificateBag(const Part& part)
{
    const Owned<ASN1_TYPE> value = RawValue(part);
    return value ? PKCS12_item_pack_safebag(value.get(), ASN1_ITEM_rptr(ASN1_ANY), NID_x509Certificate, NID_certBag)
                 : nullptr;
}

// A pkcs8ShroudedKeyBag whose decrypted content is the part's bytes, whatever they are.
PKCS12_SAFEBAG* ShroudedKeyBag(const Part& part)
{
    static unsigned char salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const Owned<ASN1_TYPE> value = RawValue(part);
    const Owned<X509_ALGOR> algorithm(PKCS5_pbe_set(kPbe, kIterations, salt, sizeof salt));
    if (!value || !algorithm)
        return nullptr;
    const Owned<ASN1_OCTET_STRING> encrypted(
        PKCS12_item_i2d_encrypt(algorithm.get(), ASN1_ITEM_rptr(ASN1_ANY), kPassword, -1, value.get(), 1));
    Owned<X509_SIG> shrouded(X509_SIG_new());
    if (!encrypted || !shrouded)
        return nullptr;
    X509_ALGOR* shroudedAlgorithm = nullptr;
    ASN1_OCTET_STRING* shroudedOctets = nullptr;
    X509_SIG_getm(shrouded.get(), &shroudedAlgorithm, &shroudedOctets);
    if (X509_ALGOR_copy(shroudedAlgorithm, algorithm.get()) != 1 ||
        ASN1_STRING_copy(shroudedOctets, encrypted.get()) != 1)
        return nullptr;
    PKCS12_SAFEBAG* bag = PKCS12_SAFEBAG_create0_pkcs8(shrouded.get());
    if (bag != nullptr)
        shrouded.release();
    return bag;
}

PKCS12_SAFEBAG* KeyBag(const Part& part, bool plain)
{
    if (plain) {
        const unsigned char* bytes = part.data;
        PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &bytes, static_cast<long>(part.size));
        PKCS12_SAFEBAG* bag = info != nullptr ? PKCS12_SAFEBAG_create0_p8inf(info) : nullptr;
        if (bag != nullptr)
            return bag;
        PKCS8_PRIV_KEY_INFO_free(info);
    }
    return ShroudedKeyBag(part);
}

// A safe holding the one bag; it takes the bag.
PKCS7* SafeOf(PKCS12_SAFEBAG* bag, bool encrypted, bool localKeyId)
{
    if (bag == nullptr)
        return nullptr;
    static unsigned char id[] = {0x01};
    if (localKeyId)
        PKCS12_add_localkeyid(bag, id, sizeof id);
    OpenSslPtr<STACK_OF(PKCS12_SAFEBAG)> bags(sk_PKCS12_SAFEBAG_new_null());
    if (!bags || sk_PKCS12_SAFEBAG_push(bags.get(), bag) <= 0) {
        PKCS12_SAFEBAG_free(bag);
        return nullptr;
    }
    return encrypted ? PKCS12_pack_p7encdata(kPbe, kPassword, -1, nullptr, 0, kIterations, bags.get())
                     : PKCS12_pack_p7data(bags.get());
}

// A pkcs7-data safe whose SafeContents are the part's bytes as they stand.
PKCS7* RawSafe(const Part& part)
{
    Owned<PKCS7> safe(PKCS7_new());
    if (!safe || PKCS7_set_type(safe.get(), NID_pkcs7_data) != 1 ||
        ASN1_OCTET_STRING_set(safe->d.data, part.data, static_cast<int>(part.size)) != 1)
        return nullptr;
    return safe.release();
}

// The file OpenSSL makes around the bag contents; empty when it cannot.
std::vector<uint8_t> BuildFile(const uint8_t* data, size_t size)
{
    if (size == 0)
        return {};
    const uint8_t options = data[0];
    ++data;
    --size;
    const Part certificate = NextPart(data, size);
    const Part key = NextPart(data, size);
    const Part further = NextPart(data, size);

    OpenSslPtr<STACK_OF(PKCS7)> safes(sk_PKCS7_new_null());
    const bool ids = (options & LOCAL_KEY_IDS) != 0;
    // An empty part leaves its bag out, so that files of certificates alone are made too.
    PKCS7* certificateSafe = certificate.size > 0 ? SafeOf(CertificateBag(certificate),
                                                           (options & ENCRYPTED_CERTIFICATES) != 0, ids)
                                                  : nullptr;
    PKCS7* keySafe = key.size > 0 ? SafeOf(KeyBag(key, (options & PLAIN_KEY) != 0), false, ids) : nullptr;
    PKCS7* ordered[] = {certificateSafe, keySafe, further.size > 0 ? RawSafe(further) : nullptr};
    if ((options & KEY_FIRST) != 0)
        std::swap(ordered[0], ordered[1]);
    for (PKCS7* safe : ordered) {
        if (safe != nullptr && (!safes || sk_PKCS7_push(safes.get(), safe) <= 0))
            PKCS7_free(safe);
    }
    if (!safes)
        return {};
    const OpenSslPtr<PKCS12> p12(PKCS12_add_safes(safes.get(), 0));
    if (!p12 || PKCS12_set_mac(p12.get(), kPassword, -1, nullptr, 0, kIterations, EVP_sha1()) != 1)
        return {};
    unsigned char* der = nullptr;
    const int length = i2d_PKCS12(p12.get(), &der);
    if (length <= 0)
        return {};
    std::vector<uint8_t> file(der, der + length);
    OPENSSL_free(der);
    return file;
}

void ReadThroughHandle(const uint8_t* data, size_t size)
{
    FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (file == nullptr)
        return;
    P12ImportHandle* handle = nullptr;
    if (P12Open(file, &handle) != CKR_OK)
        return;
    uint32_t count = 0;
    P12GetDigitalIdCount(handle, &count);
    if (P12SetPassword(handle, kPassword) == CKR_OK) {
        P12GetDigitalIdCount(handle, &count);
        P12GetLooseKeyCount(handle, &count);
        P12GetCaCertificateCount(handle, &count);
    }
    P12Close(handle);
}

void WalkBags(PKCS12* p12, const P12Password& password)
{
    std::vector<P12DigitalId> digitalIds;
    ReadDigitalIds(p12, password, digitalIds);
    for (const P12DigitalId& digitalId : digitalIds) {
        std::vector<CTokenAttribute> components;
        if (ReadRsaKeyComponents(digitalId.key.get(), components))
            KeyIdentifier(components.front().GetValue());
        GetCertificateRole(digitalId.certificate.get());
    }
    std::vector<OpenSslPtr<X509>> certificates;
    ReadCaCertificates(p12, password, certificates);
}

void ReadAsFile(const uint8_t* data, size_t size)
{
    ReadThroughHandle(data, size);
    const unsigned char* bytes = data;
    const OpenSslPtr<PKCS12> p12(d2i_PKCS12(nullptr, &bytes, static_cast<long>(size)));
    if (!p12)
        return;
    P12Password none;
    WalkBags(p12.get(), none);
    P12Password accepted;
    accepted.Accept(kPassword);
    WalkBags(p12.get(), accepted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    ReadAsFile(data, size);
    const std::vector<uint8_t> built = BuildFile(data, size);
    if (!built.empty())
        ReadAsFile(built.data(), built.size());
    return 0;
}
