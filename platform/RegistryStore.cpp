/*
 * A process-wide store maps hive files to CRegistryHive objects and hands out numeric handles that
 * stand for a KeyRef: a hive, a component path and the access granted. Each operation resolves its
 * handle under m_mutex, builds the target path, then refuses names, rights or depth before
 * touching the hive. After that it reads or writes through the hive's Read, ReadWhole or Write
 * callbacks. The predefined machine and current-user handles resolve to their hives; the users
 * root resolves to a KeyRef with no hive, whose first path component chooses a user hive.
 * WriteChanges checks a batch in full, skips the write when the batch already holds, and otherwise
 * carries the changes out in order inside one Write.
 */
#include "platform/RegistryStore.h"

#include <algorithm>
#include <cstring>

#include "platform/Paths.h"
#include "platform/RegistryFile.h"
#include "platform/TextEncoding.h"

namespace platform {

RegistryHandleTag g_registryRootTags[3];

namespace {

constexpr uint32_t kReadAccess = kRegistryReadControl | kRegistryQueryValue | kRegistryEnumerateSubkeys | kRegistryNotify;
constexpr uint32_t kWriteAccess = kRegistryReadControl | kRegistrySetValue | kRegistryCreateSubkey;
constexpr uint32_t kAllAccess = 0xF003F;
constexpr uint32_t kChangingRights = kRegistrySetValue | kRegistryCreateSubkey | kRegistryCreateLink |
                                     kRegistryDelete | kRegistryWriteDac | kRegistryWriteOwner;
const wchar_t kDefaultUser[] = L".DEFAULT";

// Generic bits are widened into specific rights. For example, GenericRead adds QueryValue, so
// Allows(GenericRead, QueryValue) is true.
uint32_t Effective(uint32_t access)
{
    if (access & kRegistryGenericRead)
        access |= kReadAccess;
    if (access & kRegistryGenericWrite)
        access |= kWriteAccess;
    if (access & kRegistryGenericAll)
        access |= kAllAccess;
    return access;
}

// Open, Create and OpenCurrentUser use this to demand a writable hive whenever the requested
// access could change it.
bool Changes(uint32_t access)
{
    return (Effective(access) & kChangingRights) != 0;
}

bool Allows(uint32_t granted, uint32_t right)
{
    return (Effective(granted) & right) != 0;
}

bool SameName(const std::wstring& a, const std::wstring& b)
{
    // Compares case-insensitively by folding both names into fresh copies.
    return FoldRegistryName(a) == FoldRegistryName(b);
}

// In the 32-bit view the machine's SOFTWARE key is its WOW6432Node subkey.
void ApplyView(std::vector<std::wstring>& path)
{
    // {"software", "X"} becomes {"software", "WOW6432Node", "X"}; a path that already names
    // WOW6432Node second is left alone, so the view never applies twice.
    if (!path.empty() && SameName(path[0], L"SOFTWARE") && !(path.size() > 1 && SameName(path[1], L"WOW6432Node")))
        path.insert(path.begin() + 1, L"WOW6432Node");
}

// kRegistryOk when the key exists, else why it cannot be reached.
uint32_t FindKey(CRegistryHive& hive, const std::vector<std::wstring>& path)
{
    return hive.Read([&](const RegistryNode& root) -> uint32_t {
        return root.Find(path) ? kRegistryOk : kRegistryNotFound;
    });
}

using ChangeKind = RegistryChange::Kind;

// Adds the keys along path that are missing; created tells whether the last one was.
void AddPath(RegistryNode& root, const std::vector<std::wstring>& path, bool& changed, bool* created = nullptr)
{
    // changed is sticky across components, while madeNew reflects only the last one. With A
    // present and B new on path A\\B, both come out true. When every key exists, created is false
    // and changed is unchanged.
    RegistryNode* node = &root;
    bool madeNew = false;
    for (const std::wstring& component : path) {
        node = &node->AddSubkey(component, &madeNew);
        changed = changed || madeNew;
    }
    if (created)
        *created = madeNew;
}

// What can be refused before the hive is looked at: names, rights, a hive's top key.
uint32_t CheckChange(const std::vector<std::wstring>& from, uint32_t granted, const std::vector<std::wstring>& path,
                     const RegistryChange& change)
{
    switch (change.kind) {
    case ChangeKind::CreateKey:
        // Only the components added below the handle's own key are checked, since the handle's key
        // already exists in the hive.
        for (size_t i = from.size(); i < path.size(); ++i) {
            if (!IsValidKeyName(path[i]) || !ReadsBackFromAHive(path[i]))
                return kRegistryInvalidParameter;
        }
        // A path no deeper than the handle's key creates nothing, so it needs no CreateSubkey
        // right.
        return path.size() <= from.size() || Allows(granted, kRegistryCreateSubkey) ? kRegistryOk
                                                                                  : kRegistryAccessDenied;
    case ChangeKind::SetValue:
        // Only a set value must read back from the hive; both value kinds need a valid name and
        // the SetValue right.
        if (!ReadsBackFromAHive(change.name))
            return kRegistryInvalidParameter;
        [[fallthrough]];
    case ChangeKind::DeleteValue:
        if (!IsValidValueName(change.name))
            return kRegistryInvalidParameter;
        return Allows(granted, kRegistrySetValue) ? kRegistryOk : kRegistryAccessDenied;
    case ChangeKind::DeleteKey:
    case ChangeKind::DeleteTree:
        // An empty path is the hive's top key, which is never deleted.
        return path.empty() ? kRegistryAccessDenied : kRegistryOk;
    }
    // Reached only for a kind outside the enumerators above.
    return kRegistryInvalidParameter;
}

// Whether carrying the change out would alter nothing in the tree.
bool InEffect(const RegistryNode& root, const std::vector<std::wstring>& path, const RegistryChange& change)
{
    const RegistryNode* node = root.Find(path);
    switch (change.kind) {
    case ChangeKind::CreateKey:
        return node != nullptr;
    case ChangeKind::SetValue: {
        const RegistryValue* value = node ? node->FindValue(change.name) : nullptr;
        // A set is in effect only when both the type and every data byte match.
        return value && value->type == change.type && value->data == change.data;
    }
    case ChangeKind::DeleteValue:
        return !node || !node->FindValue(change.name);
    case ChangeKind::DeleteKey:
    case ChangeKind::DeleteTree:
        return !node;
    }
    return false;
}

uint32_t CarryOut(RegistryNode& root, const std::vector<std::wstring>& path, const RegistryChange& change,
                  bool& changed)
{
    // A change that already holds returns success without setting changed.
    if (InEffect(root, path, change))
        return kRegistryOk;
    RegistryNode* node = root.Find(path);
    // Only a creation makes the key it names; a value's key must be there, or made before in
    // the same write.
    if (!node && change.kind != ChangeKind::CreateKey)
        return kRegistryNotFound;
    switch (change.kind) {
    case ChangeKind::CreateKey:
        AddPath(root, path, changed);
        break;
    case ChangeKind::SetValue:
        node->SetValue(change.name, change.type, change.data);
        break;
    case ChangeKind::DeleteValue:
        node->DeleteValue(change.name);
        break;
    case ChangeKind::DeleteKey:
        // DeleteKey refuses a key that has subkeys; DeleteTree removes it together with them.
        if (!node->SubkeyMap().empty())
            return kRegistryAccessDenied;
        [[fallthrough]];
    case ChangeKind::DeleteTree:
        // The parent exists because node was found and CheckChange refused an empty path.
        root.Find({path.begin(), path.end() - 1})->RemoveSubkey(path.back());
        break;
    }
    changed = true;
    return kRegistryOk;
}

}  // namespace

CRegistryStore& CRegistryStore::Instance()
{
    // Never destroyed: threads may still close keys while the process exits.
    static CRegistryStore* store = new CRegistryStore;
    return *store;
}

CRegistryHive& CRegistryStore::HiveLocked(const std::string& file, const std::wstring& rootPath, bool privateFile)
{
    // Hives are keyed by file path, so two roots naming one file share one hive object, made on
    // first use.
    auto& slot = m_hives[file];
    if (!slot)
        slot = std::make_unique<CRegistryHive>(file, rootPath, privateFile);
    return *slot;
}

CRegistryHive& CRegistryStore::MachineHiveLocked()
{
    if (!m_machine)
        m_machine = &HiveLocked(MachineRoot() + "/registry/HKLM.reg", L"HKEY_LOCAL_MACHINE", false);
    return *m_machine;
}

CRegistryHive& CRegistryStore::DefaultUserHiveLocked()
{
    if (!m_defaultUser)
        m_defaultUser = &HiveLocked(MachineRoot() + "/registry/DEFAULT.reg", L"HKEY_USERS\\.DEFAULT", false);
    return *m_defaultUser;
}

CRegistryHive& CRegistryStore::CurrentUserHiveLocked()
{
    // Looked up each call; BoundCurrentUserHiveLocked keeps the first result for the predefined
    // handle.
    return HiveLocked(UserRoot() + "/registry/HKCU.reg", L"HKEY_CURRENT_USER", true);
}

CRegistryHive& CRegistryStore::BoundCurrentUserHiveLocked()
{
    if (!m_boundCurrentUser)
        m_boundCurrentUser = &CurrentUserHiveLocked();
    return *m_boundCurrentUser;
}

CRegistryHive* CRegistryStore::UserHiveLocked(const std::wstring& name)
{
    // Under the users root only ".DEFAULT" and the current user's name, compared folded, name a
    // hive; any other name gives null.
    if (SameName(name, kDefaultUser))
        return &DefaultUserHiveLocked();
    std::wstring user;
    // If the user name cannot be converted to wide characters, it never matches.
    if (WideFromUtf8(UserName(), user) && SameName(name, user))
        return &CurrentUserHiveLocked();
    return nullptr;
}

uint32_t CRegistryStore::Resolve(RegHandle handle, KeyRef& ref)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Predefined roots get full access and an empty path. The users root keeps a null hive, which
    // later calls treat as the root listing users.
    ref = KeyRef{};
    ref.access = kAllAccess;
    if (handle == kRegistryMachineRoot) {
        ref.hive = &MachineHiveLocked();
    } else if (handle == kRegistryCurrentUserRoot) {
        ref.hive = &BoundCurrentUserHiveLocked();
    } else if (handle != kRegistryUsersRoot) {
        // Other handles are ids from AddHandle, looked up in m_handles.
        const auto it = m_handles.find(reinterpret_cast<uintptr_t>(handle));
        if (it == m_handles.end())
            return kRegistryInvalidHandle;
        ref = it->second;
    }
    return kRegistryOk;
}

