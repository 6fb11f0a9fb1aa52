#pragma once

#include <string>

namespace sim {

// Tells a waiting thread that the readers of the store changed, whichever process changed
// them. Waiters block in poll() on an inotify descriptor and on a stop descriptor; Stop()
// wakes every waiter, now and later.
class CStoreWatcher {
public:
    enum class Wake { Changed, Stopped };

    explicit CStoreWatcher(const std::string& folder);
    ~CStoreWatcher();
    CStoreWatcher(const CStoreWatcher&) = delete;
    CStoreWatcher& operator=(const CStoreWatcher&) = delete;

    // Discards the change notices that have arrived; the caller then compares the store
    // with what it knows, so a change after this call always wakes the next Wait().
    void Drain();
    // Whether a notice has arrived (of any file of the folder), without waiting or taking it.
    bool HasNotice() const;
    // Blocks until the readers change or Stop() is called.
    Wake Wait();
    void Stop();

private:
    // Reads the pending notices; true when one concerns the readers file.
    bool ReadNotices();

    int m_inotify = -1;
    int m_stop = -1;
};

}  // namespace sim
