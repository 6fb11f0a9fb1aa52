#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The certificate store's failures, numbered as the program's callers know them from the
// system they were written for.
constexpr uint32_t kCertErrorFileNotFound = 2;
constexpr uint32_t kCertErrorAccessDenied = 5;
constexpr uint32_t kCertErrorInvalidParameter = 87;
constexpr uint32_t kCertErrorBadKey = 0x80090003;          // the key blob is damaged
constexpr uint32_t kCertErrorBadKeyState = 0x8009000B;     // the key may not leave its container
constexpr uint32_t kCertErrorBadPublicKey = 0x80090015;    // the key does not match the certificate
constexpr uint32_t kCertErrorBadKeyset = 0x80090016;       // the key container is missing or unreadable
constexpr uint32_t kCertErrorNotFound = 0x80092004;
constexpr uint32_t kCertErrorNoKeyProperty = 0x8009200B;   // the certificate names no key container
constexpr uint32_t kCertErrorBadEncoding = 0x8009310B;     // not a DER certificate
constexpr uint32_t kCertErrorWriteFailed = 0x8009200F;     // the store's files could not be written

// The error of the calling thread's last failing store call. Every failure sets it to a
// non-zero value; success leaves it alone.
uint32_t GetLastCertError();
// With it, where the code alone does not tell, why in words: the file or folder and the reason
// it was refused (a link of another user on its path, say); empty otherwise.
const std::string& GetLastCertErrorReason();
void SetLastCertError(uint32_t code, std::string reason = std::string());

}  // namespace platform