uint32_t CRegistryStore::Target(const KeyRef& parent, const std::wstring& path, uint32_t access, KeyRef& target)
{
    std::vector<std::wstring> components = SplitRegistryPath(path);
    target = parent;
    target.access = access;
    // From the users root, the first component picks the user hive and is removed from the path.
    if (!parent.hive && !components.empty()) {
        std::lock_guard<std::mutex> guard(m_mutex);
        target.hive = UserHiveLocked(components.front());
        if (!target.hive)
            return kRegistryNotFound;
        components.erase(components.begin());
    }
    target.path.insert(target.path.end(), components.begin(), components.end());
    // The limit applies to the whole path, including the parent handle's components.
    if (target.path.size() > kMaxRegistryKeyDepth)
        return kRegistryInvalidParameter;
    // The 32-bit view affects only the machine hive.
    if (target.hive && (access & kRegistryView32)) {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (target.hive == &MachineHiveLocked())
            ApplyView(target.path);
    }
    return kRegistryOk;
}

RegHandle CRegistryStore::AddHandle(KeyRef ref)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Ids come from a counter and are not taken back when a handle closes.
    const uintptr_t id = m_nextHandle++;
    m_handles.emplace(id, std::move(ref));
    return reinterpret_cast<RegHandle>(id);
}

