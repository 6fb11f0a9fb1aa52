/*
 * Keeps an ini file's text as it was read, plus two hash indexes over it that Parse rebuilds after
 * every change. ForEachLine is the one line scanner: Parse uses it to record each group's first
 * header and insertion point and each key's first line, while Groups and Remove rescan with it
 * directly. Reads go through the key index to a byte offset and reread that line. Set and Remove
 * edit the text and then reparse, so no offset outlives the text it points into.
 */
#include "integration/browser/IniDocument.h"

#include "platform/FileDescriptor.h"

namespace {

const std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Strips spaces and tabs only, so a line of nothing but blanks yields an empty view; " \tk = v "
// becomes "k = v".
std::string_view TrimBlanks(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// ASCII letters only, as the case-blind comparison of names does.
std::string Lower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

}  // namespace

bool CIniDocument::Load(const std::string& path)
{
    std::string text;
    // A failed read parses an empty text, so no offsets from an earlier file survive in the
    // indexes.
    const bool read = platform::ReadWholeFile(path, text, 0, nullptr, kMaxBytes) == platform::WholeFileResult::Read;
    Parse(read ? std::move(text) : std::string());
    return read;
}

// Stops before the '\n' and also before a '\r' just ahead of it, so CRLF files give the same names
// and values as LF ones; the last line ends at the text's end.
size_t CIniDocument::LineEnd(size_t begin) const
{
    size_t end = m_text.find('\n', begin);
    if (end == std::string::npos)
        end = m_text.size();
    if (end > begin && m_text[end - 1] == '\r')
        --end;
    return end;
}

template <typename Visit>
void CIniDocument::ForEachLine(Visit visit) const
{
    std::string group;
    // Editors put the mark before the first group; read as text it would hide that group.
    size_t begin = std::string_view(m_text).substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
    while (begin < m_text.size()) {
        Line line;
        line.begin = begin;
        line.end = LineEnd(begin);
        // Searching from end rather than begin still steps over a '\r' that LineEnd left out.
        const size_t newline = m_text.find('\n', line.end);
        line.next = newline == std::string::npos ? m_text.size() : newline + 1;
        const std::string_view trimmed = TrimBlanks(std::string_view(m_text).substr(begin, line.end - begin));
        const size_t close = trimmed.find(']');
        // A header needs only a leading '[' and some ']'; anything after the ']' is ignored, so
        // "[Profile0] x" names group "Profile0".
        if (trimmed.size() >= 2 && trimmed.front() == '[' && close != std::string_view::npos) {
            line.header = true;
            line.name = TrimBlanks(trimmed.substr(1, close - 1));
            // Following lines are indexed under this lower-cased name until the next header.
            group = Lower(line.name);
        } else if (!trimmed.empty() && trimmed.front() != ';' && trimmed.front() != '#') {
            // Only the first '=' splits, so in "a=b=c" the key is "a" and Get returns "b=c";
            // comment lines and lines without '=' keep an empty name and are never indexed or
            // removed.
            const size_t equals = trimmed.find('=');
            if (equals != std::string_view::npos)
                line.name = TrimBlanks(trimmed.substr(0, equals));
        }
        visit(line, group);
        begin = line.next;
    }
}

std::string CIniDocument::KeyIndexName(const std::string& lowerGroup, std::string_view key)
{
    // No line holds a line end, so the pair cannot be confused with another.
    return lowerGroup + '\n' + Lower(key);
}

// Rebuilds both indexes from nothing in one pass, so every stored offset refers to m_text as it
// now stands.
void CIniDocument::Parse(std::string text)
{
    m_text = std::move(text);
    // One CRLF anywhere makes every added line end in CRLF; otherwise added lines end in LF.
    m_newline = m_text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    m_groups.clear();
    m_keys.clear();
    // Keys go behind the last key of their group's first section, so that blank lines and
    // comments closing the group stay below them.
    Group* first = nullptr;
    ForEachLine([&](const Line& line, const std::string& group) {
        if (line.header) {
            // A repeated header is not added again and sets first to null. For
            // "[a]\nx=1\n[a]\ny=2", insertAt stays behind "x=1", yet y is still indexed and found
            // by Get.
            const auto [entry, added] = m_groups.try_emplace(group, Group{line.begin, line.next});
            first = added ? &entry->second : nullptr;
        } else if (!line.name.empty()) {
            // try_emplace keeps the earliest line of a duplicated key, so Get and Set both act on
            // that one.
            m_keys.try_emplace(KeyIndexName(group, line.name), line.begin);
            // Each key of the first section moves insertAt past itself, leaving it behind the last
            // key and not behind trailing blanks or comments.
            if (first)
                first->insertAt = line.next;
        }
    });
}

std::vector<std::string> CIniDocument::Groups() const
{
    std::vector<std::string> groups;
    // Lists every header in its written case, so a group with two headers appears twice.
    ForEachLine([&groups](const Line& line, const std::string&) {
        if (line.header)
            groups.emplace_back(line.name);
    });
    return groups;
}

bool CIniDocument::FindKey(const std::string& group, const std::string& key, size_t& line) const
{
    // The group is lowered here because KeyIndexName expects it lowered; the key is lowered there.
    const auto found = m_keys.find(KeyIndexName(Lower(group), key));
    if (found == m_keys.end())
        return false;
    line = found->second;
    return true;
}

bool CIniDocument::Get(const std::string& group, const std::string& key, std::string& value) const
{
    size_t begin = 0;
    if (!FindKey(group, key, begin))
        return false;
    const std::string_view line = std::string_view(m_text).substr(begin, LineEnd(begin) - begin);
    // An indexed line always holds '=', since only such lines get a name; "Path = a b " gives "a
    // b".
    value = std::string(TrimBlanks(line.substr(line.find('=') + 1)));
    return true;
}

void CIniDocument::Splice(size_t begin, size_t end, const std::string& replacement)
{
    // Every offset behind begin shifts, so the whole text is reparsed rather than patched.
    m_text.replace(begin, end - begin, replacement);
    Parse(std::move(m_text));
}

void CIniDocument::Set(const std::string& group, const std::string& key, const std::string& value)
{
    size_t begin = 0;
    if (FindKey(group, key, begin)) {
        const size_t end = LineEnd(begin);
        const std::string_view line = std::string_view(m_text).substr(begin, end - begin);
        // Keeps the key's spelling but drops blanks around it and the '=': "  PATH = old" set to
        // "new" becomes "PATH=new", and the line's end, CR included, stays.
        Splice(begin, end, std::string(TrimBlanks(line.substr(0, line.find('=')))) + "=" + value);
        return;
    }
    const auto found = m_groups.find(Lower(group));
    const size_t at = found == m_groups.end() ? m_text.size() : found->second.insertAt;
    // A last line without its line end gets one before anything goes behind it.
    std::string text = at == m_text.size() && !m_text.empty() && m_text.back() != '\n' ? m_newline : std::string();
    if (found == m_groups.end())
        text += "[" + group + "]" + m_newline;
    // For "[a]\nk=v" without a final newline, Set("a","n","1") lands at the text's end, gets a
    // newline first, and gives "[a]\nk=v\nn=1\n".
    text += key + "=" + value + m_newline;
    Splice(at, at, text);
}

bool CIniDocument::Remove(const std::string& group, const std::string& key)
{
    const std::string lowerGroup = Lower(group);
    const std::string lowerKey = Lower(key);
    std::string kept;
    size_t copied = 0;
    bool removed = false;
    ForEachLine([&](const Line& line, const std::string& lineGroup) {
        // Matches the key in every section of the group, in any letter case; the size test is a
        // cheap filter, valid because Lower keeps lengths.
        if (line.header || line.name.size() != lowerKey.size() || lineGroup != lowerGroup || Lower(line.name) != lowerKey)
            return;
        // Copies everything since the last removed line and skips this one through its line end,
        // so no blank line is left.
        kept.append(m_text, copied, line.begin - copied);
        copied = line.next;
        removed = true;
    });
    if (!removed)
        return false;
    kept.append(m_text, copied, std::string::npos);
    Parse(std::move(kept));
    return true;
}
