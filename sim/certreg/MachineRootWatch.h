#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <thread>

#include "platform/FileDescriptor.h"
#include "platform/FileWatch.h"

// Tells when the machine root that the program works in has gone: the root itself is removed
// or moved away, so that its path names no folder, or another one. What happens inside it is
// the token module's to follow: the token store moved away and back, or replaced by a copy, is
// watched anew by the module, and the program runs on. Where the root cannot be watched (no
// inotify instance or watch left to the user) it is looked at in turns instead.
class CMachineRootWatch {
public:
    CMachineRootWatch() = default;
    ~CMachineRootWatch();
    CMachineRootWatch(const CMachineRootWatch&) = delete;
    CMachineRootWatch& operator=(const CMachineRootWatch&) = delete;

    // Watches the root from a thread of its own, which calls gone once the root has gone. False
    // when the root cannot be watched (it does not exist, say).
    bool Start(const std::string& root, std::function<void()> gone);
    // Ends the watch; gone is not called after this returns.
    void Stop();

private:
    void Watch();
    bool NoticedRemoval();
    // Whether the root's path still names the folder it named at the start.
    bool StillThere() const;

    std::string m_root;
    platform::FileWatch m_watch;
    bool m_watching = false;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    platform::FileDescriptor m_wake;
    std::function<void()> m_gone;
    std::thread m_thread;
};
