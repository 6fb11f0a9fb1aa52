#include "certs/P12Import/P12Import.h"

#include <cstring>
#include <new>
#include <vector>

#include <openssl/err.h>
#include <openssl/provider.h>

#include "certs/P12Import/OpenSslHandles.h"
#include "certs/P12Import/P12SafeBags.h"

struct P12ImportHandle {
    OpenSslPtr<PKCS12> pkcs12;
    P12Password password;
};

namespace {

// Files from older exporters protect their safes with RC2 and 3DES, which only the legacy
// provider offers; loading a provider by hand stops the default one from loading by
// itself, so both are loaded, once, for the rest of the process.
void LoadPkcs12Providers()
{
    static OSSL_PROVIDER* const legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* const standard = OSSL_PROVIDER_load(nullptr, "default");
    (void)legacy;
    (void)standard;
    ERR_clear_error();
}

// The candidate forms of the password, in the order they are tried.
std::vector<const char*> PasswordForms(const char* password)
{
    if (password == nullptr)
        return {nullptr, ""};
    if (*password == '\0')
        return {"", nullptr};
    return {password};
}

}  // namespace

CK_RV P12Open(FILE* file, P12ImportHandle** handle)
{
    if (file == nullptr)
        return P12_E_INVALID_ARGUMENT;
    if (handle == nullptr) {
        std::fclose(file);
        return P12_E_INVALID_ARGUMENT;
    }
    LoadPkcs12Providers();
    OpenSslPtr<PKCS12> pkcs12(d2i_PKCS12_fp(file, nullptr));
    std::fclose(file);
    ERR_clear_error();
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
    if (PKCS12_mac_present(handle->pkcs12.get()) != 1)
        return P12_E_NO_MAC;
    for (const char* form : PasswordForms(password)) {
        if (PKCS12_verify_mac(handle->pkcs12.get(), form, -1) == 1) {
            handle->password.Accept(form);
            return CKR_OK;
        }
    }
    ERR_clear_error();
    return P12_E_WRONG_PASSWORD;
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
