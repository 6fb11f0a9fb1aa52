// Loads and saves hives of several shapes, as a hive is loaded (parse the text, carry the keys
// out on a tree) and saved (the tree as text), for N and ten times N items, and prints the
// times and their ratio. Linear work gives about 10, somewhat more once the larger hive no
// longer fits the caches; quadratic work gives about 100. With --large MB it loads and saves
// one string value of that size and prints the time and the process's peak memory.
//
//   build/bin/kestrova-bench-registry-hive [ITEMS]      (default 20000)
//   build/bin/kestrova-bench-registry-hive --large MB
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "platform/RegistryFile.h"

namespace {

constexpr int kRounds = 3;
const char kHeader[] = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bench]\n";

std::string ManyValues(size_t values)
{
    std::string text = kHeader;
    for (size_t i = 0; i < values; ++i)
        text += "\"Value " + std::to_string(i) + "\"=dword:00000001\n";
    return text;
}

// Each value set and then removed again, as an administrator's script may leave a hive.
std::string ValuesSetThenRemoved(size_t values)
{
    std::string text = ManyValues(values);
    for (size_t i = 0; i < values; ++i)
        text += "\"Value " + std::to_string(i) + "\"=-\n";
    return text;
}

std::string ManySubkeys(size_t keys)
{
    std::string text = kHeader;
    for (size_t i = 0; i < keys; ++i)
        text += "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bench\\Key " + std::to_string(i) + "]\n\"Name\"=\"Gr\xC3\xBC\xC3\x9F" "e\"\n";
    return text;
}

std::string OneLargeString(size_t bytes)
{
    return kHeader + std::string("\"Large\"=\"") + std::string(bytes, 'x') + "\"\n";
}

// The hive's tree after loading the text, and the text it saves.
size_t LoadAndSave(const std::string& text)
{
    platform::RegFileContent content;
    std::string error;
    platform::RegistryNode root;
    if (!platform::ParseRegFile(text, content, error)) {
        std::fprintf(stderr, "the bench hive does not parse: %s\n", error.c_str());
        std::exit(1);
    }
    for (const platform::RegFileKey& key : content.keys) {
        std::vector<std::wstring> components = platform::SplitRegistryPath(key.path);
        components.erase(components.begin());
        platform::ApplyRegFileKey(root, components, key);
    }
    content = platform::RegFileContent{};
    const platform::RegistryNode* bench = root.Find({L"SOFTWARE", L"Bench"});
    // Every subkey listed by position, as the registry's callers list them.
    size_t listed = 0;
    while (bench->SubkeyAt(listed))
        ++listed;
    std::string saved = platform::RegFileHeader(platform::RegFileFormat::Version5);
    platform::AppendRegFileTree(saved, root, L"HKEY_LOCAL_MACHINE", platform::RegFileFormat::Version5, false);
    return saved.size() + listed;
}

// The best of a few rounds, in seconds.
double Seconds(const std::string& text)
{
    double best = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        LoadAndSave(text);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

void Compare(const char* shape, std::string (*make)(size_t), size_t items)
{
    const std::string smallText = make(items);
    const std::string largeText = make(items * 10);
    const double small = Seconds(smallText);
    const double large = Seconds(largeText);
    std::printf("%s: %zu in %.4f s (%zu bytes), %zu in %.4f s (%zu bytes), ratio %.1f\n", shape, items, small,
                smallText.size(), items * 10, large, largeText.size(), large / small);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && std::strcmp(argv[1], "--large") == 0) {
        const std::string text = OneLargeString(std::strtoul(argv[2], nullptr, 10) << 20);
        const auto start = std::chrono::steady_clock::now();
        LoadAndSave(text);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("one string value in a file of %zu bytes: %.2f s, peak memory %ld MB\n", text.size(),
                    took.count(), usage.ru_maxrss / 1024);
        return 0;
    }
    const size_t items = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
    std::printf("linear: ratio about 10; quadratic: about 100\n");
    Compare("values", ManyValues, items);
    Compare("values set then removed", ValuesSetThenRemoved, items);
    Compare("subkeys", ManySubkeys, items);
    return 0;
}
