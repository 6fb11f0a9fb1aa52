/*
 * Tests that CReaderStatusThread posts one ID_EVT_READER_NOTIFICATION to its window for each
 * signal of the named certificate-registration event. They also test that Stop followed by Wait
 * ends the thread, both after signals and when none came. An EventCollector stands in for the
 * window, and a Signaller for the program that signals.
 */
#include <gtest/gtest.h>

#include "core/CertificateRegistration.h"
#include "core/OsHelpers.h"
#include "shell/ReaderStatusThread.h"
#include "testing/EventCollector.h"

namespace {

using testing_support::EventCollector;

// True once at least count reader notifications are among the received events; events with other
// ids are not counted.
bool HasNotifications(const std::vector<EventCollector::Received>& events, size_t count)
{
    size_t seen = 0;
    for (const auto& event : events)
        seen += event.id == ID_EVT_READER_NOTIFICATION;
    return seen >= count;
}

// The certificate-registration program's side of the event.
class Signaller {
public:
    // Creates or opens the named event that the thread waits on; a failure is reported as a test
    // failure, not thrown.
    Signaller() { EXPECT_EQ(CreateNamedEvent(&m_event, kCertRegReaderNotificationEvent), OS_OK); }
    ~Signaller() { CloseNamedEvent(m_event); }
    void Signal() { EXPECT_EQ(SignalNamedEvent(m_event), OS_OK); }

private:
    EventHandle m_event = nullptr;
};

TEST(ReaderStatusThread, PostsOneNotificationPerSignalAndStopsPromptly)
{
    EventCollector window;
    Signaller program;
    // The signaller is declared before the thread, so it is destroyed after it and the event stays
    // open while the thread runs.
    CReaderStatusThread thread(&window);
    ASSERT_EQ(thread.Run(), wxTHREAD_NO_ERROR);

    program.Signal();
    ASSERT_TRUE(window.WaitUntil([](const auto& events) { return HasNotifications(events, 1); }));
    // The second signal is sent only after the first notification has arrived, so the two wakes
    // cannot merge into one.
    program.Signal();
    ASSERT_TRUE(window.WaitUntil([](const auto& events) { return HasNotifications(events, 2); }));

    thread.Stop();
    thread.Wait();
    // The manual-reset event was reset after each wake: one signal, one notification.
    EXPECT_EQ(window.Count(ID_EVT_READER_NOTIFICATION), 2u);
}

TEST(ReaderStatusThread, StopsWhileNothingSignals)
{
    EventCollector window;
    CReaderStatusThread thread(&window);
    ASSERT_EQ(thread.Run(), wxTHREAD_NO_ERROR);
    thread.Stop();
    thread.Wait();
    EXPECT_EQ(window.Count(ID_EVT_READER_NOTIFICATION), 0u);
}

}  // namespace
