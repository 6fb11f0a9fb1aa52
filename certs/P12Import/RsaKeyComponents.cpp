/*
 * Reads the eight RSA numbers from an OpenSSL key by parameter name, each into its own buffer, and
 * derives the key identifier by hashing the modulus.
 */
#include "certs/P12Import/RsaKeyComponents.h"

#include <openssl/core_names.h>
#include <openssl/sha.h>

#include "certs/P12Import/OpenSslHandles.h"

namespace {

// Table order fixes attribute order, so the modulus always comes first.
const struct {
    const char* parameter;
    CK_ATTRIBUTE_TYPE attribute;
} kRsaNumbers[] = {
    {OSSL_PKEY_PARAM_RSA_N, CKA_MODULUS},
    {OSSL_PKEY_PARAM_RSA_E, CKA_PUBLIC_EXPONENT},
    {OSSL_PKEY_PARAM_RSA_D, CKA_PRIVATE_EXPONENT},
    {OSSL_PKEY_PARAM_RSA_FACTOR1, CKA_PRIME_1},
    {OSSL_PKEY_PARAM_RSA_FACTOR2, CKA_PRIME_2},
    {OSSL_PKEY_PARAM_RSA_EXPONENT1, CKA_EXPONENT_1},
    {OSSL_PKEY_PARAM_RSA_EXPONENT2, CKA_EXPONENT_2},
    {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, CKA_COEFFICIENT},
};

bool ReadNumber(const EVP_PKEY* key, const char* name, CByteBuffer& bytes)
{
    BIGNUM* raw = nullptr;
    // On success the caller owns the returned number, hence the wrapper below.
    if (EVP_PKEY_get_bn_param(key, name, &raw) != 1)
        return false;
    const OpenSslPtr<BIGNUM> number(raw);
    const int size = BN_num_bytes(number.get());
    // A number of zero has no bytes and counts as missing.
    if (size == 0)
        return false;
    unsigned char* data = bytes.Resize(static_cast<size_t>(size));
    return data != nullptr && BN_bn2bin(number.get(), data) == size;
}

}  // namespace

bool ReadRsaKeyComponents(const EVP_PKEY* key, std::vector<CTokenAttribute>& components)
{
    components.clear();
    if (key == nullptr || EVP_PKEY_is_a(key, "RSA") != 1)
        return false;
    for (const auto& number : kRsaNumbers) {
        CByteBuffer bytes;
        if (!ReadNumber(key, number.parameter, bytes)) {
            components.clear();
            return false;
        }
        components.emplace_back(number.attribute, bytes);
    }
    return true;
}

CByteBuffer KeyIdentifier(const CByteBuffer& modulus)
{
    CByteBuffer integer;
    // For example, a 2048-bit modulus starts with a set bit, so 0x00 plus its 256 bytes, 257 bytes
    // in all, are hashed.
    if (!modulus.IsEmpty() && (modulus.Data()[0] & 0x80) != 0)
        integer = CByteBuffer::FromByte(0x00);
    integer.Append(modulus);
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(integer.Data(), integer.GetSize(), digest);
    return CByteBuffer(digest, sizeof digest);
}
