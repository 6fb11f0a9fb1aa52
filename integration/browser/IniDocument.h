#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// An ini file as the bytes it was read as: groups ("[name]") holding "key=value" lines.
// Lookups ignore the letter case of group and key names, as profile-string files always have;
// a change rewrites only the line it concerns, so every other byte is written back as it was
// read (comments, blank lines, a byte-order mark, bytes that are not UTF-8). Only the first
// header of each group and the first line of each key are indexed: a lookup costs the same
// however long the file is, and lines that hold neither cost nothing.
class CIniDocument {
public:
    // Reads the file (a regular file of at most kMaxBytes); false, with an empty document,
    // when it cannot be read.
    bool Load(const std::string& path);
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

    // Far beyond any real profile-string file; a larger one is damage, not text to index.
    static constexpr size_t kMaxBytes = size_t{8} << 20;

private:
    // One line of the text: [begin, end) without its line end, next where the following starts.
    struct Line {
        size_t begin = 0;
        size_t end = 0;
        size_t next = 0;
        bool header = false;
        std::string_view name;  // the group of a header, the key of a key line, else empty
    };
    struct Group {
        size_t header = 0;       // where its first header line begins
        size_t insertAt = 0;     // where a new key of it goes: behind the last key below that header
    };

    // Calls visit(line, group) for each line, group being the lower-case name of the group
    // the line belongs to (a header belongs to its own).
    template <typename Visit>
    void ForEachLine(Visit visit) const;
    static std::string KeyIndexName(const std::string& lowerGroup, std::string_view key);
    bool FindKey(const std::string& group, const std::string& key, size_t& line) const;
    size_t LineEnd(size_t begin) const;
    void Splice(size_t begin, size_t end, const std::string& replacement);

    std::string m_text;
    std::string m_newline = "\n";
    // By lower-case names: the groups, and the first line of each key (group '\n' key).
    std::unordered_map<std::string, Group> m_groups;
    std::unordered_map<std::string, size_t> m_keys;
};
