/*
 * Implements the P12 import calls over OpenSSL. P12Open parses the whole file into a
 * P12ImportHandle, and P12SetPassword verifies the authentication code and stores the password
 * form that passed. Every count or import call then reads the safe bags again through
 * ReadDigitalIds or ReadCaCertificates with that stored form. Digital IDs and CA certificates are
 * addressed by index into those fresh reads, so an index holds only for the same handle. OpenSSL's
 * error queue is drained into the log after each step.
 */
#include "certs/P12Import/P12Import.h"

#include <new>
#include <vector>

#include <openssl/provider.h>

#include <wx/log.h>

#include "certs/Certificate.h"
#include "certs/CertificateWriter.h"
#include "certs/P12Import/OpenSslErrors.h"
#include "certs/P12Import/OpenSslHandles.h"
#include "certs/P12Import/P12SafeBags.h"
#include "certs/P12Import/PrivateKeyObject.h"
#include "certs/P12Import/RsaKeyComponents.h"
#include "core/Settings.h"

// Owns the parsed file; password stays unaccepted until P12SetPassword succeeds, and after that a
// second call is refused.
struct P12ImportHandle {
    OpenSslPtr<PKCS12> pkcs12;
    P12Password password;
};

namespace {

// Loads one provider for the rest of the process; a provider that will not load is said
// once in the log, since files that need it will then not open.
OSSL_PROVIDER* LoadProvider(const char* name)
{
    // A null library context loads into the default one that the later PKCS #12 calls use.
    OSSL_PROVIDER* const provider = OSSL_PROVIDER_load(nullptr, name);
    if (provider == nullptr) {
        LogOpenSslErrors("loading a provider");
        wxLogWarning("The OpenSSL provider \"%s\" could not be loaded: PKCS #12 files that need its algorithms "
                     "cannot be read.",
                     name);
    }
    return provider;
}

// Files from older exporters protect their certificates with RC2, which only the legacy
// provider offers; loading a provider by hand stops the default one from loading by
// itself, so both are loaded, once, for the rest of the process.
void LoadPkcs12Providers()
{
    // Function-local statics: the loads happen on the first call only, even across threads, and
    // the providers are never unloaded.
    static OSSL_PROVIDER* const legacy = LoadProvider("legacy");
    static OSSL_PROVIDER* const standard = LoadProvider("default");
    (void)legacy;
    (void)standard;
}

// The candidate forms of the password, in the order they are tried.
std::vector<const char*> PasswordForms(const char* password)
{
    // Example: null gives {null, ""} and "" gives {"", null}, so an empty entry tries both,
    // starting with the form given; any other text is tried alone.
    if (password == nullptr)
        return {nullptr, ""};
    if (*password == '\0')
        return {"", nullptr};
    return {password};
}

CByteBuffer DerOf(X509* certificate)
{
    unsigned char* der = nullptr;
    // Given a null pointer, i2d_X509 allocates the DER itself; the bytes are copied out and that
    // buffer is freed. On failure, the empty buffer goes on to the caller's decode check.
    const int length = i2d_X509(certificate, &der);
    if (length <= 0)
        return CByteBuffer();
    CByteBuffer bytes(der, static_cast<size_t>(length));
    OPENSSL_free(der);
    return bytes;
}

// Writes the digital ID's key and certificate under the caller's label, or under the
// certificate's label when there is none.
CK_RV WriteDigitalId(P12ImportHandle* handle, int32_t index, uint32_t flags, CK_FUNCTION_LIST_PTR functions,
                     CK_SESSION_HANDLE session, const CByteBuffer* label, uint32_t minimumBits, uint32_t maximumBits)
{
    if (handle == nullptr || functions == nullptr)
        return P12_E_INVALID_ARGUMENT;
    std::vector<P12DigitalId> digitalIds;
    // Every call reads the file's digital IDs again; a failed read and an index out of range both
    // give P12_E_DIGITAL_ID_NOT_FOUND.
    if (ReadDigitalIds(handle->pkcs12.get(), handle->password, digitalIds) != CKR_OK || index < 0 ||
        static_cast<size_t>(index) >= digitalIds.size())
        return P12_E_DIGITAL_ID_NOT_FOUND;
    const P12DigitalId& digitalId = digitalIds[static_cast<size_t>(index)];
    const CCertificate certificate(DerOf(digitalId.certificate.get()));
    if (certificate.HasDecodeError())
        return P12_E_CORRUPT;
    // A caller's label is used as given, even when empty; only null falls back to the
    // certificate's label.
    const CByteBuffer objectLabel = label != nullptr ? *label : CertificateLabelBytes(certificate);

    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
    bool keyCreated = false;
    if ((flags & P12_IMPORT_PRIVATE_KEY) != 0) {
        if (!certificate.IsRsaKey())
            return P12_E_KEY_NOT_RSA;
        // Sizes come from the certificate's public key. A 4096-bit key against a maximum of 2048
        // is refused here, before anything is written.
        if (certificate.GetKeySize() < minimumBits)
            return P12_E_KEY_TOO_SMALL;
        if (certificate.GetKeySize() > maximumBits)
            return P12_E_KEY_TOO_LARGE;
        const CK_RV rv = WritePrivateKeyObject(functions, session, digitalId.key.get(), objectLabel,
                                               certificate.GetSubjectDer(), key, keyCreated);
        if (rv != CKR_OK)
            return rv;
    }
    if ((flags & P12_IMPORT_CERTIFICATE) != 0) {
        // Whatever the certificate's role, it keeps its key's identifier, so that the two pair
        // on the token.
        const CK_RV rv = WriteCertificateObject(functions, session, certificate, objectLabel,
                                                KeyIdentifier(certificate.GetModulus()));
        // Only a key this call created is removed, so a failed certificate write leaves no lone
        // key behind; the destroy's own result is ignored and rv is returned.
        if (rv != CKR_OK && keyCreated)
            functions->C_DestroyObject(session, key);
        return rv;
    }
    return CKR_OK;
}

CK_RV ImportDigitalId(P12ImportHandle* handle, int32_t index, uint32_t flags, CK_FUNCTION_LIST_PTR functions,
                      CK_SESSION_HANDLE session, const CByteBuffer* label, uint32_t minimumBits, uint32_t maximumBits)
{
    const CK_RV rv = WriteDigitalId(handle, index, flags, functions, session, label, minimumBits, maximumBits);
    // Drained on success too.
    LogOpenSslErrors("writing a digital ID");
    return rv;
}

}  // namespace

