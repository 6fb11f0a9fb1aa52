#pragma once

#include <openssl/x509.h>

// What a certificate is for, judged from its extensions: an end entity (0 when it says so,
// 1 when nothing says), or a certificate authority (2 when a self-issued version 1
// certificate or a key usage says so, 3 when its basic constraints do).
enum CertificateRole : int {
    ROLE_END_ENTITY = 0,
    ROLE_UNMARKED = 1,
    ROLE_IMPLIED_CA = 2,
    ROLE_CA = 3,
};

CertificateRole GetCertificateRole(X509* certificate);

inline bool IsCaRole(CertificateRole role)
{
    return role == ROLE_IMPLIED_CA || role == ROLE_CA;
}
