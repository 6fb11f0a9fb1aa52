#pragma once

#include <cstdint>

#include <p11-kit/pkcs11.h>

#include "core/ByteBuffer.h"

class CDigitalID;

// Reverses the bytes in place: the key blob's little-endian numbers become the big-endian
// strings the token takes.
void ReverseBytes(unsigned char* bytes, size_t length);

// The object id of a key pair written by the program: the SHA-1 digest of the modulus as
// the contents of a DER INTEGER (a 00 byte first when the top bit is set).
CByteBuffer KeyObjectId(const CByteBuffer& modulus);

// Moves a digital ID of the user's "MY" store onto a token: the RSA private key exported
// from its key container becomes a private key object, the certificate (and on request its
// chain) certificate objects beside it. Works on the dialog's logged-in session; Entry runs on
// the thread of the dialog's wait. Entry gives a token failure, storeError anything else (never
// 0 on failure; kKeySizeOutOfRange for a key the token cannot take).
class CTransferThread {
public:
    CTransferThread(const CDigitalID* record, bool importCa, uint32_t* storeError, CK_SESSION_HANDLE session,
                    CK_ULONG minKeySize, CK_ULONG maxKeySize);

    CK_RV Entry();

private:
    // The token part; its first failure's result.
    CK_RV WriteToToken(const CByteBuffer& blob);
    CK_RV CreatePrivateKey(const CByteBuffer& blob, const CByteBuffer& id, bool& created);

    const CDigitalID* m_record;
    bool m_importCa;
    uint32_t* m_storeError;
    CK_SESSION_HANDLE m_session;
    CK_ULONG m_minKeySize;
    CK_ULONG m_maxKeySize;
};
