#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace platform {

enum class EventStatus { Ok, NotFound, Failed };

// A manual-reset event: once set it stays set, and wakes every waiter, until it is reset.
//
// A named event is shared by every process of the current user that holds it open. It lives
// as a small file in the user's private runtime folder (mode 0700), and each holder keeps a
// shared lock on that file: the event exists exactly as long as some live process holds such
// a lock. A holder that crashes drops its lock with its descriptors, so a dead program never
// keeps its event "existing". Waiters watch the files (FileWatch); a waiter that cannot watch
// them (no inotify instance or watch left to the user) looks at them in turns instead, and says
// so on standard error.
//
// An unnamed event belongs to this process alone (an eventfd). Shut-down code signals one to
// wake a thread that waits on named events beside it.
class EventObject {
public:
    ~EventObject();
    EventObject(const EventObject&) = delete;
    EventObject& operator=(const EventObject&) = delete;

    // Joins the named event when a live process holds it (its state is kept), otherwise
    // starts it afresh, not set.
    static EventStatus CreateNamed(const std::string& name, std::unique_ptr<EventObject>& event);
    // Joins the named event; NotFound when no live process holds it.
    static EventStatus OpenNamed(const std::string& name, std::unique_ptr<EventObject>& event);
    // The same, waiting up to the limit for a process to create it: it joins the event as soon
    // as one does. NotFound when none did in that time.
    static EventStatus OpenNamedWithin(const std::string& name, std::chrono::milliseconds limit,
                                       std::unique_ptr<EventObject>& event);
    static std::unique_ptr<EventObject> CreateUnnamed();

    bool Set();
    bool Reset();
    bool IsSet() const;

    // Blocks until one of the events is set and gives the lowest index among those set;
    // false when the wait itself cannot be made.
    static bool WaitForAny(const std::vector<EventObject*>& events, size_t& index);

private:
    EventObject(int descriptor, std::string path);
    static EventStatus Join(const std::string& name, bool create, std::unique_ptr<EventObject>& event);

    int m_descriptor;
    std::string m_path;  // empty for an unnamed event
};

}  // namespace platform
