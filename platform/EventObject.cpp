#include "platform/EventObject.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileDescriptor.h"
#include "platform/FileWatch.h"
#include "platform/Paths.h"

namespace platform {

namespace {

constexpr char kSet = '1';
constexpr char kNotSet = '0';

// Other users must neither see nor touch our events: the folder has to be ours alone.
bool IsPrivateFolder(const std::string& folder)
{
    struct stat info {};
    return lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid()
        && (info.st_mode & 077) == 0;
}

std::string EventsFolder()
{
    const std::string root = RuntimeRoot();
    if (!IsPrivateFolder(root))
        return {};
    const std::string folder = root + "/events";
    mkdir(folder.c_str(), 0700);
    return IsPrivateFolder(folder) ? folder : std::string();
}

// Names are kept readable in the folder where they can be; a name that is too long for a
// file name, or holds a '/', goes by a hash instead. The file repeats the full name, so two
// names with one hash can never be taken for the same event.
std::string EventFileName(const std::string& name)
{
    if (name.size() <= 200 && name.find('/') == std::string::npos)
        return "e-" + name;
    uint64_t hash = 14695981039346656037ull;
    for (const unsigned char byte : name) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(hash));
    return std::string("h-") + text;
}

// Creating, joining and dropping the last hold of an event are done under one lock on the
// folder, so that a holder's check and its own lock can never interleave with another's.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder)
        : m_folder(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        m_locked = m_folder.Get() >= 0 && RetryFlock(m_folder.Get(), LOCK_EX) == 0;
    }
    bool IsLocked() const { return m_locked; }

private:
    FileDescriptor m_folder;
    bool m_locked = false;
};

bool HoldsName(int descriptor, const std::string& name)
{
    struct stat info {};
    if (fstat(descriptor, &info) != 0 || static_cast<size_t>(info.st_size) != name.size() + 1)
        return false;
    std::string stored(name.size(), '\0');
    return pread(descriptor, stored.data(), stored.size(), 1) == static_cast<ssize_t>(stored.size())
        && stored == name;
}

bool StartAfresh(int descriptor, const std::string& name)
{
    const std::string content = kNotSet + name;
    return ftruncate(descriptor, 0) == 0
        && pwrite(descriptor, content.data(), content.size(), 0) == static_cast<ssize_t>(content.size());
}

// A named event's waiter that cannot watch its files looks at them this often instead.
constexpr int kLookIntervalMs = 100;
// Notices after which a watch no longer covers what it did.
constexpr uint32_t kWatchEnded = IN_IGNORED | IN_UNMOUNT | IN_DELETE_SELF | IN_MOVE_SELF;

// The waits of the program's own threads (a reader notification, the end of a helper program)
// come a moment late then: a user who wonders why hears it on standard error.
void SayLookedAtInTurns(const std::string& why)
{
    std::fprintf(stderr, "Named events cannot be watched (%s): they are looked at every %d ms instead.\n",
                 why.c_str(), kLookIntervalMs);
}

// Waits until the watched files change, one of the other descriptors is readable or the limit
// (in ms, -1 for none) has passed; without a watch (it could not be made, or has ended) for a
// turn at most. False when the wait itself fails.
bool WaitForChange(FileWatch& changes, bool& watching, std::vector<pollfd> waited, int limit)
{
    if (watching)
        changes.AddPollTargets(waited);
    else
        limit = limit < 0 ? kLookIntervalMs : std::min(limit, kLookIntervalMs);
    if (poll(waited.data(), waited.size(), limit) < 0 && errno != EINTR)
        return false;
    bool ended = false;
    changes.Take([&ended](const FileNotice& notice) { ended = ended || (notice.events & kWatchEnded); });
    if (watching && ended) {
        watching = false;
        SayLookedAtInTurns("the watch has ended");
    }
    return true;
}

}  // namespace

EventObject::EventObject(int descriptor, std::string path)
    : m_descriptor(descriptor), m_path(std::move(path))
{
}

EventObject::~EventObject()
{
    if (!m_path.empty()) {
        // The last holder removes the file; if anyone else still holds it, the exclusive
        // lock is refused and the file stays.
        FolderLock lock(m_path.substr(0, m_path.rfind('/')));
        if (lock.IsLocked() && RetryFlock(m_descriptor, LOCK_EX | LOCK_NB) == 0)
            unlink(m_path.c_str());
    }
    close(m_descriptor);
}

