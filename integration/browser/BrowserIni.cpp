#include "integration/browser/BrowserIni.h"

#include <cstdint>

#include "platform/TextEncoding.h"
#include "platform/TextLines.h"

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";

}  // namespace

// The browser's name runs from behind the '[' to the first ']' that follows some other
// character (to the line's end without one), and a name holding a bracket takes no keys.
std::optional<std::string_view> BrowserIniGroupName(std::string_view line)
{
    const std::string_view rest = line.substr(1);
    const size_t first = rest.find_first_not_of(']');
    if (first == std::string_view::npos)
        return std::nullopt;
    const size_t close = rest.find(']', first);
    if (close != std::string_view::npos && rest.find_first_not_of(kBrowserIniBlanks, close + 1) != std::string_view::npos)
        return std::nullopt;
    const std::string_view name = rest.substr(0, close);
    if (name.find_first_of("[]") != std::string_view::npos)
        return std::nullopt;
    return name;
}

BrowserIniMark BrowserIniMarkOf(std::string_view start)
{
    if (start.substr(0, kUtf8Mark.size()) == kUtf8Mark)
        return {kUtf8Mark.size(), false};
    if (start.substr(0, kUtf16LeMark.size()) == kUtf16LeMark)
        return {kUtf16LeMark.size(), true};
    return {};
}

std::string BrowserIniText(std::string bytes)
{
    const BrowserIniMark mark = BrowserIniMarkOf(bytes);
    if (mark.utf16)
        return platform::Utf8FromUtf16LeReplacing(reinterpret_cast<const uint8_t*>(bytes.data()) + mark.length,
                                                  bytes.size() - mark.length);
    return bytes.erase(0, mark.length);
}

void ForEachBrowserIniString(std::string_view text, const BrowserIniVisitor& visit)
{
    text = text.substr(0, text.find('\0'));
    std::optional<std::string_view> group;
    for (size_t begin = 0; begin < text.size();) {
        const platform::TextLine at = platform::LineAt(text, begin);
        begin = at.next;
        std::string_view line = text.substr(at.begin, at.end - at.begin);
        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        const size_t start = line.find_first_not_of(kBrowserIniBlanks);
        if (start == std::string_view::npos)
            continue;
        line.remove_prefix(start);
        if (line.front() == '[') {
            group = BrowserIniGroupName(line);
            continue;
        }
        // The browser's key runs from the line's start to the '=' it splits at, which makes a
        // key of a line that begins with '=' hold one, and no key holds one.
        const size_t equals = line.find('=');
        if (group && equals != std::string_view::npos && equals > 0)
            visit(*group, line.substr(0, equals), line.substr(equals + 1));
    }
}

std::optional<std::string_view> BrowserIniString(std::string_view text, std::string_view group, std::string_view key)
{
    std::optional<std::string_view> found;
    ForEachBrowserIniString(text, [&](std::string_view inGroup, std::string_view inKey, std::string_view value) {
        if (inGroup == group && inKey == key)
            found = value;
    });
    return found;
}
