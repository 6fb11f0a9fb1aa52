#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <wx/event.h>

#include "core/ThreadEvent.h"
#include "testing/TimeLimits.h"

namespace testing_support {

// Stands in for the main window as the receiver of thread events: it records every event
// posted to it, from any thread, without an event loop, and lets a test wait for them.
class EventCollector : public wxEvtHandler {
public:
    struct Received {
        int id;
        CK_SLOT_ID slot;
    };

    void QueueEvent(wxEvent* event) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto* threadEvent = dynamic_cast<CThreadEvent*>(event);
            m_events.push_back({event->GetId(), threadEvent ? threadEvent->GetSlotId() : 0});
        }
        delete event;
        m_arrived.notify_all();
    }

    std::vector<Received> Events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

    size_t Count(int id) const
    {
        size_t count = 0;
        for (const Received& event : Events())
            count += event.id == id;
        return count;
    }

    // Waits until the events received satisfy the condition; false when they never do.
    template <typename Condition>
    bool WaitUntil(Condition condition, std::chrono::milliseconds limit = HangLimit(std::chrono::milliseconds(20000)))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_arrived.wait_for(lock, limit, [&] { return condition(m_events); });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<Received> m_events;
};

}  // namespace testing_support
