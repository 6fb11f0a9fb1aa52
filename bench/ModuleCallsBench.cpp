// The cost of the gate that lets one program call at a time into the token module: the same
// loop of token and slot information calls on the simulated module (which does its own
// locking), once straight through the module's own function list and once through the
// program's, from one thread and from two at once. Goal: the program's list at most 1.1 times
// as long as the plain loop.
//
//   build/bin/kestrova-bench-module-calls [ROUNDS]      (default 31)
//
// The two sides run in pairs, either one first in turn (A B, B A, ...), and the median of the
// pairs' ratios is judged: a pair's two runs share the machine's load of the moment, so a
// change of load between rounds cancels out. The ratio of each side's best round is printed
// beside it; with two threads it swings with whether a round had both on a CPU of their own.
// Exit codes: 0 the goal met, 2 missed, 1 it could not run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <thread>
#include <vector>

#include <wx/init.h>

#include "bench/BenchSupport.h"
#include "core/CryptokiLibrary.h"
#include "platform/Paths.h"
#include "testing/TempRoots.h"

namespace {

constexpr int kCallsPerThread = 16000;
constexpr double kGoal = 1.1;

// The module's own list: the library the program loaded, opened once more, hands it out.
CK_FUNCTION_LIST_PTR ModuleOwnList()
{
    void* library = dlopen((platform::ProgramDirectory() + "/libquilmora.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    const auto getList = library ? reinterpret_cast<CK_C_GetFunctionList>(dlsym(library, "C_GetFunctionList")) : nullptr;
    CK_FUNCTION_LIST_PTR list = nullptr;
    return getList && getList(&list) == CKR_OK ? list : nullptr;
}

bool CallLoop(CK_FUNCTION_LIST_PTR functions, CK_SLOT_ID slot)
{
    bool ok = true;
    for (int i = 0; i < kCallsPerThread; ++i) {
        CK_SLOT_INFO slotInfo {};
        CK_TOKEN_INFO tokenInfo {};
        ok = functions->C_GetSlotInfo(slot, &slotInfo) == CKR_OK && functions->C_GetTokenInfo(slot, &tokenInfo) == CKR_OK && ok;
    }
    return ok;
}

// Seconds for every thread's loop; negative when a call failed.
double TimeLoops(CK_FUNCTION_LIST_PTR functions, CK_SLOT_ID slot, int threads)
{
    std::vector<std::thread> callers;
    std::vector<char> results(static_cast<size_t>(threads), 0);
    const auto start = std::chrono::steady_clock::now();
    for (int t = 0; t < threads; ++t)
        callers.emplace_back([&, t] { results[static_cast<size_t>(t)] = CallLoop(functions, slot); });
    for (std::thread& caller : callers)
        caller.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return std::all_of(results.begin(), results.end(), [](char ok) { return ok != 0; }) ? seconds : -1;
}

bool MakeToken()
{
    const std::string sim = "'" + platform::ProgramDirectory() + "/kestrova-sim'";
    return testing_support::RunCommand(sim + " add-reader 'Bench Reader' >/dev/null") == 0 &&
           testing_support::RunCommand(sim + " create BENCH001 --label Bench --puk 12345678 --pin 1234" +
                                       " --insert 'Bench Reader' >/dev/null") == 0;
}

int Measure(int rounds)
{
    CK_FUNCTION_LIST_PTR program = GetCryptokiLibrary()->GetFunctionList();
    CK_FUNCTION_LIST_PTR own = ModuleOwnList();
    CK_SLOT_ID slots[4];
    CK_ULONG count = 4;
    if (!program || !own || own == program || program->C_GetSlotList(CK_TRUE, slots, &count) != CKR_OK || count == 0) {
        std::printf("cannot reach the simulated module's token\n");
        return 1;
    }
    std::printf("%d slot and token information calls per thread, %d rounds\n", 2 * kCallsPerThread, rounds);
    std::printf("%-8s %14s %16s %10s %13s %6s\n", "threads", "best plain ms", "best program ms", "best ratio",
                "pairs' median", "goal");
    bool met = true;
    for (int threads : {1, 2}) {
        std::vector<double> plain;
        std::vector<double> gated;
        std::vector<double> ratios;
        // Either side goes first every other round: the second of a pair finds warmer caches.
        for (int round = 0; round < rounds; ++round) {
            const bool plainFirst = round % 2 == 0;
            const double first = TimeLoops(plainFirst ? own : program, slots[0], threads);
            const double second = TimeLoops(plainFirst ? program : own, slots[0], threads);
            if (first < 0 || second < 0) {
                std::printf("a module call failed\n");
                return 1;
            }
            plain.push_back(plainFirst ? first : second);
            gated.push_back(plainFirst ? second : first);
            ratios.push_back(gated.back() / plain.back());
        }
        const double bestPlain = *std::min_element(plain.begin(), plain.end());
        const double bestGated = *std::min_element(gated.begin(), gated.end());
        const double ratio = bench::Median(ratios);
        met = met && ratio <= kGoal;
        std::printf("%-8d %14.2f %16.2f %10.3f %13.3f %6.1f%s\n", threads, 1000 * bestPlain, 1000 * bestGated,
                    bestGated / bestPlain, ratio, kGoal, ratio <= kGoal ? "" : "  MISSED");
    }
    return met ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
    wxInitializer toolkit;
    int result = 1;
    {
        testing_support::TempRoots roots;
        if (MakeToken())
            result = Measure(rounds);
        else
            std::printf("cannot make the simulated token\n");
        DestroyCryptokiLibrary();
    }
    std::fflush(stdout);
    return result;
}
