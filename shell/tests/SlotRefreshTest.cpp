// A fresh read of a token made from the GUI thread, while another thread's read of the same slot
// is held inside the module.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>

#include "core/CryptokiLibrary.h"
#include "core/TokenMonitor.h"
#include "core/tests/HoldingModuleControl.h"
#include "core/tests/MonitorShutdown.h"
#include "core/tests/SimTokens.h"
#include "shell/SlotRefresh.h"
#include "testing/EventCollector.h"
#include "testing/TimeLimits.h"

namespace {

using testing_support::EventCollector;
using Events = std::vector<EventCollector::Received>;

constexpr CK_SLOT_ID kReaderA = 0;

// The monitor on a module that holds the call a test chooses, the way a slow card or a store
// that another process holds keeps a reader busy.
class HeldSlotRefreshTest : public SimReaderTest {
protected:
    void SetUp() override
    {
        UseHoldingModule();
        SimReaderTest::SetUp();
        ASSERT_EQ(RunSim("create 0001 --label Alice --pin 1234 --puk 12345678 --insert 'Reader A'"), 0);
        CCryptokiLibrary::Instance();
        m_applicationMutex.Lock();
        ASSERT_TRUE(m_hold.Open());
    }

    void TearDown() override
    {
        m_hold.Release();
        if (m_refresher.joinable())
            m_refresher.join();
        if (m_monitor.IsAlive() || m_monitor.HasEnded())
            StopStartedMonitor(m_monitor, m_applicationCondition);
        m_applicationMutex.Unlock();
        DestroyCryptokiLibrary();
        SimReaderTest::TearDown();
    }

    EventCollector m_window;
    wxMutex m_applicationMutex;
    wxCondition m_applicationCondition{m_applicationMutex};
    CTokenMonitor m_monitor{&m_window, &m_applicationMutex, &m_applicationCondition};
    CHoldingModuleControl m_hold;
    std::thread m_refresher;
};

// Another thread's read holds the slot while the module keeps it waiting: the GUI thread's read
// waits for it in the event loop, where the event that lets the module go runs. A GUI thread that
// waited for the other thread's module call itself would never run that event.
TEST_F(HeldSlotRefreshTest, TheEventLoopRunsWhileAnotherThreadsReadOfTheSlotIsHeld)
{
    ASSERT_EQ(m_monitor.Run(), wxTHREAD_NO_ERROR);
    ASSERT_TRUE(m_window.WaitUntil([&](const Events&) {
        const std::optional<CTokenState> record = m_monitor.GetTokenInfo(kReaderA);
        return record && record->state == TOKEN_STATE_OPERATIONAL;
    }));
    m_hold.Arm("C_GetMechanismInfo");
    m_refresher = std::thread([this] { m_monitor.RefreshSlot(kReaderA); });
    ASSERT_TRUE(m_hold.WaitHeld(20 * testing_support::kTimeFactor));
    std::atomic<bool> ranMeanwhile {false};
    wxTheApp->CallAfter([&] {
        ranMeanwhile = true;
        m_hold.Release();
    });
    // Lets the module go when the event never ran, so that the fault fails the test, not hangs it.
    std::thread watchdog([&] {
        const auto until = std::chrono::steady_clock::now() + testing_support::HangLimit(std::chrono::seconds(20));
        while (!ranMeanwhile && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        m_hold.Release();
    });
    const SlotRefresh refresh = RefreshSlotInEventLoop(m_monitor, kReaderA);
    const bool ranBeforeTheEnd = ranMeanwhile;
    watchdog.join();
    EXPECT_TRUE(ranBeforeTheEnd);
    EXPECT_FALSE(refresh.cutShort);
    ASSERT_TRUE(refresh.record);
    EXPECT_EQ(refresh.record->labelText, "Alice");
    EXPECT_EQ(refresh.record->state, TOKEN_STATE_OPERATIONAL);
}

TEST_F(HeldSlotRefreshTest, ASlotTheMonitorDoesNotKnowHasNoRecord)
{
    ASSERT_EQ(m_monitor.Run(), wxTHREAD_NO_ERROR);
    ASSERT_TRUE(m_window.WaitUntil([&](const Events&) { return m_monitor.GetTokenInfo(kReaderA).has_value(); }));
    const SlotRefresh refresh = RefreshSlotInEventLoop(m_monitor, 4242);
    EXPECT_FALSE(refresh.cutShort);
    EXPECT_FALSE(refresh.record);
}

}  // namespace