uint32_t CRegistryStore::Open(RegHandle parent, const std::wstring& path, uint32_t access, RegHandle* key)
{
    KeyRef from;
    KeyRef target;
    if (!key)
        return kRegistryInvalidParameter;
    // kRegistryOk is the only zero result, so any nonzero result returns at once.
    if (const uint32_t result = Resolve(parent, from))
        return result;
    if (const uint32_t result = Target(from, path, access, target))
        return result;
    // Without a hive the handle stands for the users root itself, which always exists.
    if (target.hive) {
        if (const uint32_t result = FindKey(*target.hive, target.path))
            return result;
        if (Changes(access))
            if (const uint32_t result = target.hive->CheckWritable())
                return result;
    }
    *key = AddHandle(std::move(target));
    return kRegistryOk;
}

uint32_t CRegistryStore::Create(RegHandle parent, const std::wstring& path, uint32_t access, RegHandle* key,
                                bool* created)
{
    KeyRef from;
    KeyRef target;
    if (!key)
        return kRegistryInvalidParameter;
    if (const uint32_t result = Resolve(parent, from))
        return result;
    if (const uint32_t result = Target(from, path, access, target))
        return result == kRegistryNotFound ? kRegistryAccessDenied : result;  // no hive can be added
    bool madeNew = false;
    if (target.hive) {
        for (size_t i = from.path.size(); i < target.path.size(); ++i) {
            if (!IsValidKeyName(target.path[i]) || !ReadsBackFromAHive(target.path[i]))
                return kRegistryInvalidParameter;
        }
        if (FindKey(*target.hive, target.path) == kRegistryOk) {
            if (Changes(access))
                if (const uint32_t result = target.hive->CheckWritable())
                    return result;
        } else {
            // Creation needs the CreateSubkey right on the parent handle, not on the requested
            // access.
            if (!Allows(from.access, kRegistryCreateSubkey))
                return kRegistryAccessDenied;
            const uint32_t result = target.hive->Write([&](RegistryNode& root, bool& changed) -> uint32_t {
                // The parent's key may have been deleted since its handle was opened.
                if (!root.Find(from.path))
                    return kRegistryKeyDeleted;
                AddPath(root, target.path, changed, &madeNew);
                return kRegistryOk;
            });
            if (result)
                return result;
        }
    }
    if (created)
        *created = madeNew;
    *key = AddHandle(std::move(target));
    return kRegistryOk;
}

