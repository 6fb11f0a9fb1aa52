#pragma once

#include <memory>

namespace Regwrapper {

class CRegistryKey;

// The shared handle through which a CRegistryKey is handed out: copies share the key, and the
// last one to go deletes it, closing the registry key. A handle without a key stands for a
// key that could not be opened or a subkey walk that has ended; callers test for it.
class CRegistryKeyHandle {
public:
    CRegistryKeyHandle() = default;
    // Takes ownership of key (may be null).
    explicit CRegistryKeyHandle(CRegistryKey* key);

    CRegistryKey* Get() const { return m_key.get(); }
    CRegistryKey* operator->() const { return m_key.get(); }
    CRegistryKey& operator*() const { return *m_key; }
    explicit operator bool() const { return m_key != nullptr; }

private:
    std::shared_ptr<CRegistryKey> m_key;
};

}  // namespace Regwrapper
