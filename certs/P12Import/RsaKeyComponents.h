#pragma once

#include <vector>

#include <openssl/evp.h>

#include "core/ByteBuffer.h"
#include "core/TokenAttribute.h"

// The eight numbers of an RSA private key as token attributes, CKA_MODULUS to
// CKA_COEFFICIENT in the order of the private key template: unsigned big-endian without
// leading zero bytes, each value exactly as long as its number, so keys of any size fit.
// Byte buffers wipe their bytes when they are freed. False, with no attributes, when the
// key is not an RSA key or lacks one of the numbers.
bool ReadRsaKeyComponents(const EVP_PKEY* key, std::vector<CTokenAttribute>& components);

// How the program identifies an RSA key pair: the SHA-1 digest of the modulus written as
// the content of a positive INTEGER (a zero byte in front when its top bit is set). The
// modulus may come from the key or from the certificate; both give the same identifier.
CByteBuffer KeyIdentifier(const CByteBuffer& modulus);
