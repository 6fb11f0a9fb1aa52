#pragma once

#include <string>
#include <unordered_map>
#include <vector>

// An ini file as lines of bytes: groups ("[name]") holding "key=value" lines. Lookups ignore
// the letter case of group and key names, as profile-string files always have; every line
// that is not changed is written back exactly as it was read, comments and blank lines too,
// and a UTF-8 byte-order mark at the start stays there. Groups and keys are indexed once per
// change, so a lookup costs the same however long the file is.
class CIniDocument {
public:
    // Reads the file (a regular file of at most kMaxBytes); false, with an empty document,
    // when it cannot be read.
    bool Load(const std::string& path);
    void Parse(const std::string& text);
    std::string Text() const;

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
    struct Line {
        std::string text;
        std::string group;  // the group the line belongs to (a header belongs to its own)
        bool header;
        std::string key;    // empty for headers, comments and other lines
    };

    static Line Classify(const std::string& text, const std::string& currentGroup);
    static std::string KeyIndexName(const std::string& group, const std::string& key);
    void Reindex();
    bool FindGroup(const std::string& group, size_t& header) const;
    bool FindKey(const std::string& group, const std::string& key, size_t& line) const;

    std::vector<Line> m_lines;
    bool m_endsWithNewline = true;
    bool m_byteOrderMark = false;
    std::string m_newline = "\n";
    // The first header of each group and the first line of each key, by lower-case names.
    std::unordered_map<std::string, size_t> m_groups;
    std::unordered_map<std::string, size_t> m_keys;
};

// Blanks (spaces and tabs) cut from both ends.
std::string TrimBlanks(const std::string& text);
bool EqualNoCase(const std::string& first, const std::string& second);
