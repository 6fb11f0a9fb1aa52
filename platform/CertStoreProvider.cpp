/*
 * Records, checks and removes store providers as one key per provider name below the providers'
 * machine key, always in the registry's 64-bit view; a provider counts as registered exactly while
 * its key can be opened.
 */
#include "platform/CertStoreProvider.h"

#include "platform/Registry.h"

namespace platform {

namespace {

std::wstring ProviderKey(const std::string& name)
{
    // Each byte of the name becomes one wide character.
    return std::wstring(kStoreProviderKey) + L"\\" + std::wstring(name.begin(), name.end());
}

}  // namespace

bool IsStoreProviderRegistered(const std::string& name)
{
    RegHandle key = nullptr;
    // Opening for query only tests that the key exists; the handle is closed at once.
    if (RegistryOpenKey(kRegistryMachineRoot, ProviderKey(name), kRegistryQueryValue | kRegistryView64, &key) != kRegistryOk)
        return false;
    RegistryCloseKey(key);
    return true;
}

uint32_t RegisterStoreProvider(const std::string& name)
{
    RegHandle key = nullptr;
    const uint32_t result =
        RegistryCreateKey(kRegistryMachineRoot, ProviderKey(name), kRegistryCreateSubkey | kRegistryView64, &key, nullptr);
    // The handle exists only on success, so only then is it closed.
    if (result == kRegistryOk)
        RegistryCloseKey(key);
    return result;
}

uint32_t UnregisterStoreProvider(const std::string& name)
{
    return RegistryDeleteKey(kRegistryMachineRoot, ProviderKey(name), kRegistryView64);
}

}  // namespace platform
