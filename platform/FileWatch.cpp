#include "platform/FileWatch.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "platform/FileDescriptor.h"

namespace platform {

struct FileWatchSubscriber {
    // Readable exactly while notices wait in pending: a thread that takes another's notices off
    // the shared instance wakes that one's wait through it, once for all it hands over.
    FileDescriptor ready;
    std::vector<std::pair<int, uint32_t>> watches;  // id, events asked for
    std::deque<FileNotice> pending;
    bool holdsInstance = false;
};

namespace {

// Notices a FileWatch gets whatever it asked for: the watch has ended, or notices were lost.
constexpr uint32_t kAlwaysTold = IN_IGNORED | IN_UNMOUNT | IN_Q_OVERFLOW;
// Notices nobody takes are dropped beyond this, and the FileWatch is told that it lost some.
constexpr size_t kMaxPending = 1024;
constexpr size_t kLargestNotice = sizeof(inotify_event) + NAME_MAX + 1;

class SharedInstance {
public:
    static SharedInstance& Get()
    {
        // Never destroyed: a thread may still be waiting on a watch while the process exits.
        static SharedInstance* shared = new SharedInstance;
        return *shared;
    }

    SharedInstance()
    {
        // A child forked with the instance open would share its queue of notices, and would take
        // the parent's: it starts one of its own (and finds the lock free, whoever held it).
        pthread_atfork([] { Get().m_mutex.lock(); }, [] { Get().m_mutex.unlock(); },
                       [] {
                           SharedInstance& shared = Get();
                           if (shared.m_descriptor >= 0)
                               close(shared.m_descriptor);
                           shared.m_descriptor = -1;
                           for (FileWatchSubscriber* subscriber : shared.m_subscribers) {
                               subscriber->holdsInstance = false;
                               subscriber->watches.clear();
                           }
                           shared.m_subscribers.clear();
                           shared.m_mutex.unlock();
                       });
    }

    std::mutex& Mutex() { return m_mutex; }
    int Descriptor() const { return m_descriptor; }

    bool Hold(FileWatchSubscriber& subscriber)
    {
        if (m_descriptor < 0)
            m_descriptor = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_descriptor < 0)
            return false;
        m_subscribers.push_back(&subscriber);
        subscriber.holdsInstance = true;
        return true;
    }

    void Release(FileWatchSubscriber& subscriber)
    {
        m_subscribers.erase(std::remove(m_subscribers.begin(), m_subscribers.end(), &subscriber),
                            m_subscribers.end());
        for (const auto& [id, events] : subscriber.watches)
            if (!IsWatched(id))
                inotify_rm_watch(m_descriptor, id);
        if (m_subscribers.empty()) {
            close(m_descriptor);
            m_descriptor = -1;
        }
    }

