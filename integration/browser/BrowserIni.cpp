#include "integration/browser/BrowserIni.h"

#include "platform/TextLines.h"

namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A group's name holds no brackets; the browser stores no group under such a name.
bool IsGroupName(std::string_view name)
{
    return !name.empty() && name.find_first_of("[]") == std::string_view::npos;
}

// The name of the group a header line opens (its text begins with '['): up to its first ']',
// or to the line's end where it has none. False for a line that opens no group: more than
// blanks after the ']', or no name (a ']' at once, which would also begin the name).
bool HeaderName(std::string_view line, std::string_view& name)
{
    if (line.size() < 2 || line[1] == ']')
        return false;
    const size_t close = line.find(']');
    if (close != std::string_view::npos && line.find_first_not_of(kBlanks, close + 1) != std::string_view::npos)
        return false;
    name = line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    return true;
}

}  // namespace

CBrowserIni::CBrowserIni(std::string_view text)
{
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        text.remove_prefix(kByteOrderMark.size());
    bool inGroup = false;
    std::string group;
    for (size_t begin = 0; begin < text.size();) {
        const platform::TextLine at = platform::LineAt(text, begin);
        begin = at.next;
        std::string_view line = text.substr(at.begin, at.end - at.begin);
        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        const size_t start = line.find_first_not_of(kBlanks);
        if (start == std::string_view::npos)
            continue;
        line.remove_prefix(start);
        if (line.front() == '[') {
            std::string_view name;
            inGroup = HeaderName(line, name);
            group = std::string(name);
            continue;
        }
        const size_t keyStart = line.find_first_not_of('=');
        const size_t equals = keyStart == std::string_view::npos ? keyStart : line.find('=', keyStart);
        if (!inGroup || equals == std::string_view::npos)
            continue;
        Set(group, std::string(line.substr(keyStart, equals - keyStart)), std::string(line.substr(equals + 1)));
    }
}

const std::string* CBrowserIni::Get(const std::string& group, const std::string& key) const
{
    const auto found = m_groups.find(group);
    if (found == m_groups.end())
        return nullptr;
    const auto value = found->second.values.find(key);
    return value == found->second.values.end() ? nullptr : &value->second;
}

CBrowserIni::Strings CBrowserIni::GroupStrings(const std::string& group) const
{
    Strings strings;
    const auto found = m_groups.find(group);
    if (found == m_groups.end())
        return strings;
    for (const std::string& key : found->second.keys)
        strings.emplace_back(key, found->second.values.at(key));
    return strings;
}

void CBrowserIni::Set(const std::string& group, const std::string& key, const std::string& value)
{
    if (!IsGroupName(group) || key.empty())
        return;
    auto [at, added] = m_groups.try_emplace(group);
    if (added)
        m_order.push_back(group);
    auto [entry, newKey] = at->second.values.insert_or_assign(key, value);
    if (newKey)
        at->second.keys.push_back(key);
}
