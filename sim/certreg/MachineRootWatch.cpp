#include "sim/certreg/MachineRootWatch.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <memory>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kSelfGone = IN_DELETE_SELF | IN_MOVE_SELF;
constexpr int kLookIntervalMs = 250;
const char kReadersName[] = "readers";

}  // namespace

CMachineRootWatch::~CMachineRootWatch()
{
    Stop();
}

bool CMachineRootWatch::Start(const std::string& root, std::function<void()> gone)
{
    m_root = root;
    m_wake = platform::FileDescriptor(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!m_wake || !LookAtRoot(m_seen))
        return false;
    m_watching = WatchRoot();
    if (!m_watching)
        std::fprintf(stderr, "sarnevik: the machine root %s cannot be watched (%s): it is looked at every %d ms instead.\n",
                     root.c_str(), platform::WatchFailureText(errno).c_str(), kLookIntervalMs);
    m_gone = std::move(gone);
    try {
        m_thread = std::thread([this] { Watch(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool CMachineRootWatch::WatchRoot()
{
    m_rootWatch = m_watch.Add(m_root, kSelfGone | IN_DELETE | IN_ONLYDIR);
    if (m_rootWatch < 0)
        return false;
    // Without simulated readers yet the root's own watch suffices.
    m_simWatch = m_watch.Add(m_root + "/sim", kSelfGone | IN_DELETE | IN_ONLYDIR);
    return m_simWatch >= 0 || errno == ENOENT;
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
        std::vector<pollfd> watched = {{m_wake.Get(), POLLIN, 0}};
        if (m_watching)
            m_watch.AddPollTargets(watched);
        if (poll(watched.data(), watched.size(), m_watching ? -1 : kLookIntervalMs) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (watched[0].revents)
            return;
        gone = m_watching ? NoticedRemoval() : LookedRemoved();
    }
    m_gone();
}

bool CMachineRootWatch::NoticedRemoval()
{
    bool gone = false;
    bool lost = false;
    m_watch.Take([&](const platform::FileNotice& notice) {
        if (notice.events & (kSelfGone | IN_IGNORED))
            gone = true;
        else if (notice.events & IN_Q_OVERFLOW)
            lost = true;
        else if (notice.watch == m_rootWatch && (notice.events & IN_ISDIR))
            gone = true;
        else if (notice.watch == m_simWatch && notice.name == kReadersName)
            gone = true;
    });
    // Notices were lost: a look tells what they would have.
    return gone || (lost && LookedRemoved());
}

bool CMachineRootWatch::LookedRemoved()
{
    Look now;
    const bool there = LookAtRoot(now);
    const bool gone = !there || now.device != m_seen.device || now.inode != m_seen.inode ||
                      (m_seen.readers && !now.readers) ||
                      !std::includes(now.folders.begin(), now.folders.end(), m_seen.folders.begin(),
                                     m_seen.folders.end());
    m_seen = std::move(now);
    return gone;
}

bool CMachineRootWatch::LookAtRoot(Look& look) const
{
    struct stat info {};
    if (stat(m_root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    look.device = info.st_dev;
    look.inode = info.st_ino;
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(m_root.c_str()), closedir);
    if (!folder)
        return false;
    while (const dirent* entry = readdir(folder.get())) {
        const std::string name = entry->d_name;
        struct stat entryInfo {};
        if (name != "." && name != ".." && lstat((m_root + "/" + name).c_str(), &entryInfo) == 0 &&
            S_ISDIR(entryInfo.st_mode))
            look.folders.insert(name);
    }
    look.readers = access((m_root + "/sim/" + kReadersName).c_str(), F_OK) == 0;
    return true;
}
