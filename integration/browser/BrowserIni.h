#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Profile-string files as Firefox itself reads them (profiles.ini, installs.ini,
// compatibility.ini, application.ini), which is not how people edit such files (CIniDocument).
// The browser takes every byte: the text ends at its first NUL; a line ends at any CR or LF;
// a line whose first byte is '#' or ';' is a comment; blanks before a line's text are passed
// over, none after it; "[name]" opens a group, and anything but blanks after its ']' makes it
// no group, whose lines then count for nothing; a key line is split at its first '=', neither
// side trimmed, and one that begins with '=' is no key; the names of groups and keys are told
// apart by their letter case; and of a key given twice in a group, the later line wins. Read
// only: the browser rewrites these files from what it read.

// The blanks the browser passes over before a line's text.
constexpr std::string_view kBrowserIniBlanks = " \t";

// The mark a file's bytes begin with, told by the first three of them (all of a shorter file):
// how many bytes it takes, and whether the text behind it is UTF-16LE.
struct BrowserIniMark {
    size_t length = 0;
    bool utf16 = false;
};
BrowserIniMark BrowserIniMarkOf(std::string_view start);

// A file's bytes as the browser takes them: behind a UTF-8 mark the bytes that follow it,
// behind a UTF-16LE mark its text in UTF-8 (a surrogate without its partner as U+FFFD), and
// any other bytes as they are, UTF-8 or not.
std::string BrowserIniText(std::string bytes);

// The name of the group a header line opens (its text, blanks before it passed over, begins
// with '['), as a view into it; none where the line opens no group that takes keys.
std::optional<std::string_view> BrowserIniGroupName(std::string_view header);

// Gives each key of a group with its value, in the order of the lines, as views into text;
// a key given twice comes twice. Linear in the text, and keeps nothing.
using BrowserIniVisitor = std::function<void(std::string_view group, std::string_view key, std::string_view value)>;
void ForEachBrowserIniString(std::string_view text, const BrowserIniVisitor& visit);

// The value the browser reads for the key of the group (its last line), as a view into text;
// none when the group or key is missing.
std::optional<std::string_view> BrowserIniString(std::string_view text, std::string_view group, std::string_view key);
