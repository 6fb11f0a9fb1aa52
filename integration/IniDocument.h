#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "integration/IniFile.h"
#include "platform/TextLines.h"

// An ini file as the bytes it was read as: groups ("[name]") holding "key=value" lines.
// Lookups ignore the letter case of group and key names, as profile-string files always have;
// a change rewrites only the line it concerns, so every other byte is written back as it was
// read (comments, blank lines, a byte-order mark, bytes that are not UTF-8). Only the first
// header of each group and the first line of each key are indexed: a lookup costs the same
// however long the file is, and lines that hold neither cost nothing. The index holds places
// in the text, never copies of names, so a document takes a small multiple of its file.
class CIniDocument {
public:
    // Files are read through LoadIniFile, which also keeps their encoding.
    void Parse(std::string text);
    const std::string& Text() const { return m_text; }

    // The group names in the order of the file.
    std::vector<std::string> Groups() const;
    // The value with blanks around it removed; false when the group or key is missing.
    bool Get(const std::string& group, const std::string& key, std::string& value) const;
    // Replaces the key's value, or adds the key at the end of its group (the group at the end
    // of the file when it is missing).
    void Set(const std::string& group, const std::string& key, const std::string& value);
    // Removes every line of the key; false when there was none.
    bool Remove(const std::string& group, const std::string& key);

private:
    // One line of the text, ended by LF, CRLF or a lone CR, and what it holds.
    struct Line : platform::TextLine {
        bool header = false;
        std::string_view name;  // the group of a header, the key of a key line, else empty
    };
    // Places in the text; the largest stands for none.
    using Offset = uint32_t;
    static constexpr Offset kNone = UINT32_MAX;
    // Each slot keeps the hash of its names: a probe reads the text only where the hashes
    // agree.
    struct GroupSlot {
        Offset header = kNone;
        uint32_t hash = 0;
        bool Empty() const { return header == kNone; }
    };
    struct KeySlot {
        Offset line = kNone;
        Offset header = kNone;  // the header of the group the line is in; none before the first
        uint32_t hash = 0;
        bool Empty() const { return line == kNone; }
    };

    // Calls visit(line, group) for each line, group being the lower-case name of the group
    // the line belongs to (a header belongs to its own).
    template <typename Visit>
    void ForEachLine(Visit visit) const;
    // The name on the line at begin: a header's group, a key line's key.
    std::string_view NameAt(Offset begin) const;
    std::string_view GroupOf(Offset header) const { return header == kNone ? std::string_view() : NameAt(header); }
    bool FindKey(const std::string& group, const std::string& key, size_t& line) const;
    bool FindGroup(const std::string& group, size_t& header) const;
    // Where a new key of the group whose first header begins there goes: behind the last key
    // below that header, so that blank lines and comments closing the group stay below them.
    size_t InsertAt(size_t header) const;
    size_t LineEnd(size_t begin) const;
    void Splice(size_t begin, size_t end, const std::string& replacement);

    std::string m_text;
    std::string m_newline = "\n";
    // Open-addressing tables by lower-case names: the first header of each group, and the
    // first line of each key of each group.
    std::vector<GroupSlot> m_groups;
    std::vector<KeySlot> m_keys;
};

// Reads the file into the document (empty unless the result is Read); with a folder, as
// ReadIniText reads it.
IniFileRead LoadIniFile(const std::string& path, CIniDocument& document, int folder = AT_FDCWD);
