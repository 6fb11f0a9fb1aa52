#pragma once

class CFeatureRegistry;

// Unregisters the product's certificate store provider: the physical store that joins it to
// the current user's and the machine's "MY" stores, then the provider itself. Results are not
// examined; a user who may not change the machine's part leaves that part as it is.
void CleanupStoreProvider();

// The "CleanupSprov" mode.
void RegisterStoreProviderCleanup(CFeatureRegistry& registry);
