#include "integration/browser/BrowserIni.h"

#include <cstdint>

#include "platform/TextLines.h"

namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr uint32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The code units behind the mark; an odd last byte is no unit.
std::string Utf8FromUtf16LeUnits(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size() / 2);
    const size_t units = bytes.size() / 2;
    const auto unit = [&bytes](size_t at) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * at]))
            | static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * at + 1])) << 8;
    };
    for (size_t at = 0; at < units; ++at) {
        const uint32_t first = unit(at);
        if (first < 0xD800 || first > 0xDFFF) {
            AppendUtf8(text, first);
        } else if (first <= 0xDBFF && at + 1 < units && unit(at + 1) >= 0xDC00 && unit(at + 1) <= 0xDFFF) {
            AppendUtf8(text, 0x10000 + ((first - 0xD800) << 10) + (unit(at + 1) - 0xDC00));
            ++at;
        } else {
            AppendUtf8(text, kReplacement);
        }
    }
    return text;
}

// The name of the group that a header line opens (its text begins with '['), or none where
// the line opens no group the browser keeps keys in. The browser's name runs from behind the
// '[' to the first ']' that follows some other character (to the line's end without one), and
// a name holding a bracket takes no keys.
std::optional<std::string_view> GroupName(std::string_view line)
{
    const std::string_view rest = line.substr(1);
    const size_t first = rest.find_first_not_of(']');
    if (first == std::string_view::npos)
        return std::nullopt;
    const size_t close = rest.find(']', first);
    if (close != std::string_view::npos && rest.find_first_not_of(kBlanks, close + 1) != std::string_view::npos)
        return std::nullopt;
    const std::string_view name = rest.substr(0, close);
    if (name.find_first_of("[]") != std::string_view::npos)
        return std::nullopt;
    return name;
}

}  // namespace

std::string BrowserIniText(std::string bytes)
{
    const std::string_view view(bytes);
    if (view.substr(0, kUtf8Mark.size()) == kUtf8Mark)
        return bytes.erase(0, kUtf8Mark.size());
    if (view.substr(0, kUtf16LeMark.size()) == kUtf16LeMark)
        return Utf8FromUtf16LeUnits(view.substr(kUtf16LeMark.size()));
    return bytes;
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
        const size_t start = line.find_first_not_of(kBlanks);
        if (start == std::string_view::npos)
            continue;
        line.remove_prefix(start);
        if (line.front() == '[') {
            group = GroupName(line);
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
