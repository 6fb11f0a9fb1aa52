// Feeds arbitrary bytes to the hive file parser, carries the keys out on one tree per root and
// writes the trees again. A hive is written and read back on every save, so the written text,
// read and written once more, must come back byte for byte: anything else is a value or a key
// that changes each time the program saves.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/RegistryFile.h"

namespace {

using Roots = std::map<std::wstring, platform::RegistryNode>;

void Apply(const platform::RegFileContent& content, Roots& roots)
{
    for (const platform::RegFileKey& key : content.keys) {
        std::vector<std::wstring> components = platform::SplitRegistryPath(key.path);
        const std::wstring root = platform::CanonicalRootName(components.front());
        if (root.empty())
            continue;
        components.erase(components.begin());
        platform::ApplyRegFileKey(roots[root], components, key);
    }
}

std::string Write(platform::RegFileFormat format, const Roots& roots)
{
    std::string text = platform::RegFileHeader(format);
    for (const auto& [name, root] : roots)
        platform::AppendRegFileTree(text, root, name, format, false);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    platform::RegFileContent content;
    std::string error;
    platform::ParseRegFile(std::string(reinterpret_cast<const char*>(data), size), content, error);
    Roots roots;
    Apply(content, roots);
    const std::string written = Write(content.format, roots);

    platform::RegFileContent again;
    if (!platform::ParseRegFile(written, again, error))
        std::abort();
    Roots reread;
    Apply(again, reread);
    if (Write(again.format, reread) != written)
        std::abort();
    return 0;
}
