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

RegistryValue* RegistryNode::FindValue(const std::wstring& valueName)
{
    const std::wstring folded = FoldRegistryName(valueName);
    for (RegistryValue& value : values) {
        if (value.folded == folded)
            return &value;
    }
    return nullptr;
}

const RegistryValue* RegistryNode::FindValue(const std::wstring& valueName) const
{
    return const_cast<RegistryNode*>(this)->FindValue(valueName);
}

void RegistryNode::SetValue(const std::wstring& valueName, uint32_t type, std::vector<uint8_t> data)
{
    if (RegistryValue* existing = FindValue(valueName)) {
        existing->type = type;
        existing->data = std::move(data);
        return;
    }
    values.push_back(RegistryValue{valueName, FoldRegistryName(valueName), type, std::move(data)});
}

bool RegistryNode::DeleteValue(const std::wstring& valueName)
{
    const std::wstring folded = FoldRegistryName(valueName);
    const auto it = std::find_if(values.begin(), values.end(),
                                 [&folded](const RegistryValue& v) { return v.folded == folded; });
    if (it == values.end())
        return false;
    values.erase(it);
    return true;
}

RegistryNode* RegistryNode::FindSubkey(const std::wstring& subkeyName) const
{
    const auto it = subkeys.find(FoldRegistryName(subkeyName));
    return it == subkeys.end() ? nullptr : it->second.get();
}

RegistryNode& RegistryNode::AddSubkey(const std::wstring& subkeyName, bool* created)
{
    auto& slot = subkeys[FoldRegistryName(subkeyName)];
    if (created)
        *created = !slot;
    if (!slot) {
        slot = std::make_unique<RegistryNode>();
        slot->name = subkeyName;
    }
    return *slot;
}

bool RegistryNode::RemoveSubkey(const std::wstring& subkeyName)
{
    return subkeys.erase(FoldRegistryName(subkeyName)) > 0;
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
