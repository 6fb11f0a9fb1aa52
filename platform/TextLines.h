#pragma once

#include <cstddef>
#include <string_view>

// Text files reach us from every kind of editor: a line may end in LF, CRLF or a lone CR, and
// one file may mix them. Readers take each of them as a line end, and writers put back the end
// each line had, so that a file we edit differs only in the lines we meant to change.
namespace platform {

struct TextLine {
    size_t begin = 0;  // the line's text begins
    size_t end = 0;    // its text ends, where its line end begins
    size_t next = 0;   // the next line begins (the text's size after the last line)
};

// The line that begins at begin (at most the text's size). Linear in the line's length.
TextLine LineAt(std::string_view text, size_t begin);

// The line end that a line has: "\r\n", "\n", "\r", or empty for a last line without one.
std::string_view LineEndOf(std::string_view text, const TextLine& line);

// The end that a writer gives a line it adds: the first line end of the text, LF for a text
// that has none.
std::string_view FirstLineEnd(std::string_view text);

}  // namespace platform
