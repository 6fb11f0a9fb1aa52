#include "platform/RegistryHiveText.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <memory_resource>

#include "platform/TextEncoding.h"
#include "platform/TextLines.h"

namespace platform {

namespace {

// What the file says of one value name of a key.
struct FileValue {
    std::wstring_view name;             // the tree's value's own name, or a copy in the file's arena
    const RegistryValue* now = nullptr; // the tree's value of that name, if the tree holds one
    bool present = false;
    // A value takes its name from the first line that sets it after its last removal. Whether
    // that line spells it as the tree does, and whether it is the last line.
    bool named = false;
    bool spelledByLast = false;
    bool same = false;  // named, and the tree holds it with that type and data
    RegFileSpan last;  // the last line naming it; the one that gives it its data when present
    // The line before in its key's earlierLines, if any: one left behind would set it again.
    size_t earlier = kNoLine;
    static constexpr size_t kNoLine = SIZE_MAX;

    // The tree holds it, and its last line may stay, rewritten where it differs.
    bool Kept() const { return present && now && (named || spelledByLast); }
};

// A line naming a value before its last one, and the one before it.
struct EarlierLine {
    RegFileSpan span;
    size_t before = FileValue::kNoLine;
};

// One "[key]" line of the file and the value lines below it.
struct FileSection {
    RegFileSpan header;
    size_t blankBefore = 0;  // where the blank line that sets it apart begins; header.begin when there is none
    size_t last = 0;         // where the line behind its last value begins
};

// A key as the file gives it, with the lines that make it. Its values lie side by side in the
// order of their first lines, which the tree's values follow too, and are found through an
// open table of their places: a file of many values is gone through near where it was read
// last, not all over the memory.
struct FileKey {
    // By name as the file first gives it, compared as the registry compares names.
    std::map<std::wstring, std::unique_ptr<FileKey>, FoldedNameLess> subkeys;
    std::vector<FileValue> values;
    std::vector<EarlierLine> earlierLines;  // of all its values, each value's chained from its last
    FoldedNameIndex<size_t> valueIndex;  // places in values
    std::vector<FileSection> sections;  // only those behind its last removal
    // Subkeys that a removal took away: their lines still make this key, and go with it. Few
    // keys have any, and a hive may have many keys: the list is made for the first.
    std::unique_ptr<std::vector<std::unique_ptr<FileKey>>> removed;
    // Where the key line begins that first names it, and so gives it its spelling.
    size_t spelledAt = SIZE_MAX;
    const RegistryNode* tree = nullptr;  // the tree's key of that place, if there is one

    // The name of the value at a place in values, for the index.
    struct NameAt {
        const std::vector<FileValue>& values;
        std::wstring_view operator()(size_t at) const { return values[at].name; }
    };

    const FileValue* FindValue(std::wstring_view name) const
    {
        const size_t* at = valueIndex.Find(name, NameAt{values});
        return at ? &values[*at] : nullptr;
    }
    // The value of the line's name, added for a name the key has not given before.
    FileValue& Value(std::wstring_view name, std::pmr::memory_resource& arena)
    {
        bool added = false;
        const size_t at = valueIndex.Insert(values.size(), name, NameAt{values}, added);
        if (added) {
            FileValue& value = values.emplace_back();
            value.now = tree ? tree->FindValue(name) : nullptr;
            value.name = value.now ? std::wstring_view(value.now->name) : Keep(name, arena);
        } else {
            earlierLines.push_back({values[at].last, values[at].earlier});
            values[at].earlier = earlierLines.size() - 1;
        }
        return values[at];
    }

private:
    static std::wstring_view Keep(std::wstring_view name, std::pmr::memory_resource& arena)
    {
        auto* kept = static_cast<wchar_t*>(arena.allocate(name.size() * sizeof(wchar_t), alignof(wchar_t)));
        std::copy(name.begin(), name.end(), kept);
        return {kept, name.size()};
    }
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
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

bool IsLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

// Where the line before the one at begin starts, if it is blank; else begin.
size_t BlankLineBefore(const std::string& text, size_t begin)
{
    if (begin == 0)
        return begin;
    size_t end = begin - 1;  // the line before ends where its line end starts
    if (text[end] == '\n' && end > 0 && text[end - 1] == '\r')
        --end;
    const size_t previous = end == 0 ? 0 : text.find_last_of("\r\n", end - 1) + 1;  // npos + 1 is 0
    return IsBlankLine(std::string_view(text).substr(previous, end - previous)) ? previous : begin;
}

// The text ends with a blank line and its line end, or holds nothing yet.
bool EndsWithBlankLine(const std::string& text)
{
    size_t end = text.size();
    if (end >= 2 && text.compare(end - 2, 2, "\r\n") == 0)
        end -= 2;
    else if (end >= 1 && IsLineEnd(text[end - 1]))
        --end;
    else
        return end == 0;
    return end == 0 || IsLineEnd(text[end - 1]);
}

// The edits that turn the file's keys into a tree's.
class FileEditor {
public:
    FileEditor(const std::string& text, RegFileFormat format, size_t floor)
        : m_text(text), m_format(format), m_newline(FirstLineEnd(text)), m_floor(floor)
    {
    }

