#include "integration/IniDocument.h"

#include <algorithm>

namespace {

char LowerChar(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerChar(a[i]) != LowerChar(b[i]))
            return false;
    }
    return true;
}

// FNV-1a of the lower-case names, its two halves folded into one: the low bits of FNV-1a
// alone mix poorly, and names that differ in a digit would crowd into neighbouring slots. No
// name holds a line end, so the pair cannot be confused with another.
uint32_t NameHash(std::string_view group, std::string_view key)
{
    uint64_t hash = 14695981039346656037ull;
    const auto add = [&hash](char c) { hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ull; };
    for (const char c : group)
        add(LowerChar(c));
    add('\n');
    for (const char c : key)
        add(LowerChar(c));
    return static_cast<uint32_t>(hash ^ (hash >> 32));
}

// The slot of the table that holds what matches, or else the empty slot where it would go.
// Only slots of the same hash are compared by their names.
template <typename Slot, typename Matches>
size_t Probe(const std::vector<Slot>& table, uint32_t hash, Matches matches)
{
    const size_t mask = table.size() - 1;
    size_t at = hash & mask;
    while (!table[at].Empty() && !(table[at].hash == hash && matches(table[at])))
        at = (at + 1) & mask;
    return at;
}

// The table of slots, made once at its size (at most 70 % full, so that a probe stays short,
// and a power of two): one grown step by step would move every slot again at each step, all
// over the memory. Each slot goes where its hash leads unless one that is the same (same(kept,
// slot)) is there already: the first line of a name is the one indexed.
template <typename Slot, typename Same>
void Fill(std::vector<Slot>& table, const std::vector<Slot>& slots, Same same)
{
    table.clear();
    if (slots.empty())
        return;
    size_t size = 16;
    while (slots.size() * 10 > size * 7)
        size *= 2;
    table.resize(size);
    for (const Slot& slot : slots) {
        Slot& at = table[Probe(table, slot.hash, [&](const Slot& kept) { return same(kept, slot); })];
        if (at.Empty())
            at = slot;
    }
}

const std::string_view kByteOrderMark = "\xEF\xBB\xBF";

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
    for (char& c : lower)
        c = LowerChar(c);
    return lower;
}

// Whether a line (blanks trimmed) is a header, and the name it holds: a header's group, a key
// line's key; empty for any other line.
bool ReadLine(std::string_view trimmed, std::string_view& name)
{
    name = {};
    const size_t close = trimmed.find(']');
    if (trimmed.size() >= 2 && trimmed.front() == '[' && close != std::string_view::npos) {
        name = TrimBlanks(trimmed.substr(1, close - 1));
        return true;
    }
    if (!trimmed.empty() && trimmed.front() != ';' && trimmed.front() != '#') {
        const size_t equals = trimmed.find('=');
        if (equals != std::string_view::npos)
            name = TrimBlanks(trimmed.substr(0, equals));
    }
    return false;
}

}  // namespace

size_t CIniDocument::LineEnd(size_t begin) const
{
    return platform::LineAt(m_text, begin).end;
}

template <typename Visit>
void CIniDocument::ForEachLine(Visit visit) const
{
    std::string group;
    // Editors put the mark before the first group; read as text it would hide that group.
    size_t begin = std::string_view(m_text).substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
    while (begin < m_text.size()) {
        Line line;
        static_cast<platform::TextLine&>(line) = platform::LineAt(m_text, begin);
        line.header = ReadLine(TrimBlanks(std::string_view(m_text).substr(begin, line.end - begin)), line.name);
        if (line.header)
            group = Lower(line.name);
        visit(line, group);
        begin = line.next;
    }
}

std::string_view CIniDocument::NameAt(Offset begin) const
{
    std::string_view name;
    ReadLine(TrimBlanks(std::string_view(m_text).substr(begin, LineEnd(begin) - begin)), name);
    return name;
}

