#pragma once

#include <string>

#include "sim/token-module/SecretBytes.h"

// How the simulated card keeps its secrets at rest: a PIN only as a salted, slow digest
// that can check it; the token key (which seals the values of sensitive attributes) only
// sealed under the PINs that unlock it. Nothing in the store is a secret in the clear.
namespace sim {

std::string MakeVerifier(const SecretBytes& pin);
bool MatchesVerifier(const std::string& verifier, const SecretBytes& pin);

SecretBytes NewTokenKey();
std::string SealUnderPin(const SecretBytes& tokenKey, const SecretBytes& pin);
bool UnsealUnderPin(const std::string& sealed, const SecretBytes& pin, SecretBytes& tokenKey);

// Seals one attribute value; the context (object and attribute) is bound to the seal, so
// a sealed value copied onto another attribute does not open.
std::string SealValue(const SecretBytes& tokenKey, const SecretBytes& value, const std::string& context);
bool UnsealValue(const std::string& sealed, const SecretBytes& tokenKey, const std::string& context, SecretBytes& value);

}  // namespace sim
