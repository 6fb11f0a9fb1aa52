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

// Whether the word before the one at the position is capitalised (a capital, then small
// letters; an acronym says nothing): the text is a title, and a word put in there takes a
// capital too.
bool AfterCapitalisedWord(const std::string& text, size_t at)
{
    size_t end = at;
    while (end > 0 && !std::isalpha(static_cast<unsigned char>(text[end - 1])))
        --end;
    size_t start = end;
    while (start > 0 && !std::isspace(static_cast<unsigned char>(text[start - 1])))
        --start;
    return start + 1 < end && std::isupper(static_cast<unsigned char>(text[start])) &&
           std::islower(static_cast<unsigned char>(text[start + 1]));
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
                std::string word = here;
                if (AfterCapitalisedWord(text, at))
                    word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
                native += word;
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
