// Parses ini files of N and ten times N lines of several shapes (blank lines, comments, keys of
// one group, groups), looks up a key and changes it, each time in a process of its own, as
// every run of the browser helper pays it. Prints the best of a few fresh processes, the ratio
// of the times and the peak memory of the process that parsed the larger file, which the blank
// lines and comments should hardly move. Linear work gives about 10, somewhat more once the
// larger file no longer fits the caches; quadratic work gives about 100. A parse that grows
// more than 12 times misses its goal.
//
//   build/bin/kestrova-bench-ini-document [LINES]      (default 100000)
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

#include "bench/FreshProcess.h"
#include "integration/IniDocument.h"
#include "platform/FileDescriptor.h"

namespace {

constexpr int kRounds = 5;
// The growth for ten times the lines beyond which a parse is no longer linear.
constexpr double kGrowthGoal = 12;

std::string Lines(size_t count, std::string (*line)(size_t))
{
    std::string text = "[Profile0]\nPath=x\n";
    for (size_t i = 0; i < count; ++i)
        text += line(i);
    return text;
}

std::string Blank(size_t) { return "\n"; }
std::string Comment(size_t) { return "; note\n"; }
std::string Key(size_t i) { return "Key" + std::to_string(i) + "=1\n"; }
std::string Group(size_t i) { return "[Group" + std::to_string(i) + "]\n"; }

// In the fresh process: parses the file's text, looks a key up and changes it, and prints the
// time and the peak memory; the check that the file was read is left out of the time. The file is read before the clock starts: the bench files are
// larger than any that LoadIniFile accepts.
int ParseInThisProcess(const char* file)
{
    std::string text;
    if (platform::ReadWholeFile(file, text) != platform::WholeFileResult::Read)
        return 1;
    const auto start = std::chrono::steady_clock::now();
    CIniDocument ini;
    ini.Parse(std::move(text));
    std::string value;
    const bool found = ini.Get("profile0", "PATH", value);
    ini.Set("Profile0", "Path", "y");
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!found || ini.Groups().empty()) {
        std::fprintf(stderr, "the bench file lost its group\n");
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%f %ld %zu\n", took.count(), usage.ru_maxrss / 1024, ini.Text().size());
    return 0;
}

struct Result {
    double seconds = 1e9;
    long megabytes = 0;
};

// The best of a few fresh processes, each parsing the file once.
Result Measure(const std::string& text)
{
    const std::string file = bench::WriteBenchFile(text);
    Result best;
    for (int round = 0; round < kRounds; ++round) {
        Result one;
        if (std::sscanf(bench::RunFresh({"--parse", file}).c_str(), "%lf %ld", &one.seconds, &one.megabytes) != 2) {
            std::fprintf(stderr, "the parsing process failed\n");
            std::exit(1);
        }
        best.seconds = std::min(best.seconds, one.seconds);
        best.megabytes = std::max(best.megabytes, one.megabytes);
    }
    unlink(file.c_str());
    return best;
}

bool Compare(const char* shape, std::string (*line)(size_t), size_t count)
{
    const std::string smallText = Lines(count, line);
    const std::string largeText = Lines(count * 10, line);
    const Result small = Measure(smallText);
    const Result large = Measure(largeText);
    const double growth = large.seconds / small.seconds;
    std::printf("%s: %zu lines in %.4f s, %zu lines (%zu bytes) in %.4f s, %ld MB; ratio %.1f%s\n", shape, count,
                small.seconds, count * 10, largeText.size(), large.seconds, large.megabytes, growth,
                growth <= kGrowthGoal ? "" : " MISSED");
    return growth <= kGrowthGoal;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && std::strcmp(argv[1], "--parse") == 0)
        return ParseInThisProcess(argv[2]);
    const size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    std::printf("each parse in a fresh process; linear: ratio about 10 (goal <= %.0f); quadratic: about 100\n",
                kGrowthGoal);
    bool met = Compare("blank lines", Blank, count);
    met &= Compare("comments", Comment, count);
    met &= Compare("keys", Key, count);
    met &= Compare("groups", Group, count);
    std::printf("%s\n", met ? "every goal met" : "goals MISSED");
    return met ? 0 : 2;
}
