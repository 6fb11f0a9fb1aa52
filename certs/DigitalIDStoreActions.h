#pragma once

#include <p11-kit/pkcs11.h>

#include "core/ByteBuffer.h"
#include "platform/CertContext.h"

// Removes every subkey (one level) of the token cache key of the current user; nothing
// happens when the key cannot be opened.
void ClearTokenCache();

// Copies the one certificate with that SHA-1 from the tokens' provider store into the user's
// "MY" store, marked with property 0x8000 = 1. Null when it cannot: the thread's last
// certificate error then says why and is never 0.
platform::CertContextPtr CopyTokenCertificateToSystemStore(const CByteBuffer& thumbprint);

// Asks the token module to register the token's certificates in the user's store: a search
// on the mirror class alone, ended without fetching an object.
void RequestCertificateRegistration(CK_SESSION_HANDLE session);