CK_RV P12Open(FILE* file, P12ImportHandle** handle)
{
    if (file == nullptr)
        return P12_E_INVALID_ARGUMENT;
    if (handle == nullptr) {
        // The stream is closed here as well, keeping the rule that P12Open always closes it.
        std::fclose(file);
        return P12_E_INVALID_ARGUMENT;
    }
    // Loaded before the parse, so that later decryption finds the legacy algorithms.
    LoadPkcs12Providers();
    OpenSslPtr<PKCS12> pkcs12(d2i_PKCS12_fp(file, nullptr));
    std::fclose(file);
    LogOpenSslErrors("reading a PKCS #12 file");
    if (!pkcs12)
        return P12_E_FILE_FORMAT;
    *handle = new (std::nothrow) P12ImportHandle;
    if (*handle == nullptr)
        return P12_E_OUT_OF_MEMORY;
    (*handle)->pkcs12 = std::move(pkcs12);
    return CKR_OK;
}

CK_RV P12Close(P12ImportHandle* handle)
{
    if (handle == nullptr)
        return P12_E_INVALID_ARGUMENT;
    delete handle;
    return CKR_OK;
}

CK_RV P12SetPassword(P12ImportHandle* handle, const char* password)
{
    if (handle == nullptr)
        return P12_E_INVALID_ARGUMENT;
    if (handle->password.IsAccepted())
        return P12_E_PASSWORD_ALREADY_SET;
    // A file without an authentication code is refused outright, since the password could not be
    // verified against anything.
    if (PKCS12_mac_present(handle->pkcs12.get()) != 1)
        return P12_E_NO_MAC;
    CK_RV rv = P12_E_WRONG_PASSWORD;
    // The first form that verifies the authentication code is stored, so later decryption uses
    // exactly that form. If none verifies, the result stays P12_E_WRONG_PASSWORD and nothing is
    // stored.
    for (const char* form : PasswordForms(password)) {
        if (PKCS12_verify_mac(handle->pkcs12.get(), form, -1) == 1) {
            handle->password.Accept(form);
            rv = CKR_OK;
            break;
        }
    }
    LogOpenSslErrors("checking a PKCS #12 password");
    return rv;
}

