#include "certs/DigitalIDStoreActions.h"

#include <vector>

#include <wx/intl.h>
#include <wx/string.h>

#include "certs/DigitalID.h"
#include "certs/DigitalIDLookup.h"
#include "core/CertificateRegistration.h"
#include "core/CryptokiLibrary.h"
#include "core/RegistryChanges.h"
#include "core/RegistryHelpers.h"
#include "core/SavedFile.h"
#include "platform/CertError.h"
#include "platform/CertStore.h"
#include "platform/CertStoreProvider.h"

namespace {

const wxString kTokenCacheKey = "SOFTWARE\\Holvenar\\Kestrova\\2.0\\Cache\\Tokens";
constexpr uint32_t kSubkeyNameLength = 260;

bool HasSubkeys(HKEY parent, const wxString& name)
{
    HKEY key = nullptr;
    if (OpenRegistryKey(parent, name, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    wchar_t first[kSubkeyNameLength + 1];
    uint32_t size = kSubkeyNameLength + 1;
    const uint32_t listed = EnumRegistryKey(key, 0, first, &size);
    CloseRegistryKey(key);
    return listed != ERROR_NO_MORE_ITEMS;
}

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
    // One write for the whole cache; only one level goes, a subkey with subkeys of its own stays.
    CRegistryChanges changes(key);
    for (uint32_t index = 0;; ++index) {
        wchar_t name[kSubkeyNameLength + 1];
        uint32_t size = kSubkeyNameLength + 1;
        if (EnumRegistryKey(key, index, name, &size) != ERROR_SUCCESS)
            break;
        const wxString subkey(name, size);
        if (!HasSubkeys(key, subkey))
            changes.DeleteKey(subkey);
    }
    const uint32_t failure = changes.Apply();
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
