/*
 * Classifies a certificate by its key usage, basic constraints, version and names, with an
 * extension that denies CA status taking precedence.
 */
#include "certs/P12Import/CertificateRole.h"

#include <openssl/x509v3.h>

CertificateRole GetCertificateRole(X509* certificate)
{
    // Fills OpenSSL's cache of the decoded extensions that the flags below come from.
    X509_check_purpose(certificate, -1, 0);
    const uint32_t flags = X509_get_extension_flags(certificate);
    const bool hasKeyUsage = (flags & EXFLAG_KUSAGE) != 0;
    const bool hasBasicConstraints = (flags & EXFLAG_BCONS) != 0;
    const bool isCa = (flags & EXFLAG_CA) != 0;

    // Either denial wins: a key usage without keyCertSign, or basic constraints with CA false,
    // makes an end entity even when the other extension would mark it a CA.
    if ((hasKeyUsage && (X509_get_key_usage(certificate) & KU_KEY_CERT_SIGN) == 0) ||
        (hasBasicConstraints && !isCa))
        return ROLE_END_ENTITY;
    if (hasBasicConstraints)
        return ROLE_CA;
    // Without basic constraints, a version 1 certificate whose subject equals its issuer, or a key
    // usage (here it always allows certificate signing), gives an implied CA.
    const bool selfIssuedV1 = X509_get_version(certificate) == X509_VERSION_1 &&
                              X509_NAME_cmp(X509_get_subject_name(certificate), X509_get_issuer_name(certificate)) == 0;
    if (selfIssuedV1 || hasKeyUsage)
        return ROLE_IMPLIED_CA;
    return ROLE_UNMARKED;
}
