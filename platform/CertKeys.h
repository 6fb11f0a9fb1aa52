#pragma once

#include <cstdint>
#include <string>

#include "platform/CertContext.h"

namespace platform {

// Which key container holds a certificate's private key: the certificate's key provider
// info property. Key containers of the software provider are PKCS #8 files of mode 0600 in
// <user root>/certstores/keys/ (mode 0700); other providers (the tokens) keep their keys
// themselves, so nothing can be exported from them here.
struct KeyProviderInfo {
    std::string container;
    std::string provider;
    uint32_t keySpec = 1;  // 1 key exchange, 2 signature
    bool exportable = false;
};

constexpr const char* kSoftwareKeyProvider = "Kestrova Software Key Provider";

CertBytes EncodeKeyProviderInfo(const KeyProviderInfo& info);
bool DecodeKeyProviderInfo(const CertBytes& bytes, KeyProviderInfo& info);

// Stores a private key (PKCS #8 DER) as a new container of the software provider. Fails when
// the name is not a plain file name or the container exists already.
bool CreateKeyContainer(const std::string& container, const CertBytes& pkcs8);

// The certificate's RSA private key as a PRIVATEKEYBLOB: an 8-byte header, "RSA2", the
// modulus size in bits and the public exponent, then modulus, prime 1, prime 2, exponent 1,
// exponent 2, coefficient and private exponent, each little-endian. Fails with the key
// errors of platform/CertError.h: no key property, a container missing or unreadable (bad
// keyset), a key that is not the certificate's (bad public key) or that may not be exported
// (bad key state). The caller wipes the blob.
bool ExportPrivateKeyBlob(const CCertContext& certificate, CertBytes& blob);
// What would stop ExportPrivateKeyBlob, found without building the blob: one of those key
// errors, or 0 when the key can be exported.
uint32_t PrivateKeyExportError(const CCertContext& certificate);

// Overwrites the bytes and empties the vector.
void WipeBytes(CertBytes& bytes);

}  // namespace platform
