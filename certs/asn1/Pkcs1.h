#pragma once

#include "certs/asn1/Composite.h"
#include "certs/asn1/UniversalTypes.h"

namespace pkcs1 {

// RSAPublicKey ::= SEQUENCE { modulus INTEGER, publicExponent INTEGER }
class RSAPublicKey : public asn1::sequence {
public:
    RSAPublicKey();

    asn1::integer modulus;
    asn1::integer publicExponent;
};

}  // namespace pkcs1
