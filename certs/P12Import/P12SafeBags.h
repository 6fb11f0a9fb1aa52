#pragma once

#include <cstdint>
#include <vector>

#include <p11-kit/pkcs11.h>

#include "certs/P12Import/OpenSslHandles.h"
#include "core/ByteBuffer.h"

// The password a file's authentication code verified with, in the very form that verified
// (no password and the empty text are different keys), so that the safes and keys are
// decrypted with it too. The copy is wiped when it is dropped.
class P12Password {
public:
    bool IsAccepted() const { return m_accepted; }
    // Null for no password, also before one is accepted.
    const char* Text() const;
    void Accept(const char* text);

private:
    bool m_accepted = false;
    CByteBuffer m_text;  // with its terminating zero; empty for no password
};

// A private key and the certificate of its public key, paired by the local key identifier
// that the file gives both.
struct P12DigitalId {
    bool hasLocalKeyId = false;
    CByteBuffer localKeyId;
    OpenSslPtr<X509> certificate;
    OpenSslPtr<EVP_PKEY> key;
};

// The file's digital IDs, the one whose first bag came last in the file first. A pair
// whose key is not the certificate's key is no digital ID. Any bag or safe that cannot
// be read makes the whole reading fail with its code, leaving the list empty. The keys
// that form no digital ID are counted in looseKeys when it is given.
CK_RV ReadDigitalIds(PKCS12* p12, const P12Password& password, std::vector<P12DigitalId>& digitalIds,
                     uint32_t* looseKeys = nullptr);

// Every certificate of a certificate authority in the file, in file order.
CK_RV ReadCaCertificates(PKCS12* p12, const P12Password& password, std::vector<OpenSslPtr<X509>>& certificates);