uint32_t CRegistryStore::Delete(RegHandle parent, const std::wstring& path, uint32_t access)
{
    KeyRef from;
    KeyRef target;
    if (const uint32_t result = Resolve(parent, from))
        return result;
    if (const uint32_t result = Target(from, path, access, target))
        return result;
    if (!target.hive || target.path.empty())
        return kRegistryAccessDenied;
    // A key missing from a damaged hive may lie after the damage: the write answers for it, as
    // it does for every change of that hive.
    if (const uint32_t result = FindKey(*target.hive, target.path);
        result != kRegistryOk && target.hive->ReadWhole([](const RegistryNode&) { return kRegistryOk; }) == kRegistryOk)
        return result;
    // The key is looked up again under the write, because it may have changed after the check
    // above.
    return target.hive->Write([&](RegistryNode& root, bool& changed) -> uint32_t {
        RegistryNode* node = root.Find(target.path);
        if (!node)
            return kRegistryNotFound;
        if (!node->SubkeyMap().empty())
            return kRegistryAccessDenied;
        root.Find({target.path.begin(), target.path.end() - 1})->RemoveSubkey(target.path.back());
        changed = true;
        return kRegistryOk;
    });
}

uint32_t CRegistryStore::Close(RegHandle key)
{
    // Predefined handles are not in m_handles, so closing them always succeeds.
    if (key == kRegistryMachineRoot || key == kRegistryUsersRoot || key == kRegistryCurrentUserRoot)
        return kRegistryOk;
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_handles.erase(reinterpret_cast<uintptr_t>(key)) ? kRegistryOk : kRegistryInvalidHandle;
}

