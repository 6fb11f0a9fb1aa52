#include "certs/P12Import/RsaKeyComponents.h"

#include <openssl/core_names.h>
#include <openssl/sha.h>

#include "certs/P12Import/OpenSslHandles.h"

namespace {

bool ReadNumber(const EVP_PKEY* key, const char* name, CByteBuffer& bytes)
{
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &raw) != 1)
        return false;
    const OpenSslPtr<BIGNUM> number(raw);
    const int size = BN_num_bytes(number.get());
    bytes.Clear();
    if (size == 0)
        return false;
    unsigned char* data = bytes.Resize(static_cast<size_t>(size));
    return data != nullptr && BN_bn2bin(number.get(), data) == size;
}

}  // namespace

bool ReadRsaKeyComponents(const EVP_PKEY* key, RsaKeyComponents& components)
{
    if (key == nullptr || EVP_PKEY_is_a(key, "RSA") != 1)
        return false;
    const struct {
        const char* name;
        CByteBuffer& bytes;
    } numbers[] = {
        {OSSL_PKEY_PARAM_RSA_N, components.modulus},
        {OSSL_PKEY_PARAM_RSA_E, components.publicExponent},
        {OSSL_PKEY_PARAM_RSA_D, components.privateExponent},
        {OSSL_PKEY_PARAM_RSA_FACTOR1, components.prime1},
        {OSSL_PKEY_PARAM_RSA_FACTOR2, components.prime2},
        {OSSL_PKEY_PARAM_RSA_EXPONENT1, components.exponent1},
        {OSSL_PKEY_PARAM_RSA_EXPONENT2, components.exponent2},
        {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, components.coefficient},
    };
    for (const auto& number : numbers) {
        if (!ReadNumber(key, number.name, number.bytes)) {
            components = RsaKeyComponents();
            return false;
        }
    }
    return true;
}

CByteBuffer KeyIdentifier(const CByteBuffer& modulus)
{
    CByteBuffer integer;
    if (!modulus.IsEmpty() && (modulus.Data()[0] & 0x80) != 0)
        integer = CByteBuffer::FromByte(0x00);
    integer.Append(modulus);
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(integer.Data(), integer.GetSize(), digest);
    return CByteBuffer(digest, sizeof digest);
}
