#include "core/ModuleCallsInFlight.h"

#include <atomic>
#include <thread>

namespace {

// A plain atomic: a thread that ends while the process runs its static destructors finds it
// still there.
std::atomic<int> g_inFlight {0};

// The calls wake no one as they end: the count is looked at again this often.
constexpr std::chrono::milliseconds kLook(5);

}  // namespace

void CModuleCallsInFlight::Begin()
{
    ++g_inFlight;
}

void CModuleCallsInFlight::End()
{
    --g_inFlight;
}

bool CModuleCallsInFlight::Any()
{
    return g_inFlight.load() > 0;
}

bool CModuleCallsInFlight::AwaitNone(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (Any()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kLook);
    }
    return true;
}
