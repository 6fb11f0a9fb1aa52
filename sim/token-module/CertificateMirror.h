#pragma once

#include <string>
#include <vector>

#include <p11-kit/pkcs11.h>

#include "sim/token-module/ObjectViews.h"

namespace sim {

// A search whose only attribute is the certificate mirror class, ended without fetching
// an object, is the program's request to register the token's certificates in the user's
// certificate store.
bool IsRegistrationRequest(const Template& search);

// Writes each mirrored certificate into the user's "MY" store, named by its token label and
// with key provider info naming the token serial and the object's id. Failures are silent:
// the program re-reads the store and shows what is there.
void RegisterCertificates(const std::string& tokenSerial, const std::vector<ObjectData>& mirrors);

}  // namespace sim
