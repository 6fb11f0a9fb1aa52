#include "sim/token-module/StoreChanges.h"

#include <sys/inotify.h>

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

CStoreChanges::CStoreChanges(std::vector<std::string> folders, IsStep isStep)
    : m_folders(std::move(folders)), m_isStep(std::move(isStep))
{
}

CStoreChanges::~CStoreChanges() = default;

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
    if (!m_watch) {
        Watch();
        return ++m_epoch;
    }
    if (TakeNotices())
        ++m_epoch;
    return m_epoch;
}

void CStoreChanges::Watch()
{
    auto watch = std::make_unique<platform::FileWatch>();
    for (const std::string& folder : m_folders)
        if (watch->Add(folder, kChanges | IN_ONLYDIR) < 0)
            return;
    m_watch = std::move(watch);
}

bool CStoreChanges::TakeNotices()
{
    bool ended = false;
    bool changed = false;
    m_watch->Take([&](const platform::FileNotice& notice) {
        ended = ended || (notice.events & kWatchEnded);
        changed = changed || ended || !m_isStep(notice.name);
    });
    if (ended)
        m_watch.reset();
    return changed;
}

}  // namespace sim
