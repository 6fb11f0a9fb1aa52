#pragma once

#include <openssl/evp.h>

#include "core/ByteBuffer.h"

// The eight numbers of an RSA private key in the form the token takes them: unsigned
// big-endian without leading zero bytes, each buffer exactly as long as its number, so
// keys of any size fit. Byte buffers wipe their bytes when they are freed.
struct RsaKeyComponents {
    CByteBuffer modulus;
    CByteBuffer publicExponent;
    CByteBuffer privateExponent;
    CByteBuffer prime1;
    CByteBuffer prime2;
    CByteBuffer exponent1;
    CByteBuffer exponent2;
    CByteBuffer coefficient;
};

// False when the key is not an RSA key or lacks one of the numbers.
bool ReadRsaKeyComponents(const EVP_PKEY* key, RsaKeyComponents& components);

// How the program identifies an RSA key pair: the SHA-1 digest of the modulus written as
// the content of a positive INTEGER (a zero byte in front when its top bit is set). The
// modulus may come from the key or from the certificate; both give the same identifier.
CByteBuffer KeyIdentifier(const CByteBuffer& modulus);
