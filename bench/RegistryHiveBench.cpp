// Loads a hive whose one key holds many values, as a hive is loaded (parse the text, carry the
// keys out on a tree), for N and ten times N values, and prints the times and their ratio.
// Linear loading gives about 10, somewhat more once the larger key no longer fits the caches;
// it was about 100 while each value was looked up by a walk over the values before it.
//
//   build/bin/kestrova-bench-registry-hive [VALUES]      (default 20000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/RegistryFile.h"

namespace {

constexpr int kRounds = 5;

std::string HiveText(size_t values)
{
    std::string text = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bench]\n";
    for (size_t i = 0; i < values; ++i)
        text += "\"Value " + std::to_string(i) + "\"=dword:00000001\n";
    return text;
}

// The best of a few rounds, in seconds.
double LoadSeconds(const std::string& text, size_t expected)
{
    double best = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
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
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (root.Find({L"SOFTWARE", L"Bench"})->Values().size() != expected) {
            std::fprintf(stderr, "the bench hive lost values\n");
            std::exit(1);
        }
        best = std::min(best, took.count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    const size_t values = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
    const double small = LoadSeconds(HiveText(values), values);
    const double large = LoadSeconds(HiveText(values * 10), values * 10);
    std::printf("load %zu values: %.4f s\n", values, small);
    std::printf("load %zu values: %.4f s\n", values * 10, large);
    std::printf("ratio for ten times the values: %.1f (linear: about 10, quadratic: about 100)\n", large / small);
    return 0;
}
