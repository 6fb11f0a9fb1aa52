#include "platform/RegistryHiveText.h"

#include <algorithm>
#include <map>
#include <memory>
#include <memory_resource>
#include <unordered_map>

#include "platform/TextEncoding.h"

namespace platform {

namespace {

// What the file says of one value name of a key.
struct FileValue {
    bool present = false;
    bool same = false;  // present, and the tree holds it with that type and data
    RegFileSpan last;                 // the last line naming it; the one that gives it its data when present
    std::vector<RegFileSpan> earlier; // the lines before: one left behind would set it again
};

// One "[key]" line of the file and the value lines below it.
struct FileSection {
    RegFileSpan header;
    size_t blankBefore = 0;  // where the blank line that sets it apart begins; header.begin when there is none
    size_t last = 0;         // where the line behind its last value begins
};

// A key as the file gives it, with the lines that make it. Its values are kept in one arena for
// the whole file, in the order of their lines, which the lines naming them again follow: a file
// of many values is looked through near where it was read last, not all over the memory.
struct FileKey {
    explicit FileKey(std::pmr::memory_resource* arena) : values(arena) {}

    // By name as the file first gives it, compared as the registry compares names.
    std::map<std::wstring, std::unique_ptr<FileKey>, FoldedNameLess> subkeys;
    std::pmr::unordered_map<std::pmr::wstring, FileValue, FoldedNameHash, FoldedNameEqual> values;
    std::vector<FileSection> sections;  // only those behind its last removal
    const RegistryNode* tree = nullptr;  // the tree's key of that place, if there is one
};

// A value line is compared with the tree as it is read, so that no value's data is kept: a hive
// of many values is gone through once, in the order of its file.
const RegistryNode* TreeKey(const RegistryNode& root, const std::vector<std::wstring_view>& components)
{
    const RegistryNode* node = &root;
    for (const std::wstring_view component : components) {
        const auto found = node->SubkeyMap().find(component);
        if (found == node->SubkeyMap().end())
            return nullptr;
        node = found->second.get();
    }
    return node;
}

struct Edit {
    size_t begin = 0;
    size_t end = 0;
    std::string text;
    bool section = false;  // a new key's lines, set apart by a blank line
};

bool IsBlankLine(std::string_view line)
{
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

size_t BlankLineBefore(const std::string& text, size_t begin)
{
    if (begin == 0)
        return begin;
    const size_t previous = begin == 1 ? 0 : text.rfind('\n', begin - 2) + 1;  // npos + 1 is 0
    return IsBlankLine(std::string_view(text).substr(previous, begin - 1 - previous)) ? previous : begin;
}

std::string LineEndOf(const std::string& text)
{
    const size_t newline = text.find('\n');
    return newline != std::string::npos && newline > 0 && text[newline - 1] == '\r' ? "\r\n" : "\n";
}

bool EndsWithBlankLine(const std::string& text)
{
    const size_t size = text.size();
    return size < 2 || (text[size - 1] == '\n' && (text[size - 2] == '\n' || (size >= 3 && text.compare(size - 3, 2, "\n\r") == 0)));
}

// The edits that turn the file's keys into a tree's.
class FileEditor {
public:
    FileEditor(const std::string& text, RegFileFormat format, size_t floor)
        : m_text(text), m_format(format), m_newline(LineEndOf(text)), m_floor(floor)
    {
    }

    void Key(const FileKey* was, const RegistryNode& node, const std::wstring& path, size_t anchor, bool top);
    std::string Result();

private:
    std::string Lines(std::string text) const;
    void Values(const FileKey* was, const RegistryNode& node, std::string& added);
    void Remove(const FileKey& key);
    void RemoveLines(const FileValue& value);
    static size_t BlockEnd(const FileKey& key);

    const std::string& m_text;
    const RegFileFormat m_format;
    const std::string m_newline;
    const size_t m_floor;  // new keys go behind every removal of a key in the file
    std::vector<Edit> m_edits;
};

std::string FileEditor::Lines(std::string text) const
{
    if (m_newline == "\n")
        return text;
    std::string lines;
    lines.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        if (c == '\n')
            lines += '\r';
        lines += c;
    }
    return lines;
}

void FileEditor::Values(const FileKey* was, const RegistryNode& node, std::string& added)
{
    for (const RegistryValue& value : node.Values()) {
        const auto old = was ? was->values.find(std::pmr::wstring(value.name.begin(), value.name.end()))
                             : decltype(was->values)::const_iterator();
        const bool isNew = !was || old == was->values.end() || !old->second.present;
        if (!isNew && old->second.same)
            continue;
        std::string lines;
        AppendRegFileValue(lines, value, m_format);
        if (isNew) {
            added += Lines(std::move(lines));
        } else {
            lines.pop_back();  // the line keeps its own line end
            m_edits.push_back({old->second.last.begin, old->second.last.end, Lines(std::move(lines))});
        }
    }
    if (!was)
        return;
    for (const auto& [name, old] : was->values) {
        if (old.present && !node.FindValue(name))
            RemoveLines(old);
    }
}

void FileEditor::RemoveLines(const FileValue& value)
{
    m_edits.push_back({value.last.begin, value.last.next, {}});
    for (const RegFileSpan& line : value.earlier)
        m_edits.push_back({line.begin, line.next, {}});
}

void FileEditor::Remove(const FileKey& key)
{
    for (const FileSection& section : key.sections)
        m_edits.push_back({section.blankBefore, section.header.next, {}});
    for (const auto& entry : key.values)
        RemoveLines(entry.second);
    for (const auto& entry : key.subkeys)
        Remove(*entry.second);
}

size_t FileEditor::BlockEnd(const FileKey& key)
{
    size_t end = 0;
    for (const FileSection& section : key.sections)
        end = std::max(end, section.last);
    for (const auto& entry : key.subkeys)
        end = std::max(end, BlockEnd(*entry.second));
    return end;
}

// A new key goes behind the keys of the file that sort before it among its siblings, or else
// behind its parent's lines, so a file kept in order stays in order.
void FileEditor::Key(const FileKey* was, const RegistryNode& node, const std::wstring& path, size_t anchor, bool top)
{
    const FileSection* own = was && !was->sections.empty() ? &was->sections.back() : nullptr;
    std::string added;
    Values(was, node, added);
    if (own && !added.empty()) {
        m_edits.push_back({own->last, own->last, std::move(added)});
    } else if (!own && (!added.empty() || (!top && node.SubkeyMap().empty()))) {
        // An empty key needs a line of its own; one with subkeys lives through theirs.
        m_edits.push_back({anchor, anchor, Lines("[" + Utf8KeepingBytesFromWide(path) + "]\n") + added, true});
    }
    size_t next = own ? std::max(own->last, m_floor) : anchor;
    for (const auto& [name, subkey] : node.SubkeyMap()) {
        const FileKey* old = nullptr;
        if (was) {
            const auto found = was->subkeys.find(name);
            old = found == was->subkeys.end() ? nullptr : found->second.get();
        }
        Key(old, *subkey, path + L"\\" + subkey->name, next, false);
        const size_t end = old ? BlockEnd(*old) : 0;
        if (end > 0)
            next = std::max(end, m_floor);
    }
    if (!was)
        return;
    for (const auto& [name, old] : was->subkeys) {
        if (!node.SubkeyMap().count(name))
            Remove(*old);
    }
}

std::string FileEditor::Result()
{
    // Edits at one place keep the order they were made in: a key before its subkeys.
    std::stable_sort(m_edits.begin(), m_edits.end(), [](const Edit& a, const Edit& b) {
        return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
    });
    std::string out;
    out.reserve(m_text.size() + m_text.size() / 16);
    size_t copied = 0;
    for (const Edit& edit : m_edits) {
        if (edit.begin > copied)
            out.append(m_text, copied, edit.begin - copied);
        if (!edit.text.empty()) {
            if (!out.empty() && out.back() != '\n')
                out += m_newline;  // a last line without its line end
            if (edit.section && !EndsWithBlankLine(out))
                out += m_newline;
            out += edit.text;
        }
        copied = std::max(copied, edit.end);
    }
    if (copied < m_text.size())
        out.append(m_text, copied, std::string::npos);
    return out;
}

}  // namespace

CRegistryHiveText::CRegistryHiveText(std::wstring rootPath)
    : m_rootPath(std::move(rootPath)), m_rootComponents(SplitRegistryPath(m_rootPath))
{
    m_rootIsFullName =
        !m_rootComponents.empty() && CanonicalRootName(m_rootComponents[0]) == FoldRegistryName(m_rootComponents[0]);
    Reset();
}

void CRegistryHiveText::Reset()
{
    m_file = RegFileText{};
    m_format = RegFileFormat::Version5;
    m_file.text = RegFileHeader(m_format);
}

bool CRegistryHiveText::Relative(std::wstring_view path, std::vector<std::wstring_view>& components) const
{
    // Every key line of a file passes here: the names are compared in place, and the root's
    // short name is looked up only when the file does not write it out.
    SplitRegistryPath(path, components);
    if (components.size() < m_rootComponents.size())
        return false;
    const FoldedNameEqual equal;
    for (size_t i = 0; i < m_rootComponents.size(); ++i) {
        if (equal(components[i], m_rootComponents[i]) && (i > 0 || m_rootIsFullName))
            continue;
        if (i > 0 || !equal(CanonicalRootName(std::wstring(components[0])), FoldRegistryName(m_rootComponents[0])))
            return false;
    }
    components.erase(components.begin(), components.begin() + static_cast<long>(m_rootComponents.size()));
    return true;
}

bool CRegistryHiveText::Load(std::string bytes, RegistryNode& root, std::string& error)
{
    if (!DecodeRegFile(std::move(bytes), m_file, error))
        return false;
    RegistryNode* node = nullptr;
    // Kept from one key line to the next, with their storage.
    std::vector<std::wstring_view> components;
    std::vector<std::wstring> names;
    RegFileHandlers handlers;
    handlers.key = [&](const RegFileKey& key, std::string& why) {
        if (!Relative(key.path, components))
            return why = "line " + std::to_string(key.line) + ": key outside of " + Utf8FromWide(m_rootPath), false;
        names.resize(components.size());
        for (size_t i = 0; i < components.size(); ++i)
            names[i].assign(components[i]);
        node = ApplyRegFileKeyLine(root, names, key);
        return true;
    };
    handlers.value = [&node](RegFileValue& value) {
        if (node)
            ApplyRegFileValue(*node, value);
    };
    return ParseRegFileText(m_file.text, m_format, handlers, error);
}

std::string CRegistryHiveText::Edited(const RegistryNode& root) const
{
    // The file is read again as its lines: the tree it gave is what the changes are measured
    // against, and its lines are what they edit.
    std::pmr::monotonic_buffer_resource arena;
    FileKey file(&arena);
    FileKey* current = nullptr;
    std::pmr::wstring name;  // each value line's, in storage of its own that the next one reuses
    size_t floor = 0;
    std::vector<std::wstring_view> components;
    RegFileHandlers handlers;
    handlers.key = [&](const RegFileKey& key, std::string&) {
        current = nullptr;
        if (!Relative(key.path, components))
            return true;
        FileKey* node = &file;
        if (key.remove) {
            floor = key.span.next;
            for (size_t i = 0; node && i + 1 < components.size(); ++i) {
                const auto found = node->subkeys.find(components[i]);
                node = found == node->subkeys.end() ? nullptr : found->second.get();
            }
            if (node && components.empty()) {
                *node = FileKey(&arena);
            } else if (node) {
                const auto found = node->subkeys.find(components.back());
                if (found != node->subkeys.end())
                    node->subkeys.erase(found);
            }
            return true;
        }
        for (const std::wstring_view component : components) {
            auto slot = node->subkeys.lower_bound(component);
            if (slot == node->subkeys.end() || FoldedNameLess()(component, slot->first))
                slot = node->subkeys.emplace_hint(slot, std::wstring(component), std::make_unique<FileKey>(&arena));
            node = slot->second.get();
        }
        if (node->sections.empty())
            node->tree = TreeKey(root, components);
        node->sections.push_back({key.span, BlankLineBefore(m_file.text, key.span.begin), key.span.next});
        current = node;
        return true;
    };
    handlers.value = [&current, &name](RegFileValue& value) {
        if (!current)
            return;
        name.assign(value.name.begin(), value.name.end());
        const auto [entry, added] = current->values.try_emplace(name);
        FileValue& old = entry->second;
        if (!added)
            old.earlier.push_back(old.last);
        old.last = value.span;
        current->sections.back().last = value.span.next;
        old.present = !value.remove;
        const RegistryValue* now = old.present && current->tree ? current->tree->FindValue(entry->first) : nullptr;
        old.same = now && now->type == value.type && now->data == value.data;
    };
    RegFileFormat format = m_format;
    std::string error;
    ParseRegFileText(m_file.text, format, handlers, error);
    FileEditor editor(m_file.text, m_format, floor);
    editor.Key(&file, root, m_rootPath, std::max(m_file.text.size(), floor), true);
    return editor.Result();
}

std::string CRegistryHiveText::Bytes(const std::string& text) const
{
    return EncodeRegFile(m_file, text);
}

}  // namespace platform