uint32_t CRegistryStore::QueryValue(RegHandle key, const std::wstring& name, uint32_t* type, uint8_t* data,
                                    uint32_t* size)
{
    KeyRef ref;
    if (const uint32_t result = Resolve(key, ref))
        return result;
    if (data && !size)
        return kRegistryInvalidParameter;
    if (!Allows(ref.access, kRegistryQueryValue))
        return kRegistryAccessDenied;
    if (!ref.hive)
        return kRegistryNotFound;
    return ref.hive->Read([&](const RegistryNode& root) -> uint32_t {
        const RegistryNode* node = root.Find(ref.path);
        if (!node)
            return kRegistryKeyDeleted;
        const RegistryValue* value = node->FindValue(name);
        if (!value)
            return kRegistryNotFound;
        // With a 12-byte value and *size 8, *size becomes 12 and MoreData returns with nothing
        // copied. With data null and size given, *size reports 12. *type is set in both cases.
        const auto needed = static_cast<uint32_t>(value->data.size());
        if (type)
            *type = value->type;
        if (data && *size < needed) {
            *size = needed;
            return kRegistryMoreData;
        }
        if (data && needed)
            std::memcpy(data, value->data.data(), needed);
        if (size)
            *size = needed;
        return kRegistryOk;
    });
}

uint32_t CRegistryStore::SetValue(RegHandle key, const std::wstring& name, uint32_t type, const uint8_t* data,
                                  uint32_t size)
{
    // A null data pointer with size 0 gives empty data.
    if (!data && size)
        return kRegistryInvalidParameter;
    RegistryChange change;
    change.name = name;
    change.type = type;
    change.data.assign(data, data + size);
    return WriteChanges(key, 0, {std::move(change)});
}

uint32_t CRegistryStore::DeleteValue(RegHandle key, const std::wstring& name)
{
    KeyRef ref;
    if (const uint32_t result = Resolve(key, ref))
        return result;
    // The users root has no hive and no values.
    if (!Allows(ref.access, kRegistrySetValue) || !ref.hive)
        return kRegistryAccessDenied;
    return ref.hive->Write([&](RegistryNode& root, bool& changed) -> uint32_t {
        RegistryNode* node = root.Find(ref.path);
        if (!node)
            return kRegistryKeyDeleted;
        changed = node->DeleteValue(name);
        return changed ? kRegistryOk : kRegistryNotFound;
    });
}

uint32_t CRegistryStore::WriteChanges(RegHandle parent, uint32_t access, const std::vector<RegistryChange>& changes)
{
    KeyRef from;
    if (const uint32_t result = Resolve(parent, from))
        return result;
    // Everything that can be refused without the hive is refused before its lock is taken.
    CRegistryHive* hive = nullptr;
    // paths[i] belongs to changes[i]; CarryOut relies on that pairing.
    std::vector<std::vector<std::wstring>> paths;
    paths.reserve(changes.size());
    for (const RegistryChange& change : changes) {
        KeyRef target;
        if (const uint32_t result = Target(from, change.path, access, target))
            return result == kRegistryNotFound ? kRegistryAccessDenied : result;  // no hive can be added
        if (!target.hive)
            return kRegistryAccessDenied;
        // A batch writes to one hive; changes that reach two hives are refused.
        if (hive && target.hive != hive)
            return kRegistryInvalidParameter;
        if (const uint32_t result = CheckChange(from.path, from.access, target.path, change))
            return result;
        hive = target.hive;
        paths.push_back(std::move(target.path));
    }
    // An empty batch succeeds without touching any hive.
    if (!hive)
        return kRegistryOk;
    // Each change in effect on the tree as it stands means that carrying them out in turn
    // alters nothing either. Only the whole tree tells: a damaged hive, read up to its damage,
    // goes to the write, which refuses it as it refuses every change.
    bool inEffect = false;
    hive->ReadWhole([&](const RegistryNode& root) -> uint32_t {
        inEffect = root.Find(from.path) != nullptr;
        for (size_t i = 0; inEffect && i < changes.size(); ++i)
            inEffect = InEffect(root, paths[i], changes[i]);
        return kRegistryOk;
    });
    if (inEffect)
        return hive->CheckWritable();
    return hive->Write([&](RegistryNode& root, bool& changed) -> uint32_t {
        // The handle's key may have been deleted between the read above and this write.
        if (!root.Find(from.path))
            return kRegistryKeyDeleted;
        for (size_t i = 0; i < changes.size(); ++i) {
            // The first failing change ends the batch with its result.
            if (const uint32_t result = CarryOut(root, paths[i], changes[i], changed))
                return result;
        }
        return kRegistryOk;
    });
}

