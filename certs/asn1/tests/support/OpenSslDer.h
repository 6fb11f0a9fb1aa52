#pragma once

#include <openssl/crypto.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

#include "certs/asn1/tests/support/DerText.h"

// OpenSSL's view of a certificate, for differential tests.
struct X509Deleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;

inline X509Ptr ParseWithOpenSsl(const CByteBuffer& der)
{
    const unsigned char* bytes = der.Data();
    return X509Ptr(d2i_X509(nullptr, &bytes, static_cast<long>(der.GetSize())));
}

// The DER that OpenSSL writes for one of its objects, as hexadecimal text.
template <class T, int (*Encode)(const T*, unsigned char**)>
std::string OpenSslDer(const T* object)
{
    unsigned char* out = nullptr;
    const int length = Encode(object, &out);
    std::string der = length > 0 ? HexText(CByteBuffer(out, static_cast<size_t>(length))) : "";
    OPENSSL_free(out);
    return der;
}