    // Hands every notice waiting on the instance to the subscribers it concerns, and wakes each
    // one that had none waiting before. The taker, about to take its own, needs no wake. Every
    // call into the simulated module asks, and most find nothing: that costs one read.
    void Dispatch(const FileWatchSubscriber* taker)
    {
        alignas(inotify_event) char buffer[4096];
        ssize_t n = ReadNotices(buffer, sizeof buffer);
        if (n <= 0)
            return;
        std::vector<FileWatchSubscriber*> idle;
        for (FileWatchSubscriber* subscriber : m_subscribers)
            if (subscriber->pending.empty() && subscriber != taker)
                idle.push_back(subscriber);
        for (; n > 0; n = ReadNotices(buffer, sizeof buffer)) {
            for (ssize_t offset = 0; offset < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                Deliver(*event);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
            // A read that left room for the largest notice emptied the queue; what comes after
            // it is for the next look.
            if (sizeof buffer - static_cast<size_t>(n) >= kLargestNotice)
                break;
        }
        for (FileWatchSubscriber* subscriber : idle)
            if (!subscriber->pending.empty())
                Wake(*subscriber);
    }

private:
    ssize_t ReadNotices(char* buffer, size_t size) const
    {
        ssize_t n = 0;
        while ((n = read(m_descriptor, buffer, size)) < 0 && errno == EINTR) {
        }
        return n;
    }

    bool IsWatched(int id) const
    {
        return std::any_of(m_subscribers.begin(), m_subscribers.end(), [id](const FileWatchSubscriber* other) {
            return std::any_of(other->watches.begin(), other->watches.end(),
                               [id](const auto& watch) { return watch.first == id; });
        });
    }

    void Deliver(const inotify_event& event)
    {
        for (FileWatchSubscriber* subscriber : m_subscribers) {
            auto& watches = subscriber->watches;
            const bool told = (event.mask & IN_Q_OVERFLOW) ||
                              std::any_of(watches.begin(), watches.end(), [&event](const auto& watch) {
                                  return watch.first == event.wd && (event.mask & (watch.second | kAlwaysTold));
                              });
            if (told)
                Queue(*subscriber, {event.wd, event.mask, event.len ? std::string(event.name) : std::string()});
            // The kernel has dropped the watch: its id may be given to another one.
            if (event.mask & IN_IGNORED)
                watches.erase(std::remove_if(watches.begin(), watches.end(),
                                             [&event](const auto& watch) { return watch.first == event.wd; }),
                              watches.end());
        }
    }

    static void Queue(FileWatchSubscriber& subscriber, FileNotice notice)
    {
        if (subscriber.pending.size() < kMaxPending)
            subscriber.pending.push_back(std::move(notice));
        else if (!(subscriber.pending.back().events & IN_Q_OVERFLOW))
            subscriber.pending.push_back({-1, IN_Q_OVERFLOW, std::string()});
    }

    static void Wake(FileWatchSubscriber& subscriber)
    {
        const uint64_t one = 1;
        while (write(subscriber.ready.Get(), &one, sizeof(one)) < 0 && errno == EINTR) {
        }
    }

    std::mutex m_mutex;
    int m_descriptor = -1;
    std::vector<FileWatchSubscriber*> m_subscribers;
};

}  // namespace

FileWatch::FileWatch() : m_subscriber(std::make_unique<FileWatchSubscriber>()) {}

FileWatch::~FileWatch()
{
    SharedInstance& shared = SharedInstance::Get();
    const std::lock_guard<std::mutex> lock(shared.Mutex());
    if (m_subscriber->holdsInstance)
        shared.Release(*m_subscriber);
}

int FileWatch::Add(const std::string& path, uint32_t events)
{
    SharedInstance& shared = SharedInstance::Get();
    const std::lock_guard<std::mutex> lock(shared.Mutex());
    if (!m_subscriber->ready)
        m_subscriber->ready = FileDescriptor(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!m_subscriber->ready || (!m_subscriber->holdsInstance && !shared.Hold(*m_subscriber)))
        return -1;
    // Another FileWatch may watch the same file: its events stay asked for beside these.
    const int id = inotify_add_watch(shared.Descriptor(), path.c_str(), events | IN_MASK_ADD);
    if (id >= 0)
        m_subscriber->watches.emplace_back(id, events & IN_ALL_EVENTS);
    return id;
}

void FileWatch::AddPollTargets(std::vector<pollfd>& targets) const
{
    SharedInstance& shared = SharedInstance::Get();
    const std::lock_guard<std::mutex> lock(shared.Mutex());
    if (!m_subscriber->holdsInstance)
        return;
    targets.push_back({shared.Descriptor(), POLLIN, 0});
    targets.push_back({m_subscriber->ready.Get(), POLLIN, 0});
}

bool FileWatch::Take(const std::function<void(const FileNotice&)>& take)
{
    std::deque<FileNotice> taken;
    {
        SharedInstance& shared = SharedInstance::Get();
        const std::lock_guard<std::mutex> lock(shared.Mutex());
        if (!m_subscriber->holdsInstance)
            return false;
        // Only notices that another thread handed over have woken the descriptor.
        const bool woken = !m_subscriber->pending.empty();
        shared.Dispatch(m_subscriber.get());
        uint64_t count = 0;
        while (woken && read(m_subscriber->ready.Get(), &count, sizeof(count)) < 0 && errno == EINTR) {
        }
        taken.swap(m_subscriber->pending);
    }
    for (const FileNotice& notice : taken)
        take(notice);
    return !taken.empty();
}

bool FileWatch::HasNotice()
{
    SharedInstance& shared = SharedInstance::Get();
    const std::lock_guard<std::mutex> lock(shared.Mutex());
    if (!m_subscriber->holdsInstance)
        return false;
    shared.Dispatch(nullptr);
    return !m_subscriber->pending.empty();
}

std::string WatchFailureText(int error)
{
    if (error == EMFILE)
        return "the user's inotify instances are used up (fs.inotify.max_user_instances)";
    if (error == ENOSPC)
        return "the user's inotify watches are used up (fs.inotify.max_user_watches)";
    return std::strerror(error);
}

}  // namespace platform