uint32_t CRegistryStore::EnumKey(RegHandle key, uint32_t index, std::wstring* name)
{
    KeyRef ref;
    if (const uint32_t result = Resolve(key, ref))
        return result;
    if (!name)
        return kRegistryInvalidParameter;
    if (!Allows(ref.access, kRegistryEnumerateSubkeys))
        return kRegistryAccessDenied;
    if (!ref.hive) {
        // For a user "alice", the folded ".DEFAULT" starts with '.' (0x2E), which sorts below 'A',
        // so index 0 is ".DEFAULT" and index 1 is "alice".
        std::vector<std::wstring> users{kDefaultUser};
        std::wstring user;
        if (WideFromUtf8(UserName(), user))
            users.push_back(user);
        std::sort(users.begin(), users.end(),
                  [](const std::wstring& a, const std::wstring& b) { return FoldRegistryName(a) < FoldRegistryName(b); });
        if (index >= users.size())
            return kRegistryNoMoreItems;
        *name = users[index];
        return kRegistryOk;
    }
    return ref.hive->Read([&](const RegistryNode& root) -> uint32_t {
        const RegistryNode* node = root.Find(ref.path);
        if (!node)
            return kRegistryKeyDeleted;
        // Listing indexes in rising order costs one step per call, through the node's cached
        // position.
        const RegistryNode* subkey = node->SubkeyAt(index);
        if (!subkey)
            return kRegistryNoMoreItems;
        *name = subkey->name;
        return kRegistryOk;
    });
}

uint32_t CRegistryStore::OpenCurrentUser(uint32_t access, RegHandle* key)
{
    if (!key)
        return kRegistryInvalidParameter;
    KeyRef ref;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Not bound: this call finds the current user's hive again, unlike the predefined handle.
        ref.hive = &CurrentUserHiveLocked();
    }
    ref.access = access;
    if (const uint32_t result = FindKey(*ref.hive, ref.path))
        return result;
    if (Changes(access))
        if (const uint32_t result = ref.hive->CheckWritable())
            return result;
    *key = AddHandle(std::move(ref));
    return kRegistryOk;
}

uint32_t CRegistryStore::Locate(const std::wstring& fullPath, Location& location)
{
    std::vector<std::wstring> components = SplitRegistryPath(fullPath);
    const std::wstring root = components.empty() ? std::wstring() : CanonicalRootName(components.front());
    // An empty root name, whether from an empty path or an unrecognized root, refuses the path.
    if (root.empty())
        return kRegistryInvalidParameter;
    components.erase(components.begin());
    std::lock_guard<std::mutex> guard(m_mutex);
    location.prefix = root;
    if (root == L"HKEY_LOCAL_MACHINE") {
        location.hive = &MachineHiveLocked();
    } else if (root == L"HKEY_CURRENT_USER") {
        location.hive = &BoundCurrentUserHiveLocked();
    } else {
        // Any other root needs a following component that names a user's hive.
        if (components.empty())
            return kRegistryInvalidParameter;
        location.hive = UserHiveLocked(components.front());
        if (!location.hive)
            return kRegistryNotFound;
        // The prefix keeps the user component as given. "HKEY_USERS\\.DEFAULT\\Software" yields
        // the canonical root plus "\\.DEFAULT" as prefix and components {"Software"}.
        location.prefix += L"\\" + components.front();
        components.erase(components.begin());
    }
    location.components = std::move(components);
    return kRegistryOk;
}

}  // namespace platform
