#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// A profile-string file as Firefox itself reads it (profiles.ini, installs.ini,
// compatibility.ini, application.ini), which is not how people edit such files (CIniDocument):
// a line ends at any CR or LF; a line whose first byte is '#' or ';' is a comment; blanks
// before a line's text are passed over, none after it; "[name]" opens a group, and anything
// but blanks after its ']' makes it no group, whose lines then count for nothing; a key line
// is split at its first '=' (those before the key are passed over), neither side trimmed; the
// names of groups and keys are told apart by their letter case; and of a key given twice in a
// group, the later line wins. Read only: the browser rewrites these files from what it read.
class CBrowserIni {
public:
    using Strings = std::vector<std::pair<std::string, std::string>>;

    CBrowserIni() = default;
    // The decoded text (UTF-8 with its byte-order mark, if any, still in front).
    explicit CBrowserIni(std::string_view text);

    // The value as the file has it; null when the group or key is missing.
    const std::string* Get(const std::string& group, const std::string& key) const;
    // The groups in the order they first appear.
    const std::vector<std::string>& Groups() const { return m_order; }
    // The keys of a group with their values, in the order each key first appeared.
    Strings GroupStrings(const std::string& group) const;
    // Sets the key, as the browser does when it merges one file into another: a key given
    // already takes the new value.
    void Set(const std::string& group, const std::string& key, const std::string& value);

private:
    struct Group {
        std::vector<std::string> keys;  // in the order they first appear
        std::unordered_map<std::string, std::string> values;
    };

    std::unordered_map<std::string, Group> m_groups;
    std::vector<std::string> m_order;
};
