// Finds the profile Firefox opens (FindFirefoxProfile) in profiles.ini files of about 0.8 and
// 8 MB of several shapes (keys of one group the rule reads, keys of a group it never reads,
// profile groups, installation groups, comments), each time in a process of its own, as every
// run of Brisquet pays it. Prints the best time of a few fresh processes, the ratio of the
// times, and how far the process that read the larger file grew beyond its own memory before
// it read (its peak, against the file's size). Linear work gives a ratio of about 10, somewhat
// more once the larger file no longer fits the caches; quadratic work about 100. A ratio over
// 12, or a growth of twice the file's size or more, misses its goal.
//
//   build/bin/kestrova-bench-firefox-profile [BYTES]      (default 800000)
//
// Exit codes: 0 every goal met, 2 a goal missed, 1 the benchmark could not run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "bench/FreshProcess.h"
#include "integration/browser/FirefoxProfile.h"

namespace {

constexpr int kRounds = 9;
constexpr double kGrowthGoal = 12;
constexpr double kMemoryGoal = 2;
// The folder of the installation whose group the files name, and that group.
constexpr const char* kInstallFolder = "/usr/lib/firefox-esr";
constexpr const char* kInstallGroup = "[Install3B6073811A6ABF12]\n";

// profiles.ini of about size bytes: the lines of the shape, and the groups that make the rule
// read them all.
std::string Text(size_t size, const char* shape)
{
    const std::string head = "[General]\nStartWithLastProfile=1\nVersion=2\n\n";
    std::string text = head;
    size_t i = 0;
    if (std::strcmp(shape, "profile groups") == 0) {
        for (; text.size() < size; ++i) {
            const std::string number = std::to_string(i);
            text += "[Profile" + number + "]\nName=p" + number + "\nIsRelative=1\nPath=Profiles/p" + number + "\n\n";
        }
        return text + kInstallGroup + "Default=Profiles/p" + std::to_string(i - 1) + "\n";
    }
    const std::string profile = "[Profile0]\nName=a\nIsRelative=1\nPath=Profiles/a\n\n";
    if (std::strcmp(shape, "installation groups") == 0) {
        while (text.size() < size)
            text += "[Install" + std::to_string(1000000000000000 + i++) + "]\nDefault=Profiles/a\nLocked=1\n\n";
        return text + kInstallGroup + "Default=Profiles/a\n\n" + profile;
    }
    text += kInstallGroup + std::string("Default=Profiles/a\n\n") + profile;
    if (std::strcmp(shape, "keys of a profile's group") == 0)
        text += "[Profile0]\n";
    else if (std::strcmp(shape, "keys of another group") == 0)
        text += "[Other]\n";
    while (text.size() < size)
        text += std::strcmp(shape, "comments") == 0 ? "; note " + std::to_string(i++) + "\n"
                                                    : "Key" + std::to_string(i++) + "=1\n";
    return text;
}

// The peak of this process's memory since it started its program (a peak from before the
// start would hide it).
long PeakKilobytes()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    long kilobytes = 0;
    while (std::fgets(line, sizeof(line), status))
        if (std::sscanf(line, "VmHWM: %ld kB", &kilobytes) == 1)
            break;
    std::fclose(status);
    return kilobytes;
}

// In the fresh process: the file as the profiles.ini of a home folder of its own, found as
// Brisquet finds it; prints the time, and the peak memory before and after.
int FindInThisProcess(const char* file)
{
    char home[] = "/tmp/kestrova-bench-home-XXXXXX";
    if (!mkdtemp(home))
        return 1;
    const std::string data = std::string(home) + "/.mozilla/firefox";
    std::filesystem::create_directories(data);
    std::filesystem::create_symlink(file, data + "/profiles.ini");
    setenv("HOME", home, 1);
    for (const char* name : {"XDG_CONFIG_HOME", "MOZ_APP_DATA", "MOZ_LEGACY_HOME", "MOZ_LEGACY_PROFILES",
                             "XRE_PROFILE_PATH", "XRE_RESTART_TO_PROFILE_MANAGER", "MOZ_RESET_PROFILE_RESTART"})
        unsetenv(name);
    const long own = PeakKilobytes();
    const auto start = std::chrono::steady_clock::now();
    std::string directory;
    FindFirefoxProfile(kInstallFolder, directory);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const long peak = PeakKilobytes();
    std::filesystem::remove_all(home);
    if (directory.empty()) {
        std::fprintf(stderr, "no profile found in the bench file\n");
        return 1;
    }
    std::printf("%f %ld %ld\n", took.count(), own, peak);
    return 0;
}

struct Result {
    double seconds = 1e9;
    long grownKilobytes = 0;
};

Result Measure(const std::string& text)
{
    const std::string file = bench::WriteBenchFile(text);
    Result best;
    for (int round = 0; round < kRounds; ++round) {
        double seconds = 0;
        long own = 0;
        long peak = 0;
        if (std::sscanf(bench::RunFresh({"--find", file}).c_str(), "%lf %ld %ld", &seconds, &own, &peak) != 3) {
            std::fprintf(stderr, "the reading process failed\n");
            std::exit(1);
        }
        best.seconds = std::min(best.seconds, seconds);
        best.grownKilobytes = std::max(best.grownKilobytes, peak - own);
    }
    unlink(file.c_str());
    return best;
}

bool Compare(const char* shape, size_t size)
{
    const std::string smallText = Text(size, shape);
    const std::string largeText = Text(size * 10, shape);
    const Result small = Measure(smallText);
    const Result large = Measure(largeText);
    const double growth = large.seconds / small.seconds;
    const double memory = static_cast<double>(large.grownKilobytes) * 1024 / static_cast<double>(largeText.size());
    const bool met = growth <= kGrowthGoal && memory < kMemoryGoal;
    std::printf("%s: %zu bytes in %.4f s, %zu bytes in %.4f s (ratio %.1f), grew %.1f MB (%.2f x the file)%s\n",
                shape, smallText.size(), small.seconds, largeText.size(), large.seconds, growth,
                static_cast<double>(large.grownKilobytes) / 1024, memory, met ? "" : " MISSED");
    return met;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && std::strcmp(argv[1], "--find") == 0)
        return FindInThisProcess(argv[2]);
    const size_t size = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 800000;
    std::printf("each search in a fresh process; goals: ratio <= %.0f, growth < %.0f x the file\n", kGrowthGoal,
                kMemoryGoal);
    bool met = true;
    for (const char* shape : {"keys of a profile's group", "keys of another group", "profile groups",
                              "installation groups", "comments"})
        met &= Compare(shape, size);
    std::printf("%s\n", met ? "every goal met" : "goals MISSED");
    return met ? 0 : 2;
}
