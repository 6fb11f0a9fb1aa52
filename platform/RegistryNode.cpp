/*
 * Names are folded to upper case with an ASCII fast path and, above 0x7F, a fixed C.UTF-8 locale,
 * so hashing, equality and ordering all agree on one folded form without making folded copies. Key
 * paths are split into components and names are checked before they reach a hive. RegistryNode
 * keeps its values in a list indexed by folded name, where each index entry views the name stored
 * in its list element. Its subkeys sit in a map keyed by views of each subkey's own name. SubkeyAt
 * caches a listing position, and every change to the subkeys drops that cache.
 */
#include "platform/RegistryNode.h"

#include <algorithm>
#include <locale.h>
#include <wctype.h>

#include "platform/TextEncoding.h"

namespace platform {

namespace {

locale_t FoldingLocale()
{
    // Made once per process. When newlocale fails, the result is null and FoldWideRegistryChar
    // leaves every character at or above 0x80 unfolded.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

bool HasControlCharacter(std::wstring_view name)
{
    // Control characters here are those below 0x20 plus DEL (0x7F); a tab (0x09) in a name is
    // enough to reject it.
    return std::any_of(name.begin(), name.end(), [](wchar_t c) { return c < 0x20 || c == 0x7F; });
}

}  // namespace

wchar_t FoldWideRegistryChar(wchar_t c)
{
    const locale_t locale = FoldingLocale();
    // Only characters at or above 0x80 arrive here; ASCII is folded inline by FoldRegistryChar.
    return locale ? static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), locale)) : c;
}

std::wstring FoldRegistryName(const std::wstring& name)
{
    std::wstring folded(name);
    for (wchar_t& c : folded)
        c = FoldRegistryChar(c);
    return folded;
}

size_t FoldedNameHash::operator()(std::wstring_view name) const
{
    // Each folded character is XORed in as 32 bits and then multiplied, so "Run" and "RUN" hash
    // alike, as FoldedNameEqual requires.
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const wchar_t c : name) {
        hash ^= static_cast<uint32_t>(FoldRegistryChar(c));
        hash *= 1099511628211ull;
    }
    return static_cast<size_t>(hash);
}

bool FoldedNameEqual::operator()(std::wstring_view a, std::wstring_view b) const
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               // Identical characters skip the fold; only differing ones pay for it.
               return x == y || FoldRegistryChar(x) == FoldRegistryChar(y);
           });
}

std::vector<std::wstring> SplitRegistryPath(const std::wstring& path)
{
    std::vector<std::wstring_view> views;
    SplitRegistryPath(path, views);
    return {views.begin(), views.end()};
}

void SplitRegistryPath(std::wstring_view path, std::vector<std::wstring_view>& components)
{
    components.clear();
    size_t start = 0;
    // The loop runs while start is at most the size, so a last component without a trailing
    // backslash is kept. For "A\\\\B\\" the result is {"A", "B"}: the empty piece between the two
    // backslashes and the end are dropped.
    while (start <= path.size()) {
        const size_t end = std::min(path.find(L'\\', start), path.size());
        if (end > start)
            components.push_back(path.substr(start, end - start));
        start = end + 1;
    }
}

bool IsValidKeyName(std::wstring_view name)
{
    return !name.empty() && name.size() <= 255 && name.find(L'\\') == std::wstring_view::npos &&
           !HasControlCharacter(name);
}

bool IsValidValueName(std::wstring_view name)
{
    // Unlike a key name, an empty value name passes.
    return name.size() <= 16383 && !HasControlCharacter(name);
}

bool ReadsBackFromAHive(std::wstring_view name)
{
    // Surrogate halves and values above 0x10FFFF are what can change when converted; a name
    // without them is accepted without the round trip.
    const auto unusual = [](wchar_t c) { return c >= 0xD800 && (c <= 0xDFFF || c > 0x10FFFF); };
    if (std::none_of(name.begin(), name.end(), unusual))
        return true;
    const std::wstring whole(name);
    return WideFromUtf8KeepingBytes(Utf8KeepingBytesFromWide(whole)) == whole;
}