void CIniDocument::Parse(std::string text)
{
    m_text = std::move(text);
    m_newline = std::string(platform::FirstLineEnd(m_text));
    m_groups.clear();
    m_keys.clear();
    // Places are kept in 32 bits: far more than any file that Load reads.
    if (m_text.size() >= kNone)
        return;
    // The lines to index are gathered in the order of the file, hashed by the names just read.
    std::vector<GroupSlot> groups;
    std::vector<KeySlot> keys;
    Offset header = kNone;
    std::string_view group;
    ForEachLine([&](const Line& line, const std::string&) {
        if (line.header) {
            header = static_cast<Offset>(line.begin);
            group = line.name;
            groups.push_back({header, NameHash(group, {})});
        } else if (!line.name.empty()) {
            keys.push_back({static_cast<Offset>(line.begin), header, NameHash(group, line.name)});
        }
    });
    Fill(m_groups, groups, [this](const GroupSlot& kept, const GroupSlot& slot) {
        return SameName(NameAt(kept.header), NameAt(slot.header));
    });
    Fill(m_keys, keys, [this](const KeySlot& kept, const KeySlot& slot) {
        return SameName(NameAt(kept.line), NameAt(slot.line)) && SameName(GroupOf(kept.header), GroupOf(slot.header));
    });
}

std::vector<std::string> CIniDocument::Groups() const
{
    std::vector<std::string> groups;
    ForEachLine([&groups](const Line& line, const std::string&) {
        if (line.header)
            groups.emplace_back(line.name);
    });
    return groups;
}

bool CIniDocument::FindKey(const std::string& group, const std::string& key, size_t& line) const
{
    if (m_keys.empty())
        return false;
    const KeySlot& slot = m_keys[Probe(m_keys, NameHash(group, key), [&](const KeySlot& s) {
        return SameName(NameAt(s.line), key) && SameName(GroupOf(s.header), group);
    })];
    line = slot.line;
    return !slot.Empty();
}

bool CIniDocument::FindGroup(const std::string& group, size_t& header) const
{
    if (m_groups.empty())
        return false;
    const GroupSlot& slot =
        m_groups[Probe(m_groups, NameHash(group, {}), [&](const GroupSlot& s) { return SameName(NameAt(s.header), group); })];
    header = slot.header;
    return !slot.Empty();
}

size_t CIniDocument::InsertAt(size_t header) const
{
    size_t at = platform::LineAt(m_text, header).next;
    for (size_t begin = at; begin < m_text.size();) {
        const platform::TextLine line = platform::LineAt(m_text, begin);
        std::string_view name;
        if (ReadLine(TrimBlanks(std::string_view(m_text).substr(line.begin, line.end - line.begin)), name))
            break;
        if (!name.empty())
            at = line.next;
        begin = line.next;
    }
    return at;
}

bool CIniDocument::Get(const std::string& group, const std::string& key, std::string& value) const
{
    size_t begin = 0;
    if (!FindKey(group, key, begin))
        return false;
    const std::string_view line = std::string_view(m_text).substr(begin, LineEnd(begin) - begin);
    value = std::string(TrimBlanks(line.substr(line.find('=') + 1)));
    return true;
}

void CIniDocument::Splice(size_t begin, size_t end, const std::string& replacement)
{
    m_text.replace(begin, end - begin, replacement);
    Parse(std::move(m_text));
}

void CIniDocument::Set(const std::string& group, const std::string& key, const std::string& value)
{
    size_t begin = 0;
    if (FindKey(group, key, begin)) {
        const size_t end = LineEnd(begin);
        const std::string_view line = std::string_view(m_text).substr(begin, end - begin);
        Splice(begin, end, std::string(TrimBlanks(line.substr(0, line.find('=')))) + "=" + value);
        return;
    }
    size_t header = 0;
    const bool found = FindGroup(group, header);
    const size_t at = found ? InsertAt(header) : m_text.size();
    // A last line without its line end gets one before anything goes behind it.
    const bool ended = m_text.empty() || m_text.back() == '\n' || m_text.back() == '\r';
    std::string text = at == m_text.size() && !ended ? m_newline : std::string();
    if (!found)
        text += "[" + group + "]" + m_newline;
    text += key + "=" + value + m_newline;
    // A lone CR put before a line that begins with a line feed would join that line's end.
    if (text.back() == '\r' && at < m_text.size() && m_text[at] == '\n')
        text += '\n';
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
        if (line.header || line.name.size() != lowerKey.size() || lineGroup != lowerGroup || Lower(line.name) != lowerKey)
            return;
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

IniFileRead LoadIniFile(const std::string& path, CIniDocument& document, int folder)
{
    std::string text;
    const IniFileRead read = ReadIniText(path, text, folder);
    document.Parse(std::move(text));
    return read;
}
