#pragma once

#include <memory>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

// Owners for the OpenSSL objects the import holds, so that every path frees them. A
// number may be a private-key component: it is cleared before it is freed.
struct OpenSslDeleter {
    void operator()(PKCS12* p12) const noexcept { PKCS12_free(p12); }
    void operator()(X509* certificate) const noexcept { X509_free(certificate); }
    void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
    void operator()(PKCS8_PRIV_KEY_INFO* info) const noexcept { PKCS8_PRIV_KEY_INFO_free(info); }
    void operator()(BIGNUM* number) const noexcept { BN_clear_free(number); }
    void operator()(STACK_OF(PKCS7) * safes) const noexcept { sk_PKCS7_pop_free(safes, PKCS7_free); }
    void operator()(STACK_OF(PKCS12_SAFEBAG) * bags) const noexcept
    {
        sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    }
};

template <typename T>
using OpenSslPtr = std::unique_ptr<T, OpenSslDeleter>;