CK_RV P12GetCaCertificateCount(P12ImportHandle* handle, uint32_t* count)
{
    if (handle == nullptr || count == nullptr)
        return P12_E_INVALID_ARGUMENT;
    std::vector<OpenSslPtr<X509>> certificates;
    const CK_RV rv = ReadCaCertificates(handle->pkcs12.get(), handle->password, certificates);
    *count = static_cast<uint32_t>(certificates.size());
    return rv;
}

CK_RV P12GetDigitalIdCount(P12ImportHandle* handle, uint32_t* count)
{
    if (handle == nullptr || count == nullptr)
        return P12_E_INVALID_ARGUMENT;
    std::vector<P12DigitalId> digitalIds;
    const CK_RV rv = ReadDigitalIds(handle->pkcs12.get(), handle->password, digitalIds);
    *count = static_cast<uint32_t>(digitalIds.size());
    return rv;
}

CK_RV P12GetLooseKeyCount(P12ImportHandle* handle, uint32_t* count)
{
    if (handle == nullptr || count == nullptr)
        return P12_E_INVALID_ARGUMENT;
    std::vector<P12DigitalId> digitalIds;
    // digitalIds is needed only for the call; count gets the keys that formed no pair, or 0 on
    // failure.
    return ReadDigitalIds(handle->pkcs12.get(), handle->password, digitalIds, count);
}

CK_RV P12ImportCaCertificate(P12ImportHandle* handle, int32_t index, CK_FUNCTION_LIST_PTR functions,
                             CK_SESSION_HANDLE session)
{
    if (handle == nullptr || functions == nullptr)
        return P12_E_INVALID_ARGUMENT;
    std::vector<OpenSslPtr<X509>> certificates;
    if (const CK_RV rv = ReadCaCertificates(handle->pkcs12.get(), handle->password, certificates))
        return rv;
    if (index < 0 || static_cast<size_t>(index) >= certificates.size())
        return P12_E_SIGNER_NOT_FOUND;
    const CCertificate certificate(DerOf(certificates[static_cast<size_t>(index)].get()));
    if (certificate.HasDecodeError())
        return P12_E_CORRUPT;
    // In the compatible form, the default, a CA certificate is identified by the one byte 0.
    const bool netscapeIds = GetSettings().ReadSettingBool(wxS("kestrova.p12.keepnetscapecompatibility"), true);
    const CByteBuffer id = netscapeIds ? CByteBuffer::FromByte(0x00) : KeyIdentifier(certificate.GetModulus());
    return WriteCertificateObject(functions, session, certificate, CertificateLabelBytes(certificate), id);
}

CK_RV P12ImportDigitalId(P12ImportHandle* handle, int32_t index, uint32_t flags, CK_FUNCTION_LIST_PTR functions,
                         CK_SESSION_HANDLE session, const CByteBuffer& label, uint32_t minimumBits,
                         uint32_t maximumBits)
{
    return ImportDigitalId(handle, index, flags, functions, session, &label, minimumBits, maximumBits);
}

CK_RV P12ImportDigitalIdDefaultLabel(P12ImportHandle* handle, int32_t index, uint32_t flags,
                                     CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session,
                                     uint32_t minimumBits, uint32_t maximumBits)
{
    return ImportDigitalId(handle, index, flags, functions, session, nullptr, minimumBits, maximumBits);
}
