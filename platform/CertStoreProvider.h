#pragma once

#include <string>

namespace platform {

// The product's read-only store of the certificates on the tokens.
constexpr const char* kTokenStoreProvider = "kvMYProv";
// Where a store provider is registered: one key per provider name below this machine key
// (64-bit view), and the physical store that joins it to the user's "MY" store.
constexpr const wchar_t* kStoreProviderKey = L"SOFTWARE\\Microsoft\\Cryptography\\OID\\EncodingType 0\\CertDllOpenStoreProv";
constexpr const wchar_t* kTokenPhysicalStoreKey = L"Software\\Microsoft\\SystemCertificates\\MY\\PhysicalStores\\kvProv.MY";

// A provider store can be opened by name only while its key exists.
bool IsStoreProviderRegistered(const std::string& name);
// The registry's result; 0 on success.
uint32_t RegisterStoreProvider(const std::string& name);
uint32_t UnregisterStoreProvider(const std::string& name);

}  // namespace platform
