#include "certs/DigitalIDStoreActions.h"

#include <vector>

#include <wx/intl.h>
#include <wx/string.h>

#include "certs/DigitalID.h"
#include "certs/DigitalIDLookup.h"
#include "core/CertificateRegistration.h"
#include "core/CryptokiLibrary.h"
#include "core/RegistryHelpers.h"
#include "core/SavedFile.h"
#include "platform/CertError.h"
#include "platform/CertStore.h"
#include "platform/CertStoreProvider.h"

namespace {

const wxString kTokenCacheKey = "SOFTWARE\\Holvenar\\Kestrova\\2.0\\Cache\\Tokens";
constexpr uint32_t kSubkeyNameLength = 260;

platform::CertContextPtr Fail(uint32_t fallback)
{
    if (platform::GetLastCertError() == 0)
        platform::SetLastCertError(fallback);
    return nullptr;
}

}  // namespace

void ClearTokenCache()
{
    HKEY key = nullptr;
    if (OpenRegistryKey(HKEY_CURRENT_USER, kTokenCacheKey, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    std::vector<wxString> names;
    for (uint32_t index = 0;; ++index) {
        wchar_t name[kSubkeyNameLength + 1];
        uint32_t size = kSubkeyNameLength + 1;
        if (EnumRegistryKey(key, index, name, &size) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, size);
    }
    uint32_t failure = ERROR_SUCCESS;
    for (const wxString& name : names) {
        const uint32_t result = DeleteRegistryKey(key, name, KEY_ALL_ACCESS);
        if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND)
            failure = result;
    }
    CloseRegistryKey(key);
    // A stale cache shows tokens that are gone: worth a word, not a box.
    if (failure != ERROR_SUCCESS)
        ReportUnattendedSaveFailure(_("the emptied token cache"), RegistryFailureText(failure));
}

platform::CertContextPtr CopyTokenCertificateToSystemStore(const CByteBuffer& thumbprint)
{
    platform::SetLastCertError(0);
    const auto provider = platform::CCertStore::OpenProvider(platform::kTokenStoreProvider);
    if (!provider)
        return Fail(platform::kCertErrorFileNotFound);
    const platform::CertContextPtr found = provider->FindBySha1(ToCertBytes(thumbprint));
    if (!found)
        return Fail(platform::kCertErrorNotFound);
    // Only a certificate that the tokens hold once is copied.
    if (provider->FindBySha1(ToCertBytes(thumbprint), found.get())) {
        platform::SetLastCertError(platform::kCertErrorNotFound);
        return nullptr;
    }
    const auto my = platform::CCertStore::OpenSystem("MY");
    if (!my)
        return Fail(platform::kCertErrorFileNotFound);
    // The copy replaces the store's own entry: its properties (the label, the link to the token's
    // key) stay, and only what it lacks comes from the token's context.
    platform::CertPropertyMap properties;
    if (const platform::CertContextPtr entry = my->FindBySha1(ToCertBytes(thumbprint)))
        properties = entry->GetProperties();
    properties.insert(found->GetProperties().begin(), found->GetProperties().end());
    properties[platform::kCertPropFirstUser] = platform::CertBytes{1};
    const platform::CertContextPtr added = my->Add(found->GetEncoded(), properties, true);
    return added ? added : Fail(platform::kCertErrorWriteFailed);
}

void RequestCertificateRegistration(CK_SESSION_HANDLE session)
{
    SendCertificateRegistrationRequest(GetCryptokiLibrary()->GetFunctionList(), session);
}
