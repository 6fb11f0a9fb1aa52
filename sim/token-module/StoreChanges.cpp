#include "sim/token-module/StoreChanges.h"

#include <sys/inotify.h>
#include <unistd.h>

#include "sim/token-module/InotifyNotices.h"

namespace sim {

namespace {

// Opening and closing are left out: they change nothing, and every reader does both.
constexpr uint32_t kChanges = IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                              IN_DELETE_SELF | IN_MOVE_SELF;
// Notices after which the watch no longer covers what it did.
constexpr uint32_t kWatchEnded = IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

// The thread's moment: how many are open, whose epoch it holds, and that epoch.
struct MomentState {
    int depth = 0;
    const CStoreChanges* owner = nullptr;
    uint64_t epoch = 0;
};
thread_local MomentState t_moment;

}  // namespace

CStoreChanges::Moment::Moment()
{
    ++t_moment.depth;
}

CStoreChanges::Moment::~Moment()
{
    if (--t_moment.depth == 0)
        t_moment.owner = nullptr;
}

CStoreChanges::CStoreChanges(std::vector<std::string> folders) : m_folders(std::move(folders)) {}

CStoreChanges::~CStoreChanges()
{
    Unwatch();
}

uint64_t CStoreChanges::Epoch()
{
    if (t_moment.depth == 0 || (t_moment.owner && t_moment.owner != this))
        return CurrentEpoch();
    if (!t_moment.owner) {
        t_moment.epoch = CurrentEpoch();
        t_moment.owner = this;
    }
    return t_moment.epoch;
}

void CStoreChanges::Wrote()
{
    if (t_moment.owner == this)
        t_moment.owner = nullptr;
}

uint64_t CStoreChanges::CurrentEpoch()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Without a watch on every folder nothing can be told: each question gets a new epoch.
    if (m_inotify < 0) {
        Watch();
        return ++m_epoch;
    }
    if (TakeNotices())
        ++m_epoch;
    return m_epoch;
}

bool CStoreChanges::Watch()
{
    m_inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (m_inotify < 0)
        return false;
    for (const std::string& folder : m_folders) {
        if (inotify_add_watch(m_inotify, folder.c_str(), kChanges | IN_ONLYDIR) < 0) {
            Unwatch();
            return false;
        }
    }
    return true;
}

void CStoreChanges::Unwatch()
{
    if (m_inotify >= 0)
        close(m_inotify);
    m_inotify = -1;
}

bool CStoreChanges::TakeNotices()
{
    bool noticed = false;
    bool ended = false;
    const bool readable = TakeInotifyNotices(m_inotify, [&](const inotify_event& event) {
        noticed = true;
        ended = ended || (event.mask & kWatchEnded);
    });
    if (!readable || ended)
        Unwatch();
    return noticed || !readable;
}

}  // namespace sim
