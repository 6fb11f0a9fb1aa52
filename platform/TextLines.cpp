#include "platform/TextLines.h"

namespace platform {

TextLine LineAt(std::string_view text, size_t begin)
{
    TextLine line;
    line.begin = begin;
    line.end = text.find_first_of("\r\n", begin);
    if (line.end == std::string_view::npos) {
        line.end = text.size();
        line.next = text.size();
        return line;
    }
    line.next = line.end + 1;
    if (text[line.end] == '\r' && line.next < text.size() && text[line.next] == '\n')
        ++line.next;
    return line;
}

std::string_view LineEndOf(std::string_view text, const TextLine& line)
{
    return text.substr(line.end, line.next - line.end);
}

std::string_view FirstLineEnd(std::string_view text)
{
    const TextLine first = LineAt(text, 0);
    return first.next > first.end ? LineEndOf(text, first) : std::string_view("\n");
}

}  // namespace platform
