/*
 * Turns certificate and RSA key files, in PEM or DER form, into PKCS #11 attribute templates. Each
 * function first reads the file through a memory BIO as PEM and falls back to DER on the same
 * bytes. It then fills result with CKA_CLASS and the type attribute, followed by the values
 * OpenSSL gives back: Der encodes names, serials and certificates, and AddNumber copies RSA
 * numbers. On failure, error holds the reason and the function returns false.
 */
#include "sim/control/ObjectImport.h"

#include <memory>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "sim/token-module/ObjectRules.h"

namespace simcontrol {

namespace {

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;
using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

Bio OpenMemory(const std::string& file)
{
    // The BIO reads the string's bytes in place, so file must outlive it; each caller holds both
    // within the same scope.
    return Bio(BIO_new_mem_buf(file.data(), static_cast<int>(file.size())), BIO_free);
}

template <typename Object, typename Write>
std::string Der(const Object* object, Write write)
{
    // The i2d function is called twice: with a null output it returns the encoded length, and the
    // second call writes into der and advances out. A length of zero or less yields an empty
    // string.
    const int length = write(object, nullptr);
    if (length <= 0)
        return {};
    std::string der(static_cast<size_t>(length), '\0');
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    write(object, &out);
    return der;
}

// The content octets of a DER element: the element without its tag and length.
std::string ContentOctets(const std::string& der)
{
    if (der.size() < 2)
        return {};
    const auto first = static_cast<unsigned char>(der[1]);
    // A short-form length fits in the second byte; in long form, its low bits count the length
    // bytes that follow. For a serial encoded 02 02 01 00, header is 2 and the result is 01 00; a
    // length byte of 0x81 makes header 3.
    const size_t header = first < 0x80 ? 2 : 2 + (first & 0x7F);
    return der.size() < header ? std::string() : der.substr(header);
}

std::string Ulong(CK_ULONG value)
{
    return sim::UlongValue(value);
}

bool AddNumber(const EVP_PKEY* key, const char* name, CK_ATTRIBUTE_TYPE type, sim::Template& result)
{
    BIGNUM* number = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &number) != 1)
        return false;
    // BN_bn2bin writes the number big-endian with no leading zero bytes, so a 2048-bit modulus
    // gives 256 bytes. BN_clear_free wipes OpenSSL's copy once it has been taken.
    std::string bytes(static_cast<size_t>(BN_num_bytes(number)), '\0');
    BN_bn2bin(number, reinterpret_cast<unsigned char*>(bytes.data()));
    BN_clear_free(number);
    result.emplace_back(type, std::move(bytes));
    return true;
}

}  // namespace

bool CertificateTemplate(const std::string& file, sim::Template& result, std::string& error)
{
    Bio pem = OpenMemory(file);
    // A file that is not PEM leaves certificate null, and the DER parse then reads the raw bytes
    // from the start.
    Certificate certificate(pem ? PEM_read_bio_X509(pem.get(), nullptr, nullptr, nullptr) : nullptr, X509_free);
    if (!certificate) {
        const auto* in = reinterpret_cast<const unsigned char*>(file.data());
        certificate.reset(d2i_X509(nullptr, &in, static_cast<long>(file.size())));
    }
    if (!certificate) {
        error = "not an X.509 certificate in DER or PEM form";
        return false;
    }
    // CKA_SERIAL_NUMBER holds only the INTEGER's content octets, while subject, issuer and value
    // are whole DER encodings.
    result = {
        {CKA_CLASS, Ulong(CKO_CERTIFICATE)},
        {CKA_CERTIFICATE_TYPE, Ulong(CKC_X_509)},
        {CKA_SUBJECT, Der(X509_get_subject_name(certificate.get()), i2d_X509_NAME)},
        {CKA_ISSUER, Der(X509_get_issuer_name(certificate.get()), i2d_X509_NAME)},
        {CKA_SERIAL_NUMBER, ContentOctets(Der(X509_get0_serialNumber(certificate.get()), i2d_ASN1_INTEGER))},
        {CKA_VALUE, Der(certificate.get(), i2d_X509)},
    };
    return true;
}

bool RsaKeyTemplate(const std::string& file, bool privateKey, sim::Template& result, std::string& error)
{
    Bio pem = OpenMemory(file);
    Key key(nullptr, EVP_PKEY_free);
    const auto* in = reinterpret_cast<const unsigned char*>(file.data());
    if (privateKey) {
        key.reset(pem ? PEM_read_bio_PrivateKey(pem.get(), nullptr, nullptr, nullptr) : nullptr);
        if (!key)
            key.reset(d2i_AutoPrivateKey(nullptr, &in, static_cast<long>(file.size())));
    } else {
        key.reset(pem ? PEM_read_bio_PUBKEY(pem.get(), nullptr, nullptr, nullptr) : nullptr);
        if (!key)
            key.reset(d2i_PUBKEY(nullptr, &in, static_cast<long>(file.size())));
    }
    // The base id check accepts only keys of type RSA, so other kinds, such as EC keys, are
    // refused with the same message.
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
        error = privateKey ? "not an RSA private key in DER or PEM form" : "not an RSA public key in DER or PEM form";
        return false;
    }
    result = {
        {CKA_CLASS, Ulong(privateKey ? CKO_PRIVATE_KEY : CKO_PUBLIC_KEY)},
        {CKA_KEY_TYPE, Ulong(CKK_RSA)},
    };
    // Attributes are appended in order, modulus and public exponent first. The private exponent,
    // both primes, both exponents and the coefficient follow only for a private key, and the &&
    // chain stops at the first number the key does not have.
    bool complete = AddNumber(key.get(), OSSL_PKEY_PARAM_RSA_N, CKA_MODULUS, result) &&
                    AddNumber(key.get(), OSSL_PKEY_PARAM_RSA_E, CKA_PUBLIC_EXPONENT, result);
    if (complete && privateKey) {
        complete = AddNumber(key.get(), OSSL_PKEY_PARAM_RSA_D, CKA_PRIVATE_EXPONENT, result) &&
                   AddNumber(key.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, CKA_PRIME_1, result) &&
                   AddNumber(key.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, CKA_PRIME_2, result) &&
                   AddNumber(key.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, CKA_EXPONENT_1, result) &&
                   AddNumber(key.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, CKA_EXPONENT_2, result) &&
                   AddNumber(key.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, CKA_COEFFICIENT, result);
    }
    if (!complete) {
        // The partial template, which may already hold private numbers, is wiped before the
        // function fails.
        sim::WipeTemplate(result);
        error = "the RSA key lacks some of its parts";
        return false;
    }
    return true;
}

}  // namespace simcontrol
