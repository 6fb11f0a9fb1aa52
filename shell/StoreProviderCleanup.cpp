#include "shell/StoreProviderCleanup.h"

#include <wx/intl.h>

#include "core/RegistryHelpers.h"
#include "platform/CertStoreProvider.h"
#include "shell/FeatureRegistry.h"
#include "shell/MessageHelpers.h"

namespace {

// Keeps the reason of the first removal that failed; a key already gone is removed, and the
// machine's parts may be refused to a user who may not change them.
void NoteRemoval(uint32_t result, bool machinePart, wxString& failure)
{
    if (result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND || (machinePart && result == ERROR_ACCESS_DENIED) ||
        !failure.empty())
        return;
    failure = RegistryFailureText(result);
}

}  // namespace

wxString CleanupStoreProvider()
{
    const wxString physicalStore(platform::kTokenPhysicalStoreKey);
    wxString failure;
    NoteRemoval(DeleteRegistryKey(HKEY_CURRENT_USER, physicalStore, KEY_WOW64_64KEY), false, failure);
    NoteRemoval(DeleteRegistryKey(HKEY_LOCAL_MACHINE, physicalStore, KEY_WOW64_64KEY), true, failure);
    NoteRemoval(platform::UnregisterStoreProvider(platform::kTokenStoreProvider), true, failure);
    return failure;
}

void RegisterStoreProviderCleanup(CFeatureRegistry& registry)
{
    registry.AddCommandLineTask(CommandLineMode::CleanupStoreProvider, [](CTrevalo&, const wxArrayString&) {
        const wxString failure = CleanupStoreProvider();
        if (failure.empty())
            return 0;
        ShowError(nullptr, wxString::Format(_("The certificate store provider could not be unregistered: %s"), failure));
        return 1;
    });
}
