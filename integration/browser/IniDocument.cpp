#include "integration/browser/IniDocument.h"

#include <fstream>
#include <sstream>
#include <strings.h>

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
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Parse({});
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    Parse(text.str());
    return !in.bad();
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

void CIniDocument::Parse(const std::string& text)
{
    m_lines.clear();
    m_newline = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    m_endsWithNewline = text.empty() || text.back() == '\n';
    std::string group;
    size_t start = 0;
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
}

std::string CIniDocument::Text() const
{
    std::string text;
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
    for (const Line& line : m_lines) {
        if (!line.header && !line.key.empty() && EqualNoCase(line.group, group) && EqualNoCase(line.key, key)) {
            value = TrimBlanks(line.text.substr(line.text.find('=') + 1));
            return true;
        }
    }
    return false;
}

bool CIniDocument::FindGroup(const std::string& group, size_t& header) const
{
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].header && EqualNoCase(m_lines[i].group, group)) {
            header = i;
            return true;
        }
    }
    return false;
}

void CIniDocument::Set(const std::string& group, const std::string& key, const std::string& value)
{
    for (Line& line : m_lines) {
        if (!line.header && EqualNoCase(line.group, group) && EqualNoCase(line.key, key)) {
            line.text = line.key + "=" + value;
            return;
        }
    }
    const std::string text = key + "=" + value;
    size_t header = 0;
    if (!FindGroup(group, header)) {
        m_lines.push_back({"[" + group + "]", group, true, {}});
        m_lines.push_back({text, group, false, key});
        m_endsWithNewline = true;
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
}

bool CIniDocument::Remove(const std::string& group, const std::string& key)
{
    bool removed = false;
    for (size_t i = 0; i < m_lines.size();) {
        const Line& line = m_lines[i];
        if (!line.header && EqualNoCase(line.group, group) && EqualNoCase(line.key, key)) {
            m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(i));
            removed = true;
        } else {
            ++i;
        }
    }
    return removed;
}
