#include "platform/RegistryNode.h"

#include <algorithm>
#include <locale.h>
#include <wctype.h>

namespace platform {

namespace {

locale_t FoldingLocale()
{
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

bool HasControlCharacter(const std::wstring& name)
{
    return std::any_of(name.begin(), name.end(), [](wchar_t c) { return c < 0x20 || c == 0x7F; });
}

}  // namespace

std::wstring FoldRegistryName(const std::wstring& name)
{
    const locale_t locale = FoldingLocale();
    std::wstring folded(name);
    for (wchar_t& c : folded) {
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
        else if (c >= 0x80 && locale)
            c = static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), locale));
    }
    return folded;
}

std::vector<std::wstring> SplitRegistryPath(const std::wstring& path)
{
    std::vector<std::wstring> components;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = std::min(path.find(L'\\', start), path.size());
        if (end > start)
            components.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

bool IsValidKeyName(const std::wstring& name)
{
    return !name.empty() && name.size() <= 255 && name.find(L'\\') == std::wstring::npos &&
           !HasControlCharacter(name);
}

bool IsValidValueName(const std::wstring& name)
{
    return name.size() <= 16383 && !HasControlCharacter(name);
}

const RegistryValue* RegistryNode::FindValue(const std::wstring& valueName) const
{
    const auto it = m_valueIndex.find(FoldRegistryName(valueName));
    return it == m_valueIndex.end() ? nullptr : &*it->second;
}

void RegistryNode::SetValue(std::wstring valueName, uint32_t type, std::vector<uint8_t> data)
{
    std::wstring folded = FoldRegistryName(valueName);
    const auto it = m_valueIndex.find(folded);
    if (it != m_valueIndex.end()) {
        it->second->type = type;
        it->second->data = std::move(data);
        return;
    }
    m_values.push_back(RegistryValue{std::move(valueName), std::move(folded), type, std::move(data)});
    m_valueIndex.emplace(m_values.back().folded, std::prev(m_values.end()));
}

bool RegistryNode::DeleteValue(const std::wstring& valueName)
{
    const auto it = m_valueIndex.find(FoldRegistryName(valueName));
    if (it == m_valueIndex.end())
        return false;
    m_values.erase(it->second);
    m_valueIndex.erase(it);
    return true;
}

void RegistryNode::ClearValues()
{
    m_values.clear();
    m_valueIndex.clear();
}

const RegistryNode* RegistryNode::SubkeyAt(size_t index) const
{
    if (index >= m_subkeys.size())
        return nullptr;
    // Listing goes forward one position per call; starting over from the front is for a
    // caller that goes back.
    if (!m_listing || m_listedIndex > index) {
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
    const auto it = m_subkeys.find(FoldRegistryName(subkeyName));
    return it == m_subkeys.end() ? nullptr : it->second.get();
}

RegistryNode& RegistryNode::AddSubkey(const std::wstring& subkeyName, bool* created)
{
    auto& slot = m_subkeys[FoldRegistryName(subkeyName)];
    if (created)
        *created = !slot;
    if (!slot) {
        m_listing = false;
        slot = std::make_unique<RegistryNode>();
        slot->name = subkeyName;
    }
    return *slot;
}

bool RegistryNode::RemoveSubkey(const std::wstring& subkeyName)
{
    m_listing = false;
    return m_subkeys.erase(FoldRegistryName(subkeyName)) > 0;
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
