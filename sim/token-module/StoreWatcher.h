#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/FileDescriptor.h"
#include "platform/FileWatch.h"

namespace sim {

// Tells a waiting thread that the readers of the store changed, whichever process changed
// them. Waiters block in poll() on the folder's watch and on a stop descriptor; Stop() wakes
// every waiter, now and later. A folder that cannot be watched (no inotify instance or watch
// left to the user) or that has gone is never waited on: the waiter hears so at once, and
// looks at the store itself until a watch can be made again.
class CStoreWatcher {
public:
    enum class Wake { Changed, Stopped, Unwatched };

    explicit CStoreWatcher(const std::string& folder);
    CStoreWatcher(const CStoreWatcher&) = delete;
    CStoreWatcher& operator=(const CStoreWatcher&) = delete;

    // Watches the folder afresh where the watch has ended (the folder went or was replaced) or
    // could not be made, and discards the change notices that have arrived; the caller then
    // compares the store with what it knows, so a change after this call always wakes the
    // next Wait().
    void Drain();
    // Whether the last Drain() could watch the folder.
    bool IsWatching();
    // Whether a notice has arrived (of any file of the folder), without waiting or taking it.
    bool HasNotice();
    // Blocks until the readers change, the watch ends or Stop() is called; Unwatched at once
    // when the last Drain() could not watch the folder.
    Wake Wait();
    void Stop();

private:
    // Reads the pending notices; true when one concerns the readers file, or when notices were
    // lost or the watch has ended (then it goes, for the next Drain() to make anew).
    bool TakeNotices(const std::shared_ptr<platform::FileWatch>& watch);
    std::shared_ptr<platform::FileWatch> CurrentWatch();
    // Says on standard error when the folder stops or starts being watched.
    void Report(int error);

    const std::string m_folder;
    platform::FileDescriptor m_stop;
    std::mutex m_mutex;
    std::shared_ptr<platform::FileWatch> m_watch;
    int m_error = 0;
};

}  // namespace sim
