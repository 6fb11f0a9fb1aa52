/*
 * Builds the RSAPublicKey schema: modulus and then publicExponent, both IMPLICIT.
 */
#include "certs/asn1/Pkcs1.h"

namespace pkcs1 {

namespace {
constexpr asn1::Tagging kModule = asn1::Tagging::Implicit;
}

RSAPublicKey::RSAPublicKey()
{
    add(modulus, kModule);
    add(publicExponent, kModule);
}

}  // namespace pkcs1
