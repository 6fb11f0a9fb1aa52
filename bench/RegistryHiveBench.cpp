// Loads and saves hives of several shapes for N and ten times N items, each load in a process
// of its own, as every start of a program and every request of the browser helper pays it:
// read the file, parse it, carry the keys out on a tree. The save changes one value and makes
// the file's new text. Prints the best of a few fresh processes and the ratio of the times.
// Linear work gives about 10, somewhat more once the larger hive no longer fits the caches;
// quadratic work gives about 100. A load or save that grows more than 12 times misses its goal.
// With --large MB it loads and saves one string value of that size and prints the times and the
// peak memory of the process that did it.
//
//   build/bin/kestrova-bench-registry-hive [ITEMS]      (default 20000)
//   build/bin/kestrova-bench-registry-hive --large MB
//
// Exit codes: 0 every goal met, 2 a goal missed, 1 the benchmark could not run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "bench/FreshProcess.h"
#include "platform/FileDescriptor.h"
#include "platform/RegistryHiveText.h"

namespace {

constexpr int kRounds = 5;
// The growth for ten times the items beyond which a load or a save is no longer linear.
constexpr double kGrowthGoal = 12;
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

double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// In the fresh process: loads the hive file as the registry does, lists the bench key's
// subkeys by position as callers do, saves one changed value, and prints both times and the
// peak memory.
int LoadInThisProcess(const char* file)
{
    const auto start = std::chrono::steady_clock::now();
    std::string bytes;
    if (platform::ReadWholeFile(file, bytes) != platform::WholeFileResult::Read)
        return 1;
    platform::CRegistryHiveText text(L"HKEY_LOCAL_MACHINE");
    platform::RegistryNode root;
    std::string error;
    if (!text.Load(std::move(bytes), root, error)) {
        std::fprintf(stderr, "the bench hive does not parse: %s\n", error.c_str());
        return 1;
    }
    platform::RegistryNode* bench = root.Find({L"SOFTWARE", L"Bench"});
    size_t listed = 0;
    while (bench->SubkeyAt(listed))
        ++listed;
    const double load = Since(start);
    const auto saving = std::chrono::steady_clock::now();
    bench->SetValue(L"Changed", platform::kRegistryDword, {1, 0, 0, 0});
    std::string edited;
    std::string saved;
    if (!text.Edited(root, edited) || !text.Bytes(edited, saved))
        return 1;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%f %f %ld %zu\n", load, Since(saving), usage.ru_maxrss / 1024, saved.size() + listed);
    return 0;
}

struct Result {
    double load = 1e9;
    double save = 1e9;
    long megabytes = 0;
};

// The best of a few fresh processes, each loading the file once.
Result Measure(const std::string& text)
{
    const std::string file = bench::WriteBenchFile(text);
    Result best;
    for (int round = 0; round < kRounds; ++round) {
        const std::string answer = bench::RunFresh({"--load", file});
        Result one;
        if (std::sscanf(answer.c_str(), "%lf %lf %ld", &one.load, &one.save, &one.megabytes) != 3) {
            std::fprintf(stderr, "the loading process failed\n");
            std::exit(1);
        }
        best.load = std::min(best.load, one.load);
        best.save = std::min(best.save, one.save);
        best.megabytes = std::max(best.megabytes, one.megabytes);
    }
    unlink(file.c_str());
    return best;
}

// Whether the growth meets its goal; the ones that do not are marked.
bool Met(double growth)
{
    return growth <= kGrowthGoal;
}

bool Compare(const char* shape, std::string (*make)(size_t), size_t items)
{
    const std::string smallText = make(items);
    const std::string largeText = make(items * 10);
    const Result small = Measure(smallText);
    const Result large = Measure(largeText);
    std::printf("%s: %zu (%zu bytes) load %.4f s save %.4f s; %zu (%zu bytes) load %.4f s save %.4f s, %ld MB; "
                "ratio load %.1f%s save %.1f%s\n",
                shape, items, smallText.size(), small.load, small.save, items * 10, largeText.size(), large.load,
                large.save, large.megabytes, large.load / small.load, Met(large.load / small.load) ? "" : " MISSED",
                large.save / small.save, Met(large.save / small.save) ? "" : " MISSED");
    return Met(large.load / small.load) && Met(large.save / small.save);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && std::strcmp(argv[1], "--load") == 0)
        return LoadInThisProcess(argv[2]);
    if (argc > 2 && std::strcmp(argv[1], "--large") == 0) {
        const std::string text = OneLargeString(std::strtoul(argv[2], nullptr, 10) << 20);
        const Result result = Measure(text);
        std::printf("one string value in a file of %zu bytes: load %.2f s, save %.2f s, peak memory %ld MB\n",
                    text.size(), result.load, result.save, result.megabytes);
        return 0;
    }
    const size_t items = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
    std::printf("each load in a fresh process; linear: ratio about 10 (goal <= %.0f); quadratic: about 100\n",
                kGrowthGoal);
    bool met = Compare("values", ManyValues, items);
    met &= Compare("values set then removed", ValuesSetThenRemoved, items);
    met &= Compare("subkeys", ManySubkeys, items);
    std::printf("%s\n", met ? "every goal met" : "goals MISSED");
    return met ? 0 : 2;
}
