#include "integration/browser/IniDocument.h"

#include <algorithm>
#include <strings.h>

#include "platform/FileDescriptor.h"

namespace {

const std::string kByteOrderMark = "\xEF\xBB\xBF";

// ASCII letters only, as the case-blind comparison of names does.
std::string Lower(const std::string& text)
{
    std::string lower = text;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

}  // namespace

std::string TrimBlanks(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool EqualNoCase(const std::string& first, const std::string& second)
{
    return first.size() == second.size() && strncasecmp(first.c_str(), second.c_str(), first.size()) == 0;
}

bool CIniDocument::Load(const std::string& path)
{
    std::string text;
    const bool read = platform::ReadWholeFile(path, text, 0, nullptr, kMaxBytes) == platform::WholeFileResult::Read;
    Parse(read ? text : std::string());
    return read;
}

CIniDocument::Line CIniDocument::Classify(const std::string& text, const std::string& currentGroup)
{
    const std::string trimmed = TrimBlanks(text);
    if (trimmed.size() >= 2 && trimmed.front() == '[') {
        const size_t close = trimmed.find(']');
        if (close != std::string::npos)
            return {text, TrimBlanks(trimmed.substr(1, close - 1)), true, {}};
    }
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#')
        return {text, currentGroup, false, {}};
    const size_t equals = trimmed.find('=');
    if (equals == std::string::npos)
        return {text, currentGroup, false, {}};
    return {text, currentGroup, false, TrimBlanks(trimmed.substr(0, equals))};
}

std::string CIniDocument::KeyIndexName(const std::string& group, const std::string& key)
{
    // No line holds a line end, so the pair cannot be confused with another.
    return Lower(group) + '\n' + Lower(key);
}

void CIniDocument::Reindex()
{
    m_groups.clear();
    m_keys.clear();
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const Line& line = m_lines[i];
        if (line.header)
            m_groups.emplace(Lower(line.group), i);
        else if (!line.key.empty())
            m_keys.emplace(KeyIndexName(line.group, line.key), i);
    }
}

void CIniDocument::Parse(const std::string& text)
{
    m_lines.clear();
    m_newline = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    m_endsWithNewline = text.empty() || text.back() == '\n';
    // Editors put the mark before the first group; read as text it would hide that group.
    m_byteOrderMark = text.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0;
    std::string group;
    size_t start = m_byteOrderMark ? kByteOrderMark.size() : 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        m_lines.push_back(Classify(line, group));
        group = m_lines.back().group;
        start = end + 1;
    }
    Reindex();
}

std::string CIniDocument::Text() const
{
    std::string text = m_byteOrderMark ? kByteOrderMark : std::string();
    for (size_t i = 0; i < m_lines.size(); ++i) {
        text += m_lines[i].text;
        if (i + 1 < m_lines.size() || m_endsWithNewline)
            text += m_newline;
    }
    return text;
}

std::vector<std::string> CIniDocument::Groups() const
{
    std::vector<std::string> groups;
    for (const Line& line : m_lines) {
        if (line.header)
            groups.push_back(line.group);
    }
    return groups;
}

bool CIniDocument::Get(const std::string& group, const std::string& key, std::string& value) const
{
    size_t line = 0;
    if (!FindKey(group, key, line))
        return false;
    const std::string& text = m_lines[line].text;
    value = TrimBlanks(text.substr(text.find('=') + 1));
    return true;
}

bool CIniDocument::FindGroup(const std::string& group, size_t& header) const
{
    const auto found = m_groups.find(Lower(group));
    if (found == m_groups.end())
        return false;
    header = found->second;
    return true;
}

bool CIniDocument::FindKey(const std::string& group, const std::string& key, size_t& line) const
{
    const auto found = m_keys.find(KeyIndexName(group, key));
    if (found == m_keys.end())
        return false;
    line = found->second;
    return true;
}

void CIniDocument::Set(const std::string& group, const std::string& key, const std::string& value)
{
    const std::string text = key + "=" + value;
    size_t line = 0;
    size_t header = 0;
    if (FindKey(group, key, line)) {
        m_lines[line].text = m_lines[line].key + "=" + value;
        return;
    }
    if (!FindGroup(group, header)) {
        m_lines.push_back({"[" + group + "]", group, true, {}});
        m_lines.push_back({text, group, false, key});
        m_endsWithNewline = true;
        Reindex();
        return;
    }
    // After the group's last key, so blank lines and comments that close the group stay below.
    size_t insertAt = header + 1;
    for (size_t i = header + 1; i < m_lines.size() && !m_lines[i].header; ++i) {
        if (!m_lines[i].key.empty())
            insertAt = i + 1;
    }
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(insertAt), Line{text, m_lines[header].group, false, key});
    if (insertAt == m_lines.size() - 1)
        m_endsWithNewline = true;
    Reindex();
}

bool CIniDocument::Remove(const std::string& group, const std::string& key)
{
    const auto matches = [&](const Line& line) {
        return !line.header && EqualNoCase(line.group, group) && EqualNoCase(line.key, key);
    };
    const auto removed = std::remove_if(m_lines.begin(), m_lines.end(), matches);
    if (removed == m_lines.end())
        return false;
    m_lines.erase(removed, m_lines.end());
    Reindex();
    return true;
}
