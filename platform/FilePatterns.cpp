#include "platform/FilePatterns.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <vector>

namespace platform {

namespace {

std::string NativeFilePattern(const std::string& pattern)
{
    std::string lower = pattern;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // The toolkit matches "*.*" literally: it would hide every name without a dot.
    if (lower == "*.*" || lower == "*.exe")
        return "*";
    if (lower == "*.dll")
        return "*.so";
    return pattern;
}

}  // namespace

std::string NativeFilePatterns(const std::string& windowsPatterns)
{
    std::vector<std::string> patterns;
    std::istringstream list(windowsPatterns);
    for (std::string pattern; std::getline(list, pattern, ';');) {
        const std::string native = NativeFilePattern(pattern);
        // Every file already includes the files of any other pattern.
        if (native == "*")
            return native;
        if (std::find(patterns.begin(), patterns.end(), native) == patterns.end())
            patterns.push_back(native);
    }
    std::string joined;
    for (const std::string& pattern : patterns)
        joined += (joined.empty() ? "" : ";") + pattern;
    return joined;
}

}  // namespace platform
