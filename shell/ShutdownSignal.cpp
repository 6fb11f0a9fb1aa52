/*
 * One process-wide flag under a mutex: Raise and Lower set it and wake every waiter, Raised reads
 * it, and WaitOut sleeps on it.
 */
#include "shell/ShutdownSignal.h"

#include <condition_variable>
#include <mutex>

namespace {

struct RaisedFlag {
    std::mutex mutex;
    std::condition_variable changed;
    bool raised = false;
};

RaisedFlag& Flag()
{
    static RaisedFlag flag;
    return flag;
}

void Set(bool raised)
{
    RaisedFlag& flag = Flag();
    {
        const std::lock_guard<std::mutex> lock(flag.mutex);
        flag.raised = raised;
    }
    flag.changed.notify_all();
}

}  // namespace

void CShutdownSignal::Raise()
{
    Set(true);
}

void CShutdownSignal::Lower()
{
    Set(false);
}

bool CShutdownSignal::Raised()
{
    RaisedFlag& flag = Flag();
    const std::lock_guard<std::mutex> lock(flag.mutex);
    return flag.raised;
}

bool CShutdownSignal::WaitOut(std::chrono::milliseconds duration)
{
    RaisedFlag& flag = Flag();
    std::unique_lock<std::mutex> lock(flag.mutex);
    // The predicate is checked first, so a flag already up ends the wait at once; true means the
    // whole time passed unraised.
    return !flag.changed.wait_for(lock, duration, [&] { return flag.raised; });
}
