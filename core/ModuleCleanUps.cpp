/*
 * Counts the running clean-up threads under one mutex and lets a waiter block until the count
 * falls to zero. The counter lives in a function-local static, built on first use.
 */
#include "core/ModuleCleanUps.h"

#include <condition_variable>
#include <mutex>

namespace {

struct CleanUps {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
};

CleanUps& RunningCleanUps()
{
    static CleanUps cleanUps;
    return cleanUps;
}

void CountCleanUp(int change)
{
    CleanUps& cleanUps = RunningCleanUps();
    {
        const std::lock_guard<std::mutex> lock(cleanUps.mutex);
        cleanUps.running += change;
    }
    // Notifies after unlocking and on every change, so Await rechecks its zero test each time the
    // count moves.
    cleanUps.ended.notify_all();
}

}  // namespace

void CModuleCleanUps::Begin()
{
    CountCleanUp(1);
}

void CModuleCleanUps::End()
{
    CountCleanUp(-1);
}

void CModuleCleanUps::Await()
{
    CleanUps& cleanUps = RunningCleanUps();
    std::unique_lock<std::mutex> lock(cleanUps.mutex);
    cleanUps.ended.wait(lock, [&] { return cleanUps.running == 0; });
}
