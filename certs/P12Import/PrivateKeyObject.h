#pragma once

#include <p11-kit/pkcs11.h>

#include <openssl/evp.h>

#include "core/ByteBuffer.h"

// Writes an RSA private key as a token object, identified by KeyIdentifier of its modulus,
// unless a private key with the same modulus is on the token already. P12_E_KEY_NOT_RSA
// when the key is not a whole RSA key; otherwise the result of the first token call that
// fails. object is the key found or made; created says which.
CK_RV WritePrivateKeyObject(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session, const EVP_PKEY* key,
                            const CByteBuffer& label, const CByteBuffer& subject, CK_OBJECT_HANDLE& object,
                            bool& created);
