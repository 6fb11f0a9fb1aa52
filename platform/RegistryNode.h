#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FoldedNameIndex.h"

namespace platform {

// The form in which names are compared and subkeys sorted: upper case, independent of the
// process locale, so every process orders a hive the same way.
std::wstring FoldRegistryName(const std::wstring& name);
wchar_t FoldWideRegistryChar(wchar_t c);
inline wchar_t FoldRegistryChar(wchar_t c)
{
    if (c >= 0x80)
        return FoldWideRegistryChar(c);
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

// Names hashed and compared in their folded form, without making a folded copy: a lookup
// costs no allocation.
struct FoldedNameHash {
    size_t operator()(std::wstring_view name) const;
};
struct FoldedNameEqual {
    bool operator()(std::wstring_view a, std::wstring_view b) const;
};
// The order of folded names.
struct FoldedNameLess {
    using is_transparent = void;
    bool operator()(std::wstring_view a, std::wstring_view b) const;
};

// The components of a backslash-separated key path; empty components are dropped.
std::vector<std::wstring> SplitRegistryPath(const std::wstring& path);
// The same as views into path, in components (emptied first): a parse reuses one vector for
// every key line.
void SplitRegistryPath(std::wstring_view path, std::vector<std::wstring_view>& components);

// Key names may not hold control characters or backslashes and are at most 255 characters
// long; value names may not hold control characters (both must survive the hive file's lines,
// and so must read back from them as they were written).
bool IsValidKeyName(std::wstring_view name);
bool IsValidValueName(std::wstring_view name);
// A name that a caller gives must also read back from a hive's lines as it was written: kept
// bytes that would join into a character, or a character beyond Unicode, would come back as
// another name. A name read from a hive always does.
bool ReadsBackFromAHive(std::wstring_view name);

struct RegistryValue {
    std::wstring name;
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

// One key of a hive: its values in the order they were first set, its subkeys sorted by
// their folded names. Values are found, set and removed through an index of their folded
// names, and subkeys are listed by position from where the last listing stopped, so that each
// of these costs the same however many values or subkeys the key holds.
class RegistryNode {
public:
    // Sorted by folded name, each viewing its subkey's own name.
    using Subkeys = std::map<std::wstring_view, std::unique_ptr<RegistryNode>, FoldedNameLess>;

    // Set when the key is added, never changed afterwards: its parent's index views it.
    std::wstring name;

    const Subkeys& SubkeyMap() const { return m_subkeys; }
    // The subkey at that position in the sorted order; null past the end.
    const RegistryNode* SubkeyAt(size_t index) const;

    const std::list<RegistryValue>& Values() const { return m_values; }
    const RegistryValue* FindValue(std::wstring_view valueName) const;
    void SetValue(std::wstring valueName, uint32_t type, std::vector<uint8_t> data);
    bool DeleteValue(std::wstring_view valueName);
    void ClearValues();

    RegistryNode* FindSubkey(const std::wstring& subkeyName) const;
    // The subkey of that name, created when missing; created tells which.
    RegistryNode& AddSubkey(const std::wstring& subkeyName, bool* created = nullptr);
    bool RemoveSubkey(const std::wstring& subkeyName);
    void ClearSubkeys();

    // Follows components from this key; null when one is missing.
    RegistryNode* Find(const std::vector<std::wstring>& components);
    const RegistryNode* Find(const std::vector<std::wstring>& components) const;

private:
    Subkeys m_subkeys;
    std::list<RegistryValue> m_values;
    // By folded name, viewing the value's own name: a value costs one copy of its name.
    using ValueEntry = std::list<RegistryValue>::iterator;
    static std::wstring_view NameOf(ValueEntry entry) { return entry->name; }
    FoldedNameIndex<ValueEntry> m_valueIndex;
    // Where the last SubkeyAt stopped; any change of the subkeys forgets it.
    mutable size_t m_listedIndex = 0;
    mutable Subkeys::const_iterator m_listed;
    mutable bool m_listing = false;
};

}  // namespace platform
