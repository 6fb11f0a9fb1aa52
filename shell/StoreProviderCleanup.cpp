#include "shell/StoreProviderCleanup.h"

#include "core/RegistryHelpers.h"
#include "platform/CertStoreProvider.h"
#include "shell/FeatureRegistry.h"

void CleanupStoreProvider()
{
    const wxString physicalStore(platform::kTokenPhysicalStoreKey);
    DeleteRegistryKey(HKEY_CURRENT_USER, physicalStore, KEY_WOW64_64KEY);
    DeleteRegistryKey(HKEY_LOCAL_MACHINE, physicalStore, KEY_WOW64_64KEY);
    platform::UnregisterStoreProvider(platform::kTokenStoreProvider);
}

void RegisterStoreProviderCleanup(CFeatureRegistry& registry)
{
    registry.AddCommandLineTask(CommandLineMode::CleanupStoreProvider, [](CTrevalo&, const wxArrayString&) {
        CleanupStoreProvider();
        return 0;
    });
}
