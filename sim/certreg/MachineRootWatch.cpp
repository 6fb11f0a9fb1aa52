/*
 * Watches a directory from a thread of its own and calls a callback once its path no longer names
 * the directory, by device and inode, seen at Start. Start takes that identity, adds an inotify
 * watch or falls back to stat looks, then starts the thread running Watch. Watch polls an eventfd
 * with the watch; Stop writes the eventfd and joins, which the destructor also does.
 */
#include "sim/certreg/MachineRootWatch.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <syslog.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

// The root's watch ends with these (IN_IGNORED comes in any case once the watch has ended).
constexpr uint32_t kSelfGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;
// Time between two stat looks when the root has no watch.
constexpr int kLookIntervalMs = 250;

}  // namespace

CMachineRootWatch::~CMachineRootWatch()
{
    Stop();
}

bool CMachineRootWatch::Start(const std::string& root, std::function<void()> gone)
{
    m_root = root;
    m_wake = platform::FileDescriptor(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    struct stat info {};
    if (!m_wake || stat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    m_device = info.st_dev;
    m_inode = info.st_ino;
    m_watching = m_watch.Add(m_root, IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR) >= 0;
    // Read at once, before StillThere's stat can overwrite errno.
    const int watchError = errno;
    // The watch stands before this look: a root that went just before it was made is not missed.
    if ((!m_watching && watchError == ENOENT) || !StillThere())
        return false;
    // Any failure other than ENOENT falls back to stat looks.
    if (!m_watching)
        syslog(LOG_WARNING, "The machine root %s cannot be watched (%s): it is looked at every %d ms instead.",
               root.c_str(), platform::WatchFailureText(watchError).c_str(), kLookIntervalMs);
    m_gone = std::move(gone);
    try {
        m_thread = std::thread([this] { Watch(); });
    } catch (const std::system_error&) {
        // No thread was started, so Stop finds nothing to join.
        return false;
    }
    return true;
}

void CMachineRootWatch::Stop()
{
    if (!m_thread.joinable())
        return;
    const uint64_t one = 1;
    // Makes the eventfd readable, which ends Watch's poll; a write cut by a signal is retried.
    while (write(m_wake.Get(), &one, sizeof(one)) < 0 && errno == EINTR) {
    }
    m_thread.join();
}

void CMachineRootWatch::Watch()
{
    bool gone = false;
    while (!gone) {
        // The eventfd is entry 0, which the revents check below relies on.
        std::vector<pollfd> watched = {{m_wake.Get(), POLLIN, 0}};
        if (m_watching)
            m_watch.AddPollTargets(watched);
        // With a watch it blocks until a notice or the wake; without one it times out after 250 ms
        // for a look.
        if (poll(watched.data(), watched.size(), m_watching ? -1 : kLookIntervalMs) < 0) {
            if (errno == EINTR)
                continue;
            // Any other poll error ends the thread without calling gone.
            return;
        }
        if (watched[0].revents)
            return;
        gone = m_watching ? NoticedRemoval() : !StillThere();
    }
    m_gone();
}

bool CMachineRootWatch::NoticedRemoval()
{
    bool gone = false;
    bool lost = false;
    m_watch.Take([&](const platform::FileNotice& notice) {
        gone = gone || (notice.events & kSelfGone);
        lost = lost || (notice.events & IN_Q_OVERFLOW);
    });
    // Notices were lost: a look tells what they would have.
    return gone || (lost && !StillThere());
}

bool CMachineRootWatch::StillThere() const
{
    struct stat info {};
    // A copy moved into the root's place has another inode, so it counts as gone.
    return stat(m_root.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_dev == m_device &&
           info.st_ino == m_inode;
}
