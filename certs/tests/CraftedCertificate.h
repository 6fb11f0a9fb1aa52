#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "core/ByteBuffer.h"

// Self-signed certificates that OpenSSL builds and signs with contents its command-line
// tool will not make: raw string values of any type (bad characters, embedded zeros) and
// dates in forms DER does not allow. OpenSSL reads them back, so they stand for what an
// outside issuer may really hand out.
namespace crafted_certificate {

struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// Adds an attribute whose value is these very bytes under this string type (V_ASN1_*).
inline void AddRawEntry(X509_NAME* name, const char* field, int type, const std::string& bytes)
{
    EXPECT_EQ(X509_NAME_add_entry_by_txt(name, field, type, reinterpret_cast<const unsigned char*>(bytes.data()),
                                         static_cast<int>(bytes.size()), -1, 0),
              1)
        << field;
}

// Sets a date from its text as it stands, e.g. "500101000000+0100" (OpenSSL takes offsets).
inline void SetTime(ASN1_TIME* time, int type, const std::string& text)
{
    time->type = type;
    EXPECT_EQ(ASN1_STRING_set(time, text.data(), static_cast<int>(text.size())), 1) << text;
}

// The DER of a certificate with subject and issuer "CN=Crafted" (unless adjust changes
// them), valid from 2025 to 2035, changed by adjust before it is signed.
inline CByteBuffer Make(const std::function<void(X509*)>& adjust)
{
    const std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
    X509Ptr certificate(X509_new());
    if (!key || !certificate) {
        ADD_FAILURE() << "OpenSSL made no key or certificate";
        return CByteBuffer();
    }
    X509* x = certificate.get();
    X509_set_version(x, X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 7);
    AddRawEntry(X509_get_subject_name(x), "CN", V_ASN1_UTF8STRING, "Crafted");
    AddRawEntry(X509_get_issuer_name(x), "CN", V_ASN1_UTF8STRING, "Crafted");
    ASN1_TIME_set_string(X509_getm_notBefore(x), "250101000000Z");
    ASN1_TIME_set_string(X509_getm_notAfter(x), "350101000000Z");
    X509_set_pubkey(x, key.get());
    adjust(x);
    unsigned char* der = nullptr;
    const int length = X509_sign(x, key.get(), EVP_sha256()) > 0 ? i2d_X509(x, &der) : -1;
    if (length <= 0) {
        ADD_FAILURE() << "OpenSSL did not sign the certificate";
        return CByteBuffer();
    }
    CByteBuffer bytes(der, static_cast<size_t>(length));
    OPENSSL_free(der);
    return bytes;
}

// A certificate whose subject is one common name of these bytes and this string type.
inline CByteBuffer WithCommonName(int type, const std::string& bytes)
{
    return Make([&](X509* x) {
        X509_NAME* subject = X509_NAME_new();
        AddRawEntry(subject, "CN", type, bytes);
        X509_set_subject_name(x, subject);
        X509_NAME_free(subject);
    });
}

// A certificate whose common name holds bytes OpenSSL will not write (it converts every name
// to UTF-8 as it encodes it, and refuses characters it cannot convert): it is signed with a
// placeholder value of the same length, whose bytes are then replaced. The signature no
// longer verifies, which nothing here checks. Values up to 127 bytes, whole characters.
inline CByteBuffer WithUnwritableCommonName(int type, const std::string& bytes)
{
    const std::string unit = type == V_ASN1_UNIVERSALSTRING ? std::string("\0\0\0~", 4)
                             : type == V_ASN1_BMPSTRING     ? std::string("\0~", 2)
                                                            : std::string("~");
    std::string placeholder;
    while (placeholder.size() < bytes.size())
        placeholder += unit;
    const CByteBuffer signedDer = WithCommonName(type, placeholder);
    const std::string header = {static_cast<char>(type), static_cast<char>(bytes.size())};
    std::string der(reinterpret_cast<const char*>(signedDer.Data()), signedDer.GetSize());
    const size_t at = der.find(header + placeholder);
    if (placeholder.size() != bytes.size() || bytes.size() > 127 || at == std::string::npos) {
        ADD_FAILURE() << "no placeholder to replace";
        return CByteBuffer();
    }
    der.replace(at + header.size(), bytes.size(), bytes);
    return CByteBuffer(der.data(), der.size());
}

// How OpenSSL reads the DER: null when it refuses it.
inline X509Ptr Parse(const CByteBuffer& der)
{
    const unsigned char* bytes = der.Data();
    return X509Ptr(d2i_X509(nullptr, &bytes, static_cast<long>(der.GetSize())));
}

}  // namespace crafted_certificate
