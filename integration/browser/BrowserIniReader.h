#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The keys a reader of a profile-string file keeps: those of these names in the groups the
// test takes. A name is a few letters; none begins with a blank, '#', ';', '[' or '='.
struct BrowserIniKeys {
    std::function<bool(std::string_view group)> groups;
    std::vector<std::string_view> names;
};

// A profile-string file read in pieces, as the browser takes its bytes (BrowserIniText) and
// lines (ForEachBrowserIniString), keeping only the keys asked for: the text it gives reads as
// the file would for those keys, and holds nothing else. Linear in the file; it keeps the
// lines of the keys asked for, and for the moment the line it is in where that is a group's
// header, so a file however large (a long comment, keys and groups that are not asked for)
// costs no memory.
class BrowserIniReader {
public:
    explicit BrowserIniReader(BrowserIniKeys wanted);

    // Takes the file's next bytes; false once its text has ended (at a NUL), after which no
    // byte counts.
    bool Take(std::string_view bytes);
    // Once the last bytes are taken: each key kept, in the order of their lines, below a
    // header of its group.
    std::string Finish();

private:
    enum class LineState { Start, Blanks, Header, Key, Value, Skipped };

    void TakeMark();
    void Decode(std::string_view bytes, bool last);
    void TakeText(std::string_view text);
    void TakeCharacter(char character);
    void BeginText(char character);
    void EndLine();
    bool IsWantedKey(std::string_view key) const;

    BrowserIniKeys m_wanted;
    size_t m_longestKey = 0;
    // The file's first bytes until they tell its mark; then, in UTF-16, what is not decoded yet.
    std::string m_undecoded;
    bool m_marked = false;
    bool m_utf16 = false;
    bool m_ended = false;

    LineState m_state = LineState::Start;
    std::string m_line;  // a header's text, or a key's
    std::string m_value;
    std::optional<std::string> m_group;  // the group the lines are in, where they are in one
    bool m_groupWanted = false;
    std::optional<std::string> m_keptGroup;  // the group of the last key kept
    std::string m_kept;
};
