#pragma once

#include <cstdint>

#include <p11-kit/pkcs11.h>
#include <wx/thread.h>

#include "core/ByteBuffer.h"

class CDigitalID;
class CWorkerSignal;

// Reverses the bytes in place: the key blob's little-endian numbers become the big-endian
// strings the token takes.
void ReverseBytes(unsigned char* bytes, size_t length);

// The object id of a key pair written by the program: the SHA-1 digest of the modulus as
// the contents of a DER INTEGER (a 00 byte first when the top bit is set).
CByteBuffer KeyObjectId(const CByteBuffer& modulus);

// Moves a digital ID of the user's "MY" store onto a token: the RSA private key exported
// from its key container becomes a private key object, the certificate (and on request its
// chain) certificate objects beside it. Works on the waiting dialog's logged-in session and
// signals the dialog once at its end. A token failure is reported in result, anything else
// in storeError (never 0 on failure; kKeySizeOutOfRange for a key the token cannot take).
class CTransferThread : public wxThread {
public:
    CTransferThread(CWorkerSignal* signal, const CDigitalID* record, bool importCa, CK_RV* result, uint32_t* storeError,
                    CK_SESSION_HANDLE session, CK_ULONG minKeySize, CK_ULONG maxKeySize);

protected:
    ExitCode Entry() override;

private:
    // The token part; its first failure's result.
    CK_RV WriteToToken(const CByteBuffer& blob);
    CK_RV CreatePrivateKey(const CByteBuffer& blob, const CByteBuffer& id, bool& created);

    CWorkerSignal* m_signal;
    const CDigitalID* m_record;
    bool m_importCa;
    CK_RV* m_result;
    uint32_t* m_storeError;
    CK_SESSION_HANDLE m_session;
    CK_ULONG m_minKeySize;
    CK_ULONG m_maxKeySize;
};
