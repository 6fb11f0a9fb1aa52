#include "sim/certreg/MachineRootWatch.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <system_error>
#include <unistd.h>

#include "sim/token-module/InotifyNotices.h"

namespace {

constexpr uint32_t kSelfGone = IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

CMachineRootWatch::~CMachineRootWatch()
{
    Stop();
}

bool CMachineRootWatch::Start(const std::string& root, std::function<void()> gone)
{
    m_inotify = platform::FileDescriptor(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    m_wake = platform::FileDescriptor(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!m_inotify || !m_wake)
        return false;
    m_rootWatch = inotify_add_watch(m_inotify.Get(), root.c_str(), kSelfGone | IN_DELETE | IN_ONLYDIR);
    if (m_rootWatch < 0)
        return false;
    // Without simulated readers yet the root's own watch suffices.
    m_simWatch = inotify_add_watch(m_inotify.Get(), (root + "/sim").c_str(), kSelfGone | IN_DELETE | IN_ONLYDIR);
    m_gone = std::move(gone);
    try {
        m_thread = std::thread([this] { Watch(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CMachineRootWatch::Stop()
{
    if (!m_thread.joinable())
        return;
    const uint64_t one = 1;
    while (write(m_wake.Get(), &one, sizeof(one)) < 0 && errno == EINTR) {
    }
    m_thread.join();
}

void CMachineRootWatch::Watch()
{
    bool gone = false;
    while (!gone) {
        pollfd watched[] = {{m_inotify.Get(), POLLIN, 0}, {m_wake.Get(), POLLIN, 0}};
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (watched[1].revents)
            return;
        const bool readable = sim::TakeInotifyNotices(m_inotify.Get(), [&](const inotify_event& event) {
            if (event.mask & kSelfGone)
                gone = true;
            else if (event.wd == m_rootWatch && (event.mask & IN_ISDIR))
                gone = true;
            else if (event.wd == m_simWatch && event.len > 0 && std::strcmp(event.name, "readers") == 0)
                gone = true;
        });
        if (!readable)
            return;
    }
    m_gone();
}
