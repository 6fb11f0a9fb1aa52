#include "platform/FilePatterns.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace platform {

namespace {

std::vector<std::string> NativeFilePattern(const std::string& pattern)
{
    std::string lower = pattern;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // The toolkit matches "*.*" literally: it would hide every name without a dot.
    if (lower == "*.*" || lower == "*.exe")
        return {"*"};
    if (lower == "*.dll")
        return {"*.so", "*.so.*"};
    return {pattern};
}

bool WordCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

}  // namespace

std::string NativeFilePatterns(const std::string& windowsPatterns)
{
    std::vector<std::string> patterns;
    std::istringstream list(windowsPatterns);
    for (std::string pattern; std::getline(list, pattern, ';');) {
        for (const std::string& native : NativeFilePattern(pattern)) {
            // Every file already includes the files of any other pattern.
            if (native == "*")
                return native;
            if (std::find(patterns.begin(), patterns.end(), native) == patterns.end())
                patterns.push_back(native);
        }
    }
    std::string joined;
    for (const std::string& pattern : patterns)
        joined += (joined.empty() ? "" : ";") + pattern;
    return joined;
}

std::string NativeFileWords(const std::string& text)
{
    static const std::pair<const char*, const char*> words[] = {{"DLLs", "libraries"}, {"DLL", "library"}};
    std::string native;
    size_t at = 0;
    while (at < text.size()) {
        const bool wordStart = at == 0 || !WordCharacter(text[at - 1]);
        bool replaced = false;
        for (const auto& [windows, here] : words) {
            const size_t length = std::char_traits<char>::length(windows);
            const size_t end = at + length;
            if (wordStart && text.compare(at, length, windows) == 0 && (end == text.size() || !WordCharacter(text[end]))) {
                native += here;
                at = end;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            native += text[at++];
    }
    return native;
}

}  // namespace platform
