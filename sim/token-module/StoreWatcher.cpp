#include "sim/token-module/StoreWatcher.h"

#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sim {

namespace {

const char kReadersName[] = "readers";

// The readers file only ever changes by a rename into place (or goes): no other notice of the
// folder's files is asked for. Every use of the store opens and closes the lock file, and every
// change writes temporaries; asking for writes would wake every waiting process on each of
// them. The folder's own going is asked for: its path may name another folder next.
constexpr uint32_t kReadersChanged = IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE;
constexpr uint32_t kFolderGone = IN_MOVE_SELF | IN_DELETE_SELF;
constexpr uint32_t kWatchEnded = kFolderGone | IN_IGNORED | IN_UNMOUNT;

}  // namespace

CStoreWatcher::CStoreWatcher(const std::string& folder)
    : m_folder(folder), m_stop(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    // The folder may not exist yet on a fresh machine; watching it needs it.
    mkdir(folder.c_str(), 0700);
    Drain();
}

void CStoreWatcher::Drain()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    bool ended = false;
    if (m_watch)
        m_watch->Take([&ended](const platform::FileNotice& notice) { ended = ended || (notice.events & kWatchEnded); });
    if (ended)
        m_watch.reset();
    if (m_watch)
        return;
    auto watch = std::make_shared<platform::FileWatch>();
    if (watch->Add(m_folder, kReadersChanged | kFolderGone | IN_ONLYDIR) < 0) {
        Report(errno);
        return;
    }
    m_watch = std::move(watch);
    Report(0);
}

std::shared_ptr<platform::FileWatch> CStoreWatcher::CurrentWatch()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_watch;
}

bool CStoreWatcher::TakeNotices(const std::shared_ptr<platform::FileWatch>& watch)
{
    bool relevant = false;
    bool ended = false;
    watch->Take([&](const platform::FileNotice& notice) {
        ended = ended || (notice.events & kWatchEnded);
        relevant = relevant || (notice.events & IN_Q_OVERFLOW) || notice.name == kReadersName;
    });
    if (ended) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_watch == watch)
            m_watch.reset();
    }
    return relevant || ended;
}

bool CStoreWatcher::IsWatching()
{
    return CurrentWatch() != nullptr;
}

bool CStoreWatcher::HasNotice()
{
    const std::shared_ptr<platform::FileWatch> watch = CurrentWatch();
    return watch && watch->HasNotice();
}

CStoreWatcher::Wake CStoreWatcher::Wait()
{
    const std::shared_ptr<platform::FileWatch> watch = CurrentWatch();
    // A wait that nothing could end, not even Stop(), is never begun.
    if (!watch || !m_stop)
        return Wake::Unwatched;
    for (;;) {
        std::vector<pollfd> watched = {{m_stop.Get(), POLLIN, 0}};
        watch->AddPollTargets(watched);
        if (poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return Wake::Unwatched;
        }
        if (watched[0].revents)
            return Wake::Stopped;
        if (TakeNotices(watch))
            return Wake::Changed;
    }
}

void CStoreWatcher::Stop()
{
    const uint64_t one = 1;
    // The counter stays non-zero: every later poll() returns at once as well.
    while (write(m_stop.Get(), &one, sizeof(one)) < 0 && errno == EINTR) {
    }
}

// Whoever loaded the module has no other way to learn why its slot-event waits fail.
void CStoreWatcher::Report(int error)
{
    if (error == m_error)
        return;
    m_error = error;
    if (error)
        std::fprintf(stderr,
                     "Simulated token module: the token store %s cannot be watched (%s); waits for slot events "
                     "fail until it can.\n",
                     m_folder.c_str(), platform::WatchFailureText(error).c_str());
    else
        std::fprintf(stderr, "Simulated token module: the token store %s is watched again.\n", m_folder.c_str());
}

}  // namespace sim