EventStatus EventObject::Join(const std::string& name, bool create, std::unique_ptr<EventObject>& event)
{
    const std::string folder = EventsFolder();
    if (folder.empty())
        return EventStatus::Failed;
    FolderLock lock(folder);
    if (!lock.IsLocked())
        return EventStatus::Failed;

    const std::string path = folder + "/" + EventFileName(name);
    FileDescriptor file(open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600));
    if (file.Get() < 0)
        return !create && errno == ENOENT ? EventStatus::NotFound : EventStatus::Failed;
    struct stat info {};
    if (fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid())
        return EventStatus::Failed;

    if (RetryFlock(file.Get(), LOCK_EX | LOCK_NB) == 0) {
        // Nobody holds it: whatever the file says is left over from holders that are gone.
        if (!create) {
            unlink(path.c_str());
            return EventStatus::NotFound;
        }
        if (!StartAfresh(file.Get(), name) || RetryFlock(file.Get(), LOCK_SH) != 0)
            return EventStatus::Failed;
    } else {
        if (errno != EWOULDBLOCK || !HoldsName(file.Get(), name)
            || RetryFlock(file.Get(), LOCK_SH | LOCK_NB) != 0)
            return EventStatus::Failed;
    }
    event.reset(new EventObject(file.Release(), path));
    return EventStatus::Ok;
}

EventStatus EventObject::CreateNamed(const std::string& name, std::unique_ptr<EventObject>& event)
{
    return Join(name, true, event);
}

EventStatus EventObject::OpenNamed(const std::string& name, std::unique_ptr<EventObject>& event)
{
    return Join(name, false, event);
}

// Every file the folder gains or changes wakes the wait for another look: an event is made
// by creating its file (or starting a left-over one afresh) under the folder's lock, which
// the look takes too, so it never sees an event half made.
EventStatus EventObject::OpenNamedWithin(const std::string& name, std::chrono::milliseconds limit,
                                         std::unique_ptr<EventObject>& event)
{
    const std::string folder = EventsFolder();
    if (folder.empty())
        return EventStatus::Failed;
    FileWatch changes;
    bool watching =
        changes.Add(folder, IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR) >= 0;
    if (!watching)
        SayLookedAtInTurns(WatchFailureText(errno));
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The watch stands before the first look, so an event made after it still wakes us.
    for (;;) {
        const EventStatus status = OpenNamed(name, event);
        if (status != EventStatus::NotFound)
            return status;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return EventStatus::NotFound;
        if (!WaitForChange(changes, watching, {}, static_cast<int>(left.count())))
            return EventStatus::Failed;
    }
}

std::unique_ptr<EventObject> EventObject::CreateUnnamed()
{
    const int descriptor = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (descriptor < 0)
        return nullptr;
    return std::unique_ptr<EventObject>(new EventObject(descriptor, {}));
}

bool EventObject::Set()
{
    if (!m_path.empty())
        return pwrite(m_descriptor, &kSet, 1, 0) == 1;
    const uint64_t one = 1;
    return write(m_descriptor, &one, sizeof(one)) == sizeof(one) || errno == EAGAIN;
}

bool EventObject::Reset()
{
    if (!m_path.empty())
        return pwrite(m_descriptor, &kNotSet, 1, 0) == 1;
    uint64_t count = 0;
    while (read(m_descriptor, &count, sizeof(count)) == sizeof(count)) {
    }
    return errno == EAGAIN;
}

bool EventObject::IsSet() const
{
    if (!m_path.empty()) {
        char state = kNotSet;
        return pread(m_descriptor, &state, 1, 0) == 1 && state == kSet;
    }
    pollfd ready {m_descriptor, POLLIN, 0};
    return poll(&ready, 1, 0) == 1;
}

bool EventObject::WaitForAny(const std::vector<EventObject*>& events, size_t& index)
{
    if (events.empty() || std::find(events.begin(), events.end(), nullptr) != events.end())
        return false;
    FileWatch changes;
    bool watching = true;
    std::vector<pollfd> unnamed;
    for (const EventObject* event : events) {
        if (event->m_path.empty()) {
            unnamed.push_back({event->m_descriptor, POLLIN, 0});
            continue;
        }
        // Watch the very file this handle holds, whatever its path may name by now.
        const std::string held = DescriptorPath(event->m_descriptor);
        if (watching && changes.Add(held, IN_MODIFY) < 0) {
            watching = false;
            SayLookedAtInTurns(WatchFailureText(errno));
        }
    }

    // The watches stand before the first look, so a change made after it still wakes us.
    for (;;) {
        for (size_t i = 0; i < events.size(); ++i) {
            if (events[i]->IsSet()) {
                index = i;
                return true;
            }
        }
        if (!WaitForChange(changes, watching, unnamed, -1))
            return false;
    }
}

}  // namespace platform
