#pragma once

#include <string>

#include <p11-kit/pkcs11.h>
#include <wx/string.h>

#include "core/ByteBuffer.h"

class CCertificate;

// Writing X.509 certificates to a token as certificate objects, on a read-write session that
// the caller has opened and logged in. A certificate with the same issuer and serial number
// already on the token counts as written, whatever its label, identifier or value, so
// everything here may be repeated safely. Failures of the token come back as its CK_RV;
// CKR_FUNCTION_FAILED stands for everything else (a file that cannot be read, no
// certificate in it, a folder that cannot be opened).

// The token label of every certificate and key object the program writes unless the user
// gives one: "<subject CN>'s <issuer CN> ID", or "<subject CN> issued by <issuer CN>" for a
// certificate that may sign certificates.
wxString CertificateLabel(const CCertificate& certificate);

// The label in the form the token takes it: UTF-8 without a terminator.
CByteBuffer CertificateLabelBytes(const CCertificate& certificate);

// Writes the certificate with this label and identifier through the given module. An
// undecodable certificate is refused with CKR_FUNCTION_FAILED.
CK_RV WriteCertificateObject(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session,
                             const CCertificate& certificate, const CByteBuffer& label, const CByteBuffer& id);

// The entry points below go through the program's module and label the certificate with
// CertificateLabel.
CK_RV ImportCertificateObject(CK_SESSION_HANDLE session, const CByteBuffer& der, const CByteBuffer& id);
// Identified by the SHA-1 digest of the whole DER certificate.
CK_RV ImportCertificateFromDer(CK_SESSION_HANDLE session, const CByteBuffer& der);
// The content of a PEM or DER file.
CK_RV ImportCertificateContent(CK_SESSION_HANDLE session, const std::string& content);
// A PEM or DER file, read as ReadImportFile reads it: anything else is refused.
CK_RV ImportCertificateFile(CK_SESSION_HANDLE session, const wxString& path);
// Every certificate file of the folder that kCertificateFilePatterns picks, pattern by pattern
// ("*.cer" files first, then "*.der" files, ...); the first failure ends it.
CK_RV ImportCertificateDirectory(CK_SESSION_HANDLE session, const wxString& directory);
