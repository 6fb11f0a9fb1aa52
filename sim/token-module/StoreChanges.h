#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/FileWatch.h"

namespace sim {

// Tells whether the files of the store's folders may have changed since a moment the caller
// noted, without looking at them: every write, rename, removal or change of mode in a watched
// folder, a notice lost, or a watch that ended or could not be set up moves the epoch. What
// the caller parsed under an epoch still holds while the epoch stays the same. Reading a file
// (opening, locking, closing it) moves nothing, so other processes' readers leave the epoch
// alone; nor do the files a writer only uses on its way to a change (isStep: its temporaries,
// the counter it keeps), whose change ends with a rename that moves the epoch. Safe from
// several threads.
class CStoreChanges {
public:
    using IsStep = std::function<bool(const std::string& name)>;

    CStoreChanges(std::vector<std::string> folders, IsStep isStep);
    ~CStoreChanges();
    CStoreChanges(const CStoreChanges&) = delete;
    CStoreChanges& operator=(const CStoreChanges&) = delete;

    // The epoch as of now; never 0, so that 0 can stand for "not noted". Inside a moment, the
    // epoch as of the moment's first question.
    uint64_t Epoch();
    // What this process itself wrote: a moment's next question looks at the notices again.
    void Wrote();

    // While one lives, the thread's questions about one CStoreChanges (the first it asks) get
    // the answer of the first: a call that reads the readers, a token and the script looks at
    // the notices once, not for each.
    class Moment {
    public:
        Moment();
        ~Moment();
        Moment(const Moment&) = delete;
        Moment& operator=(const Moment&) = delete;
    };

private:
    uint64_t CurrentEpoch();
    void Watch();
    // Takes every pending notice; true when there was one. A watch that has ended goes.
    bool TakeNotices();

    std::vector<std::string> m_folders;
    IsStep m_isStep;
    std::mutex m_mutex;
    std::unique_ptr<platform::FileWatch> m_watch;
    uint64_t m_epoch = 0;
};

}  // namespace sim
