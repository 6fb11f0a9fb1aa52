// Reads ini files of N and ten times N lines of several shapes (blank lines, comments, keys of
// one group, groups) and prints the times, their ratio and the process's peak memory, which
// the blank lines and comments should hardly move.
//
//   build/bin/kestrova-bench-ini-document [LINES]      (default 100000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>

#include "integration/browser/IniDocument.h"

namespace {

constexpr int kRounds = 3;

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

double Seconds(const std::string& text)
{
    double best = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        CIniDocument ini;
        ini.Parse(text);
        std::string value;
        if (!ini.Get("profile0", "PATH", value) || ini.Groups().empty()) {
            std::fprintf(stderr, "the bench file lost its group\n");
            std::exit(1);
        }
        ini.Set("Profile0", "Path", "y");
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

long PeakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

void Compare(const char* shape, std::string (*line)(size_t), size_t count)
{
    const std::string smallText = Lines(count, line);
    const std::string largeText = Lines(count * 10, line);
    const double small = Seconds(smallText);
    const double large = Seconds(largeText);
    std::printf("%s: %zu lines in %.4f s, %zu lines (%zu bytes) in %.4f s, ratio %.1f, peak memory so far %ld MB\n",
                shape, count, small, count * 10, largeText.size(), large, large / small, PeakMegabytes());
}

}  // namespace

int main(int argc, char** argv)
{
    const size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    std::printf("linear: ratio about 10; quadratic: about 100\n");
    Compare("blank lines", Blank, count);
    Compare("comments", Comment, count);
    Compare("keys", Key, count);
    Compare("groups", Group, count);
    return 0;
}