bool FoldedNameLess::operator()(std::wstring_view a, std::wstring_view b) const
{
    const size_t common = std::min(a.size(), b.size());
    // Characters are compared by folded code point and equal characters are not folded. "a_" sorts
    // before "B" because 'A' (0x41) < 'B'. When one name is a prefix of the other, the shorter
    // comes first: "AB" < "abc".
    for (size_t i = 0; i < common; ++i) {
        if (a[i] == b[i])
            continue;
        const wchar_t x = FoldRegistryChar(a[i]);
        const wchar_t y = FoldRegistryChar(b[i]);
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

const RegistryValue* RegistryNode::FindValue(std::wstring_view valueName) const
{
    const ValueEntry* entry = m_valueIndex.Find(valueName, NameOf);
    // The entry is a list iterator; &** yields a pointer to the stored value.
    return entry ? &**entry : nullptr;
}

void RegistryNode::SetValue(std::wstring valueName, uint32_t type, std::vector<uint8_t> data)
{
    // The index views the name in the value's own entry, so the entry is made first: the name
    // is hashed once, whether the value is new or not.
    m_values.push_back(RegistryValue{std::move(valueName), type, std::move(data)});
    bool added = false;
    // When a value of the same folded name exists, Insert returns it with added false. The
    // existing entry then takes the new type and data but keeps its original spelling, so setting
    // "run" over "Run" leaves "Run".
    const ValueEntry entry = m_valueIndex.Insert(std::prev(m_values.end()), m_values.back().name, NameOf, added);
    if (added)
        return;
    entry->type = type;
    entry->data = std::move(m_values.back().data);
    // The temporary element was never indexed, so removing it leaves the index consistent.
    m_values.pop_back();
}

bool RegistryNode::DeleteValue(std::wstring_view valueName)
{
    ValueEntry entry;
    if (!m_valueIndex.Erase(valueName, NameOf, entry))
        return false;
    m_values.erase(entry);
    return true;
}

void RegistryNode::ClearValues()
{
    m_values.clear();
    m_valueIndex.Clear();
}

const RegistryNode* RegistryNode::SubkeyAt(size_t index) const
{
    if (index >= m_subkeys.size())
        return nullptr;
    // Listing goes forward one position per call; starting over from the front is for a
    // caller that goes back.
    if (!m_listing || m_listedIndex > index) {
        // For calls with 0, 1, 2 each step advances once; a call with 1 after 2 starts again from
        // begin.
        m_listed = m_subkeys.begin();
        m_listedIndex = 0;
        m_listing = true;
    }
    for (; m_listedIndex < index; ++m_listedIndex)
        ++m_listed;
    return m_listed->second.get();
}

RegistryNode* RegistryNode::FindSubkey(const std::wstring& subkeyName) const
{
    const auto it = m_subkeys.find(subkeyName);
    return it == m_subkeys.end() ? nullptr : it->second.get();
}

RegistryNode& RegistryNode::AddSubkey(const std::wstring& subkeyName, bool* created)
{
    auto it = m_subkeys.lower_bound(subkeyName);
    // lower_bound gives the first name not less than subkeyName; the name is missing unless that
    // entry compares equal under folding.
    const bool missing = it == m_subkeys.end() || FoldedNameLess()(subkeyName, it->first);
    if (created)
        *created = missing;
    if (missing) {
        // A new subkey can shift positions after the insertion point, so the cached listing
        // position is dropped.
        m_listing = false;
        auto subkey = std::make_unique<RegistryNode>();
        subkey->name = subkeyName;
        // The map key views the name inside the heap node the unique_ptr owns, so moving the
        // pointer into the map leaves the view valid.
        const std::wstring_view key = subkey->name;
        it = m_subkeys.emplace_hint(it, key, std::move(subkey));
    }
    return *it->second;
}

bool RegistryNode::RemoveSubkey(const std::wstring& subkeyName)
{
    m_listing = false;
    return m_subkeys.erase(subkeyName) > 0;
}

void RegistryNode::ClearSubkeys()
{
    m_listing = false;
    m_subkeys.clear();
}

const RegistryNode* RegistryNode::Find(const std::vector<std::wstring>& components) const
{
    const RegistryNode* node = this;
    for (const std::wstring& component : components) {
        // An empty components vector returns this key itself.
        node = node->FindSubkey(component);
        if (!node)
            return nullptr;
    }
    return node;
}

RegistryNode* RegistryNode::Find(const std::vector<std::wstring>& components)
{
    return const_cast<RegistryNode*>(static_cast<const RegistryNode*>(this)->Find(components));
}

}  // namespace platform
