#pragma once

#include <functional>
#include <set>
#include <string>
#include <sys/types.h>
#include <thread>

#include "platform/FileDescriptor.h"
#include "platform/FileWatch.h"

// Tells when the machine root that the program works in is being removed: the root itself
// goes or is moved, a folder in it is removed, or the simulated readers' file goes. The token
// module re-creates its lock file in the readers' folder while it runs, so a program that
// waited for the whole root to vanish would keep `rm -rf` from ever removing it. Where the
// root cannot be watched (no inotify instance or watch left to the user) it is looked at in
// turns instead.
class CMachineRootWatch {
public:
    CMachineRootWatch() = default;
    ~CMachineRootWatch();
    CMachineRootWatch(const CMachineRootWatch&) = delete;
    CMachineRootWatch& operator=(const CMachineRootWatch&) = delete;

    // Watches the root from a thread of its own, which calls gone once when the removal
    // starts. False when the root cannot be watched (it does not exist, say).
    bool Start(const std::string& root, std::function<void()> gone);
    // Ends the watch; gone is not called after this returns.
    void Stop();

private:
    // What a look in turns compares with the look before.
    struct Look {
        dev_t device = 0;
        ino_t inode = 0;
        std::set<std::string> folders;
        bool readers = false;
    };

    bool WatchRoot();
    void Watch();
    bool NoticedRemoval();
    bool LookedRemoved();
    bool LookAtRoot(Look& look) const;

    std::string m_root;
    platform::FileWatch m_watch;
    bool m_watching = false;
    Look m_seen;
    platform::FileDescriptor m_wake;
    int m_rootWatch = -1;
    int m_simWatch = -1;
    std::function<void()> m_gone;
    std::thread m_thread;
};
