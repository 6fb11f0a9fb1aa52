#pragma once

#include <wx/string.h>

class CFeatureRegistry;

// Unregisters the product's certificate store provider: the physical store that joins it to
// the current user's and the machine's "MY" stores, then the provider itself. A user who may
// not change the machine's parts leaves them as they are; any other failure is returned as its
// reason (empty when everything that was there is gone).
wxString CleanupStoreProvider();

// The "CleanupSprov" mode: a failure is shown in a box and ends the program with 1.
void RegisterStoreProviderCleanup(CFeatureRegistry& registry);
