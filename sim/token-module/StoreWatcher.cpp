#include "sim/token-module/StoreWatcher.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sim/token-module/InotifyNotices.h"

namespace sim {

namespace {

const char kReadersName[] = "readers";

}  // namespace

CStoreWatcher::CStoreWatcher(const std::string& folder)
{
    m_stop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The folder may not exist yet on a fresh machine; watching it needs it.
    mkdir(folder.c_str(), 0700);
    m_inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    // The readers file only ever changes by a rename into place (or goes): no other notice
    // is asked for. Every use of the store opens and closes the lock file, and every change
    // writes temporaries; asking for writes would wake every waiting process on each of them.
    if (m_inotify >= 0 && inotify_add_watch(m_inotify, folder.c_str(), IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE) < 0) {
        close(m_inotify);
        m_inotify = -1;
    }
}

CStoreWatcher::~CStoreWatcher()
{
    if (m_inotify >= 0)
        close(m_inotify);
    if (m_stop >= 0)
        close(m_stop);
}

bool CStoreWatcher::ReadNotices()
{
    bool relevant = false;
    TakeInotifyNotices(m_inotify, [&](const inotify_event& event) {
        if ((event.mask & IN_Q_OVERFLOW) || (event.len && std::strcmp(event.name, kReadersName) == 0))
            relevant = true;
    });
    return relevant;
}

bool CStoreWatcher::HasNotice() const
{
    pollfd watched = {m_inotify, POLLIN, 0};
    return m_inotify >= 0 && poll(&watched, 1, 0) > 0;
}

void CStoreWatcher::Drain()
{
    if (m_inotify >= 0)
        ReadNotices();
}

CStoreWatcher::Wake CStoreWatcher::Wait()
{
    for (;;) {
        pollfd fds[2] = {{m_stop, POLLIN, 0}, {m_inotify, POLLIN, 0}};
        const int count = m_inotify >= 0 ? 2 : 1;
        if (poll(fds, count, -1) < 0) {
            if (errno == EINTR)
                continue;
            return Wake::Stopped;
        }
        if (fds[0].revents)
            return Wake::Stopped;
        if (count == 2 && fds[1].revents && ReadNotices())
            return Wake::Changed;
    }
}

void CStoreWatcher::Stop()
{
    const uint64_t one = 1;
    // The counter stays non-zero: every later poll() returns at once as well.
    while (write(m_stop, &one, sizeof(one)) < 0 && errno == EINTR) {
    }
}

}  // namespace sim
