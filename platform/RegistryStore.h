#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Registry.h"
#include "platform/RegistryHive.h"

namespace platform {

// The process-wide side of the registry: the open key handles and the hives they lead to.
// A handle remembers its hive and its path in it, never a node, so it stays right when another
// process rewrites the hive.
class CRegistryStore {
public:
    static CRegistryStore& Instance();

    uint32_t Open(RegHandle parent, const std::wstring& path, uint32_t access, RegHandle* key);
    uint32_t Create(RegHandle parent, const std::wstring& path, uint32_t access, RegHandle* key, bool* created);
    uint32_t Delete(RegHandle parent, const std::wstring& path, uint32_t access);
    uint32_t Close(RegHandle key);
    uint32_t QueryValue(RegHandle key, const std::wstring& name, uint32_t* type, uint8_t* data, uint32_t* size);
    uint32_t SetValue(RegHandle key, const std::wstring& name, uint32_t type, const uint8_t* data, uint32_t size);
    uint32_t DeleteValue(RegHandle key, const std::wstring& name);
    uint32_t WriteChanges(RegHandle parent, uint32_t access, const std::vector<RegistryChange>& changes);
    uint32_t EnumKey(RegHandle key, uint32_t index, std::wstring* name);
    uint32_t OpenCurrentUser(uint32_t access, RegHandle* key);

    // Where a full key path ("HKEY_USERS\.DEFAULT\Software") lives: its hive, its path in the
    // hive and the name under which the hive's top key is written.
    struct Location {
        CRegistryHive* hive = nullptr;
        std::vector<std::wstring> components;
        std::wstring prefix;
    };
    uint32_t Locate(const std::wstring& fullPath, Location& location);

private:
    // A key as a handle sees it; no hive stands for the users root, which only lists the hives.
    struct KeyRef {
        CRegistryHive* hive = nullptr;
        std::vector<std::wstring> path;
        uint32_t access = 0;
    };

    CRegistryStore() = default;
    uint32_t Resolve(RegHandle handle, KeyRef& ref);
    uint32_t Target(const KeyRef& parent, const std::wstring& path, uint32_t access, KeyRef& target);
    RegHandle AddHandle(KeyRef ref);
    // The hive getters run with m_mutex held.
    CRegistryHive& HiveLocked(const std::string& file, const std::wstring& rootPath, bool privateFile);
    CRegistryHive& MachineHiveLocked();
    CRegistryHive& DefaultUserHiveLocked();
    CRegistryHive& CurrentUserHiveLocked();
    CRegistryHive& BoundCurrentUserHiveLocked();
    // The users root's subkey of that name (".DEFAULT" or the current user), or null.
    CRegistryHive* UserHiveLocked(const std::wstring& name);

    std::mutex m_mutex;
    std::unordered_map<uintptr_t, KeyRef> m_handles;
    uintptr_t m_nextHandle = 0x1000;
    std::map<std::string, std::unique_ptr<CRegistryHive>> m_hives;
    CRegistryHive* m_machine = nullptr;
    CRegistryHive* m_defaultUser = nullptr;
    CRegistryHive* m_boundCurrentUser = nullptr;
};

}  // namespace platform