    void Key(const FileKey* was, const RegistryNode& node, const std::wstring& path, size_t anchor, bool top);
    std::string Result();
    // Every line written reads back as it was meant to.
    bool Held() const { return m_held; }

private:
    std::string Lines(std::string text) const;
    void Values(const FileKey* was, const RegistryNode& node, std::string& added);
    const FileKey* Subkey(const FileKey& was, const RegistryNode& subkey, const std::wstring& path);
    // Removes the lines of a key and its subkeys; the key that holds it stays, under path.
    void Remove(const FileKey& key, const FileKey& holder, const std::wstring& path);
    void RemoveLines(const FileKey& key, const FileValue& value);
    static size_t BlockEnd(const FileKey& key);
    void Hold(bool holds) { m_held = m_held && holds; }

    const std::string& m_text;
    const RegFileFormat m_format;
    const std::string m_newline;
    const size_t m_floor;  // new keys go behind every removal of a key in the file
    std::vector<Edit> m_edits;
    bool m_held = true;
};

std::string FileEditor::Lines(std::string text) const
{
    if (m_newline == "\n")
        return text;
    std::string lines;
    lines.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        if (c == '\n')
            lines += m_newline;
        else
            lines += c;
    }
    return lines;
}

void FileEditor::Values(const FileKey* was, const RegistryNode& node, std::string& added)
{
    // The file's values in the order of their lines: each is kept, rewritten or removed.
    size_t inFile = 0;  // the tree's values that the file sets
    if (was) {
        for (const FileValue& old : was->values) {
            if (!old.present)
                continue;
            if (!old.Kept()) {
                RemoveLines(*was, old);  // gone, or spelled otherwise by an earlier line
                continue;
            }
            ++inFile;
            if (old.same)
                continue;
            std::string lines;
            Hold(RegFileFormatHolds(*old.now, m_format));
            AppendRegFileValue(lines, *old.now, m_format);
            lines.pop_back();  // the line keeps its own line end
            m_edits.push_back({old.last.begin, old.last.end, Lines(std::move(lines))});
        }
    }
    // The tree's values that the file does not set are added in the tree's order. Values set
    // since the file was read stand at the end of the tree's list, so they are looked for from
    // there, until all are found: a key of many values is not gone through for a new one.
    std::vector<const RegistryValue*> newValues;
    for (auto value = node.Values().rbegin();
         value != node.Values().rend() && newValues.size() + inFile < node.Values().size(); ++value) {
        const FileValue* old = was ? was->FindValue(value->name) : nullptr;
        if (!old || !old->Kept())
            newValues.push_back(&*value);
    }
    for (auto value = newValues.rbegin(); value != newValues.rend(); ++value) {
        std::string lines;
        Hold(RegFileFormatHolds(**value, m_format));
        AppendRegFileValue(lines, **value, m_format);
        added += Lines(std::move(lines));
    }
}

void FileEditor::RemoveLines(const FileKey& key, const FileValue& value)
{
    m_edits.push_back({value.last.begin, value.last.next, {}});
    for (size_t line = value.earlier; line != FileValue::kNoLine; line = key.earlierLines[line].before)
        m_edits.push_back({key.earlierLines[line].span.begin, key.earlierLines[line].span.next, {}});
}

void FileEditor::Remove(const FileKey& key, const FileKey& holder, const std::wstring& path)
{
    for (const FileSection& section : key.sections) {
        // The line that first names the key that stays keeps naming it, in the same spelling.
        if (section.header.begin == holder.spelledAt)
            m_edits.push_back({section.header.begin, section.header.end, "[" + Utf8KeepingBytesFromWide(path) + "]"});
        else
            m_edits.push_back({section.blankBefore, section.header.next, {}});
    }
    for (const FileValue& value : key.values)
        RemoveLines(key, value);
    for (const auto& entry : key.subkeys)
        Remove(*entry.second, holder, path);
    if (key.removed) {
        for (const auto& subkey : *key.removed)
            Remove(*subkey, holder, path);
    }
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

// The file's key of the tree's subkey. A key takes its name from the first line that makes it:
// a key spelled otherwise now loses its lines and is written anew.
const FileKey* FileEditor::Subkey(const FileKey& was, const RegistryNode& subkey, const std::wstring& path)
{
    const auto found = was.subkeys.find(subkey.name);
    if (found == was.subkeys.end())
        return nullptr;
    if (found->first == subkey.name)
        return found->second.get();
    Remove(*found->second, was, path);
    return nullptr;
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
    } else if (!own && (!added.empty() || (!was && !top && node.SubkeyMap().empty()))) {
        // A new empty key needs a line of its own; one with subkeys lives through theirs. A key
        // of the file keeps the line that first names it, or its removed subkeys' lines keep
        // naming it.
        Hold(RegFileFormatHoldsName(path, m_format));
        m_edits.push_back({anchor, anchor, Lines("[" + Utf8KeepingBytesFromWide(path) + "]\n") + added, true});
    }
    size_t next = own ? std::max(own->last, m_floor) : anchor;
    for (const auto& [name, subkey] : node.SubkeyMap()) {
        const FileKey* old = was ? Subkey(*was, *subkey, path) : nullptr;
        Key(old, *subkey, path + L"\\" + subkey->name, next, false);
        const size_t end = old ? BlockEnd(*old) : 0;
        if (end > 0)
            next = std::max(end, m_floor);
    }
    if (!was)
        return;
    for (const auto& [name, old] : was->subkeys) {
        if (!node.SubkeyMap().count(name))
            Remove(*old, *was, path);
    }
}

std::string FileEditor::Result()
{
    // Edits at one place keep the order they were made in, a key before its subkeys; values
    // added to the key whose lines end there come before any new key.
    std::stable_sort(m_edits.begin(), m_edits.end(), [](const Edit& a, const Edit& b) {
        if (a.begin != b.begin)
            return a.begin < b.begin;
        return a.end != b.end ? a.end < b.end : !a.section && b.section;
    });
    std::string out;
    out.reserve(m_text.size() + m_text.size() / 16);
    size_t copied = 0;
    for (const Edit& edit : m_edits) {
        if (edit.begin > copied)
            out.append(m_text, copied, edit.begin - copied);
        if (!edit.text.empty()) {
            if (!out.empty() && !IsLineEnd(out.back()))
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

bool CRegistryHiveText::Edited(const RegistryNode& root, std::string& text) const
{
    // The file is read again as its lines: the tree it gave is what the changes are measured
    // against, and its lines are what they edit.
    std::pmr::monotonic_buffer_resource arena;  // the names of values the tree does not hold
    FileKey file;
    FileKey* current = nullptr;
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
                *node = FileKey();
            } else if (node) {
                const auto found = node->subkeys.find(components.back());
                if (found != node->subkeys.end()) {
                    if (!node->removed)
                        node->removed = std::make_unique<std::vector<std::unique_ptr<FileKey>>>();
                    node->removed->push_back(std::move(found->second));
                    node->subkeys.erase(found);
                }
            }
            return true;
        }
        for (const std::wstring_view component : components) {
            auto slot = node->subkeys.lower_bound(component);
            if (slot == node->subkeys.end() || FoldedNameLess()(component, slot->first)) {
                slot = node->subkeys.emplace_hint(slot, std::wstring(component), std::make_unique<FileKey>());
                slot->second->spelledAt = key.span.begin;
            }
            node = slot->second.get();
        }
        if (node->sections.empty())
            node->tree = TreeKey(root, components);
        node->sections.push_back({key.span, BlankLineBefore(m_file.text, key.span.begin), key.span.next});
        current = node;
        return true;
    };
    handlers.value = [&current, &arena](RegFileValue& value) {
        if (!current)
            return;
        FileValue& old = current->Value(value.name, arena);
        old.last = value.span;
        current->sections.back().last = value.span.next;
        old.spelledByLast = !value.remove && !old.present;
        if (old.spelledByLast)
            old.named = old.now && old.now->name == value.name;
        old.present = !value.remove;
        old.same = old.present && old.named && old.now->type == value.type && old.now->data == value.data;
    };
    RegFileFormat format = m_format;
    std::string error;
    ParseRegFileText(m_file.text, format, handlers, error);
    FileEditor editor(m_file.text, m_format, floor);
    editor.Key(&file, root, m_rootPath, std::max(m_file.text.size(), floor), true);
    text = editor.Result();
    return editor.Held();
}

bool CRegistryHiveText::Bytes(const std::string& text, std::string& bytes) const
{
    return EncodeRegFile(m_file, text, bytes);
}

}  // namespace platform
