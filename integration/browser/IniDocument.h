#pragma once

#include <string>
#include <vector>

// An ini file as lines of bytes: groups ("[name]") holding "key=value" lines. Lookups ignore
// the letter case of group and key names, as profile-string files always have; every line
// that is not changed is written back exactly as it was read, comments and blank lines too.
class CIniDocument {
public:
    // Reads the file; false, with an empty document, when it cannot be read.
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

private:
    struct Line {
        std::string text;
        std::string group;  // the group the line belongs to (a header belongs to its own)
        bool header;
        std::string key;    // empty for headers, comments and other lines
    };

    static Line Classify(const std::string& text, const std::string& currentGroup);
    bool FindGroup(const std::string& group, size_t& header) const;

    std::vector<Line> m_lines;
    bool m_endsWithNewline = true;
    std::string m_newline = "\n";
};

// Blanks (spaces and tabs) cut from both ends.
std::string TrimBlanks(const std::string& text);
bool EqualNoCase(const std::string& first, const std::string& second);
