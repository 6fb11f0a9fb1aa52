#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <poll.h>
#include <string>
#include <vector>

namespace platform {

struct FileWatchSubscriber;

// What a watched file or folder went through: the watch it concerns (the id Add gave), the
// inotify bits of what happened and, for a file in a watched folder, that file's name.
struct FileNotice {
    int watch = -1;
    uint32_t events = 0;
    std::string name;
};

// Watches of files and folders. A user has few inotify instances (fs.inotify.max_user_instances,
// 128 by default, for all of the user's processes together), so every watch made by this code in
// a process shares one instance, opened with the first and closed with the last; a library that
// links a copy of its own (a simulated module, loaded into any host) holds one of its own. Each
// FileWatch gets only the notices of its own watches and events; lost notices (a full queue)
// reach each of them as IN_Q_OVERFLOW. A watch that cannot be made is the caller's to make up
// for: a waiter then looks for itself at intervals. Safe from several threads.
class FileWatch {
public:
    FileWatch();
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // Watches the path for those events (inotify bits, with IN_ONLYDIR or IN_DONT_FOLLOW where
    // wanted; IN_IGNORED comes in any case once the watch has ended). The watch's id, or -1 with
    // errno telling why it cannot be made.
    int Add(const std::string& path, uint32_t events);

    // Appends the descriptors a wait polls for POLLIN: one of them is readable once notices for
    // this FileWatch may have arrived. Take() then tells whether they did.
    void AddPollTargets(std::vector<pollfd>& targets) const;
    // Hands each notice that has arrived to take, oldest first; false when none had.
    bool Take(const std::function<void(const FileNotice&)>& take);
    // Whether a notice has arrived, without taking it.
    bool HasNotice();

private:
    std::unique_ptr<FileWatchSubscriber> m_subscriber;
};

// Why a watch could not be made, in words: a spent limit of the user's is named as such, since
// the system's own words for it ("No space left on device") would send a reader astray.
std::string WatchFailureText(int error);

}  // namespace platform
