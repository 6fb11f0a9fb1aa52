#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <wx/init.h>

#include "core/CryptokiLibrary.h"
#include "core/SessionOpening.h"
#include "core/TokenChooser.h"
#include "core/TokenMonitor.h"
#include "core/TokenText.h"
#include "core/tests/HoldingModuleControl.h"
#include "core/tests/MonitorShutdown.h"
#include "core/tests/SimTokens.h"
#include "testing/EventCollector.h"
#include "testing/TestCopy.h"
#include "testing/SoftHsmModule.h"

namespace {

using testing_support::EventCollector;
using Events = std::vector<EventCollector::Received>;

// The simulated module numbers its slots in the order the readers were added.
constexpr CK_SLOT_ID kReaderA = 0;
constexpr CK_SLOT_ID kReaderB = 1;

// A monitor on the simulated module, reporting to a collector in place of the main window.
class TokenMonitorTest : public SimReaderTest {
protected:
    void SetUp() override
    {
        SimReaderTest::SetUp();
        Sim("add-reader 'Reader B'");
        Sim("create 0001 --label Alice --pin 1234 --puk 12345678 --insert 'Reader A'");
        Sim("create 0002 --label Bob --pin 1234 --puk 12345678");
        PlaceTokens();
        StartCryptokiLibrary();
        m_applicationMutex.Lock();
    }

    void TearDown() override
    {
        Stop();
        m_applicationMutex.Unlock();
        DestroyCryptokiLibrary();
        SimReaderTest::TearDown();
    }

    static void Sim(const std::string& arguments) { ASSERT_EQ(RunSim(arguments), 0) << arguments; }

    // Changes the module sees before it starts. A change made after it started is a slot event
    // still to come when the monitor has read the token already: the monitor then reads the slot
    // again, and for a moment its record is that of a token not yet read.
    virtual void PlaceTokens() {}

    void Start() { ASSERT_EQ(m_monitor.Run(), wxTHREAD_NO_ERROR); }

    // The application's shut-down: finalising the module ends the monitor's wait.
    void Stop()
    {
        if (m_stopped || !m_monitor.IsAlive())
            return;
        m_stopped = true;
        StopStartedMonitor(m_monitor, m_applicationCondition);
    }

    // The state of the slot's record when the last event for it arrived.
    bool WaitForState(CK_SLOT_ID slot, TokenState state)
    {
        return m_window.WaitUntil([&](const Events&) {
            const std::optional<CTokenState> record = m_monitor.GetTokenInfo(slot);
            return record && record->state == state;
        });
    }

    wxInitializer m_toolkit;
    EventCollector m_window;
    wxMutex m_applicationMutex;
    wxCondition m_applicationCondition{m_applicationMutex};
    CTokenMonitor m_monitor{&m_window, &m_applicationMutex, &m_applicationCondition};
    bool m_stopped = false;
};

std::vector<int> StatesFor(const Events& events, CK_SLOT_ID slot, int id)
{
    std::vector<int> ids;
    for (const auto& event : events)
        if (event.slot == slot && event.id == id)
            ids.push_back(event.id);
    return ids;
}

TEST_F(TokenMonitorTest, FindsEverySlotAndReadsTheTokensPresent)
{
    Start();
    ASSERT_TRUE(WaitForState(kReaderA, TOKEN_STATE_OPERATIONAL));
    const Events events = m_window.Events();
    EXPECT_EQ(StatesFor(events, kReaderA, ID_EVT_SLOT_FOUND).size(), 1u);
    EXPECT_EQ(StatesFor(events, kReaderB, ID_EVT_SLOT_FOUND).size(), 1u);
    // First the slot with its token present, then the token read.
    EXPECT_EQ(StatesFor(events, kReaderA, ID_EVT_SLOT_CHANGED).size(), 2u);
    EXPECT_TRUE(StatesFor(events, kReaderB, ID_EVT_SLOT_CHANGED).empty());
    EXPECT_EQ(m_monitor.GetTokenInfo(kReaderA)->labelText, "Alice");
    EXPECT_EQ(m_monitor.GetTokenInfo(kReaderB)->labelText, "Reader B");
    EXPECT_EQ(m_monitor.GetTokenInfo(kReaderB)->state, TOKEN_STATE_ABSENT);
    EXPECT_FALSE(m_monitor.GetTokenInfo(4242));
    EXPECT_EQ(m_monitor.GetPresentSlots(), std::vector<CK_SLOT_ID>{kReaderA});
}

TEST_F(TokenMonitorTest, FollowsTokensThatAnotherProcessInsertsAndRemoves)
{
    Start();
    ASSERT_TRUE(WaitForState(kReaderA, TOKEN_STATE_OPERATIONAL));
    Sim("insert 0002 'Reader B'");
    ASSERT_TRUE(WaitForState(kReaderB, TOKEN_STATE_OPERATIONAL));
    EXPECT_EQ(m_monitor.GetTokenInfo(kReaderB)->labelText, "Bob");
    EXPECT_EQ(m_monitor.CountPresentTokens(), 2u);
    Sim("remove 'Reader A'");
    ASSERT_TRUE(WaitForState(kReaderA, TOKEN_STATE_ABSENT));
    EXPECT_EQ(m_monitor.GetTokenInfo(kReaderA)->labelText, "Reader A");
    EXPECT_EQ(m_monitor.GetPresentSlots(), std::vector<CK_SLOT_ID>{kReaderB});
}

// The store's folder replaced while the monitor runs, as `mv` does it: for a moment there is no
// folder at all. The module's wait follows the new folder, and what happened meanwhile is told.
TEST_F(TokenMonitorTest, FollowsTokensInAStoreFolderReplacedWhileItRuns)
{
    Start();
    ASSERT_TRUE(WaitForState(kReaderA, TOKEN_STATE_OPERATIONAL));
    const std::string store = std::string(std::getenv("KESTROVA_MACHINE_ROOT")) + "/sim";
    ASSERT_EQ(testing_support::RunCommand("cp -a '" + store + "' '" + store + ".new' && mv '" + store + "' '" + store +
                                          ".old' && mv '" + store + ".new' '" + store + "'"),
              0);
    Sim("insert 0002 'Reader B'");
    ASSERT_TRUE(WaitForState(kReaderB, TOKEN_STATE_OPERATIONAL));
    Sim("remove 'Reader A'");
    ASSERT_TRUE(WaitForState(kReaderA, TOKEN_STATE_ABSENT));
    EXPECT_EQ(m_monitor.GetPresentSlots(), std::vector<CK_SLOT_ID>{kReaderB});
}

// A user whose inotify instances (or watches) have run out, as all of the user's processes share
// them: the module cannot wait for slot events, and says so by failing its wait. The monitor
// then looks at the slots in turns, tells its owner why, and still follows every change.
class TokenMonitorWithoutInotify : public TokenMonitorTest, public testing::WithParamInterface<const char*> {};

TEST_P(TokenMonitorWithoutInotify, FollowsTokensThatAnotherProcessInsertsAndRemoves)
{
    if (testing_support::RanInPreloadedCopy(std::string(KESTROVA_BIN_DIR) + "/libkestrovainotifyfault.so",
                                            {{"KESTROVA_INOTIFY_FAULT", GetParam()}}))
        return;
    Start();
    ASSERT_TRUE(WaitForState(kReaderA, TOKEN_STATE_OPERATIONAL));
    Sim("insert 0002 'Reader B'");
    ASSERT_TRUE(WaitForState(kReaderB, TOKEN_STATE_OPERATIONAL));
    EXPECT_EQ(m_monitor.GetTokenInfo(kReaderB)->labelText, "Bob");
    Sim("remove 'Reader A'");
    ASSERT_TRUE(WaitForState(kReaderA, TOKEN_STATE_ABSENT));
    EXPECT_EQ(m_monitor.GetPresentSlots(), std::vector<CK_SLOT_ID>{kReaderB});
    EXPECT_EQ(m_monitor.GetWaitFailure(), static_cast<CK_RV>(CKR_FUNCTION_FAILED));
    EXPECT_EQ(m_window.Count(ID_EVT_MONITOR_POLLING), 1u);
    EXPECT_FALSE(m_monitor.HasEnded());
}

INSTANTIATE_TEST_SUITE_P(SpentLimits, TokenMonitorWithoutInotify, testing::Values("instances", "watches"));

// A reader that goes away takes its record with it; one that comes gets a record of its own.
TEST_F(TokenMonitorTest, FollowsReadersThatGoAndCome)
{
    Start();
    ASSERT_TRUE(WaitForState(kReaderA, TOKEN_STATE_OPERATIONAL));
    const size_t changes = StatesFor(m_window.Events(), kReaderA, ID_EVT_SLOT_CHANGED).size();
    Sim("remove-reader 'Reader A'");
    // The owner is told, and finds no record when it looks.
    ASSERT_TRUE(m_window.WaitUntil(
        [&](const Events& events) { return StatesFor(events, kReaderA, ID_EVT_SLOT_CHANGED).size() > changes; }));
    EXPECT_FALSE(m_monitor.GetTokenInfo(kReaderA));
    EXPECT_TRUE(m_monitor.GetPresentSlots().empty());
    EXPECT_FALSE(m_monitor.RefreshSlot(kReaderA));

    Sim("insert 0001 'Reader B'");
    ASSERT_TRUE(WaitForState(kReaderB, TOKEN_STATE_OPERATIONAL));
    EXPECT_EQ(m_monitor.GetPresentSlots(), std::vector<CK_SLOT_ID>{kReaderB});

    constexpr CK_SLOT_ID kReaderC = 2;
    Sim("add-reader 'Reader C'");
    ASSERT_TRUE(WaitForState(kReaderC, TOKEN_STATE_ABSENT));
    EXPECT_EQ(m_monitor.GetTokenInfo(kReaderC)->labelText, "Reader C");
    EXPECT_EQ(StatesFor(m_window.Events(), kReaderC, ID_EVT_SLOT_FOUND).size(), 1u);
}

TEST_F(TokenMonitorTest, ShowsTokensTheModuleDoesNotRecognise)
{
    Sim("create 0003 --unknown --insert 'Reader B'");
    Start();
    ASSERT_TRUE(WaitForState(kReaderB, TOKEN_STATE_PRESENT));
    ASSERT_TRUE(m_window.WaitUntil([&](const Events&) { return m_monitor.GetTokenInfo(kReaderB)->labelText == "Unknown Token"; }));
}

TEST_F(TokenMonitorTest, EndsAndSignalsWhenTheModuleIsFinalisedDuringItsWait)
{
    Start();
    ASSERT_TRUE(WaitForState(kReaderA, TOKEN_STATE_OPERATIONAL));
    Stop();
    EXPECT_TRUE(m_monitor.HasEnded());
}

// A monitor run after the shut-down has stopped the module finds no function list: it ends at
// once, calls nothing and tells nothing.
TEST_F(TokenMonitorTest, AMonitorRunAfterTheModuleWasStoppedEndsWithoutCallingIt)
{
    StopCryptokiLibrary();
    UnloadCryptokiModule();
    DestroyCryptokiLibrary();
    ASSERT_EQ(GetCryptokiLibrary()->GetFunctionList(), nullptr);
    Start();
    while (!m_monitor.HasEnded())
        m_applicationCondition.Wait();
    m_monitor.Wait();
    m_stopped = true;
    EXPECT_TRUE(m_window.Events().empty());
    EXPECT_EQ(m_monitor.GetEndFailure(), static_cast<CK_RV>(CKR_OK));
}

// The error a failing module gives, on one token's read: the token shows as far as its slot
// tells, and the monitor goes on following the other reader.
class FailingTokenMonitorTest : public TokenMonitorTest {
protected:
    void PlaceTokens() override { Sim("fail 0001 C_GetTokenInfo 0x05"); }
};

TEST_F(FailingTokenMonitorTest, OneTokenThatCannotBeReadLeavesTheOthersFollowed)
{
    Start();
    ASSERT_TRUE(WaitForState(kReaderA, TOKEN_STATE_PRESENT));
    Sim("insert 0002 'Reader B'");
    ASSERT_TRUE(WaitForState(kReaderB, TOKEN_STATE_OPERATIONAL));
    EXPECT_EQ(m_monitor.GetTokenInfo(kReaderB)->labelText, "Bob");
    EXPECT_EQ(m_monitor.GetTokenInfo(kReaderA)->labelText, "Reader A");
    EXPECT_FALSE(m_monitor.HasEnded());
    EXPECT_EQ(m_window.Count(ID_EVT_MONITOR_ENDED), 0u);
    Sim("fail 0001 C_GetTokenInfo 0");
}

TEST_F(TokenMonitorTest, LookupsBySerial)
{
    Start();
    ASSERT_TRUE(WaitForState(kReaderA, TOKEN_STATE_OPERATIONAL));
    const CTokenState alice = m_monitor.GetTokenBySerial(m_monitor.GetTokenInfo(kReaderA)->rawSerial);
    EXPECT_EQ(alice.labelText, "Alice");
    const CTokenState nobody = m_monitor.GetTokenBySerial(CByteBuffer("no such serial"));
    EXPECT_EQ(nobody.state, TOKEN_STATE_RESET);
    EXPECT_TRUE(nobody.pinUsable);

    CK_SESSION_HANDLE session = 77;
    EXPECT_EQ(m_monitor.OpenSessionBySerial(CByteBuffer("no such serial"), session), CKR_TOKEN_NOT_PRESENT);
    EXPECT_EQ(session, 77u);
    ASSERT_EQ(m_monitor.OpenSessionBySerial(alice.rawSerial, session), CKR_OK);
    GetCryptokiLibrary()->GetFunctionList()->C_CloseSession(session);
}

// Plays the user in front of the token selection dialog.
class ScriptedChooser : public ITokenChooser {
public:
    explicit ScriptedChooser(bool choose) : m_choose(choose) {}
    bool ChooseToken(wxWindow*, const std::vector<TokenChoice>& tokens, CK_SLOT_ID& chosen) override
    {
        offered = tokens;
        if (!m_choose)
            return false;
        chosen = tokens.back().slot;
        return true;
    }
    CK_RV OpenSession(wxWindow*, const CSessionOpening& opening) override { return opening.Call()(); }
    std::vector<TokenChoice> offered;

private:
    bool m_choose;
};

// Wrong PINs until the token refuses any more.
void LockUserPin(CK_SLOT_ID slot)
{
    CK_FUNCTION_LIST_PTR functions = GetCryptokiLibrary()->GetFunctionList();
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    ASSERT_EQ(functions->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);
    CK_UTF8CHAR wrong[] = "0000";
    CK_RV rv = CKR_OK;
    for (int attempt = 0; attempt < 20 && rv != CKR_PIN_LOCKED; ++attempt)
        rv = functions->C_Login(session, CKU_USER, wrong, 4);
    EXPECT_EQ(rv, CKR_PIN_LOCKED);
    functions->C_CloseSession(session);
}

TEST_F(TokenMonitorTest, ChoosesTheOnlyTokenWithoutAskingEvenWhenItsPinIsLocked)
{
    LockUserPin(kReaderA);
    ScriptedChooser chooser(false);
    m_monitor.SetTokenChooser(&chooser);
    Start();
    ASSERT_TRUE(WaitForState(kReaderA, TOKEN_STATE_OPERATIONAL));
    EXPECT_TRUE(m_monitor.GetTokenInfo(kReaderA)->userPinLocked);
    CK_SLOT_ID slot = 0;
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    ASSERT_EQ(m_monitor.SelectTokenAndOpenSession(nullptr, slot, session), CKR_OK);
    EXPECT_EQ(slot, kReaderA);
    EXPECT_TRUE(chooser.offered.empty());
    GetCryptokiLibrary()->GetFunctionList()->C_CloseSession(session);
}

// Another program locks Alice's user PIN with wrong logins: no reader changes, so the module
// reports no slot event, but a look at the tokens reads her token again and tells the window.
TEST_F(TokenMonitorTest, ALookReadsAgainATokenThatAnotherProgramChanged)
{
    Start();
    ASSERT_TRUE(WaitForState(kReaderA, TOKEN_STATE_OPERATIONAL));
    ASSERT_FALSE(m_monitor.GetTokenInfo(kReaderA)->userPinLocked);
    const size_t before = StatesFor(m_window.Events(), kReaderA, ID_EVT_SLOT_CHANGED).size();
    const std::string login = "pkcs11-tool --module '" + std::string(KESTROVA_BIN_DIR) +
                              "/libquilmora.so' --token-label Alice --login --pin 0000 -O >/dev/null 2>&1";
    for (int attempt = 0; attempt < 5; ++attempt)
        testing_support::RunCommand(login);
    EXPECT_FALSE(m_monitor.GetTokenInfo(kReaderA)->userPinLocked);
    m_monitor.RequestLook();
    EXPECT_TRUE(m_window.WaitUntil([&](const Events& events) {
        return StatesFor(events, kReaderA, ID_EVT_SLOT_CHANGED).size() > before;
    }));
    EXPECT_TRUE(m_monitor.GetTokenInfo(kReaderA)->userPinLocked);
    EXPECT_EQ(m_monitor.GetTokenInfo(kReaderA)->labelText, "Alice");
}

// Bob is in "Reader B" before the module starts, so that no late event of his insertion makes
// the monitor read him again while the chooser is offered.
class TwoTokenMonitorTest : public TokenMonitorTest {
protected:
    void PlaceTokens() override { Sim("insert 0002 'Reader B'"); }
};

TEST_F(TwoTokenMonitorTest, CancellingTheChooserOpensNoSession)
{
    ScriptedChooser cancelling(false);
    m_monitor.SetTokenChooser(&cancelling);
    Start();
    ASSERT_TRUE(WaitForState(kReaderB, TOKEN_STATE_OPERATIONAL));
    ASSERT_TRUE(WaitForState(kReaderA, TOKEN_STATE_OPERATIONAL));
    CK_SLOT_ID slot = 99;
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    EXPECT_EQ(m_monitor.SelectTokenAndOpenSession(nullptr, slot, session), CKR_FUNCTION_CANCELED);
    EXPECT_EQ(session, CK_INVALID_HANDLE);
    EXPECT_EQ(slot, 99u);
    ASSERT_EQ(cancelling.offered.size(), 2u);
    EXPECT_EQ(cancelling.offered[0].name, "Alice");

    ScriptedChooser choosing(true);
    m_monitor.SetTokenChooser(&choosing);
    ASSERT_EQ(m_monitor.SelectTokenAndOpenSession(nullptr, slot, session), CKR_OK);
    EXPECT_EQ(slot, kReaderB);
    GetCryptokiLibrary()->GetFunctionList()->C_CloseSession(session);
}

// The monitor on a module that holds the call a test chooses, the way a slow card keeps a
// reader busy, so that another thread can act on the token in the meantime.
class HeldModuleMonitorTest : public TokenMonitorTest {
protected:
    void SetUp() override
    {
        UseHoldingModule();
        TokenMonitorTest::SetUp();
        ASSERT_TRUE(m_hold.Open());
    }

    void TearDown() override
    {
        m_hold.Release();
        if (m_refresher.joinable())
            m_refresher.join();
        TokenMonitorTest::TearDown();
    }

    void RefreshInBackground(CK_SLOT_ID slot)
    {
        m_refresher = std::thread([this, slot] { m_monitor.RefreshSlot(slot); });
    }

    CHoldingModuleControl m_hold;
    std::thread m_refresher;
};

TEST_F(HeldModuleMonitorTest, ATokenRemovedDuringARefreshEndsAbsent)
{
    Start();
    ASSERT_TRUE(WaitForState(kReaderA, TOKEN_STATE_OPERATIONAL));
    m_hold.Arm("C_GetMechanismInfo");
    RefreshInBackground(kReaderA);
    ASSERT_TRUE(m_hold.WaitHeld(20 * testing_support::kTimeFactor));
    Sim("remove 'Reader A'");
    m_hold.Release();
    m_refresher.join();
    ASSERT_TRUE(WaitForState(kReaderA, TOKEN_STATE_ABSENT));
    EXPECT_EQ(m_monitor.GetTokenInfo(kReaderA)->labelText, "Reader A");
    EXPECT_TRUE(m_monitor.GetPresentSlots().empty());
}

// Two refreshes of one token: one reads it before its PIN is locked and is held there, the other
// reads it after. The older read must never be the one that stays. The monitor itself is held in
// its slot-event wait, so that no later event of its own mends the record.
TEST_F(HeldModuleMonitorTest, AnOlderRefreshNeverOverwritesANewerOne)
{
    m_hold.Arm("C_WaitForSlotEvent");
    Start();
    ASSERT_TRUE(WaitForState(kReaderA, TOKEN_STATE_OPERATIONAL));
    m_hold.Arm("C_GetMechanismInfo");
    RefreshInBackground(kReaderA);
    ASSERT_TRUE(m_hold.WaitHeld(20 * testing_support::kTimeFactor));
    LockUserPin(kReaderA);
    auto newer = std::async(std::launch::async, [this] { return m_monitor.RefreshSlot(kReaderA); });
    // The newer refresh waits for the older one; when it does not, let it finish first.
    newer.wait_for(std::chrono::seconds(2));
    m_hold.Release();
    m_refresher.join();
    EXPECT_TRUE(newer.get()->userPinLocked);
    EXPECT_TRUE(m_monitor.GetTokenInfo(kReaderA)->userPinLocked);
}

// SoftHSM2 cannot wait for slot events: the monitor asks it at intervals instead, and never
// spins on the refusal.
class SoftHsmMonitorTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!testing_support::UseSoftHsmAsTokenModule("First"))
            GTEST_SKIP() << "SoftHSM2 is not installed";
        PlaceTokens();
        StartCryptokiLibrary();
        m_applicationMutex.Lock();
    }

    // Tokens made before the module is loaded: SoftHSM2 sees another process's tokens only then.
    virtual void PlaceTokens() {}

    void TearDown() override
    {
        if (m_monitor.IsAlive() || m_monitor.HasEnded())
            StopStartedMonitor(m_monitor, m_applicationCondition);
        m_applicationMutex.Unlock();
        DestroyCryptokiLibrary();
    }

    std::optional<CK_SLOT_ID> SlotLabelled(const wxString& label) const
    {
        for (CK_SLOT_ID slot : m_monitor.GetPresentSlots())
            if (m_monitor.GetTokenInfo(slot)->labelText == label)
                return slot;
        return std::nullopt;
    }

    wxInitializer m_toolkit;
    EventCollector m_window;
    wxMutex m_applicationMutex;
    wxCondition m_applicationCondition{m_applicationMutex};
    CTokenMonitor m_monitor{&m_window, &m_applicationMutex, &m_applicationCondition};
};

TEST_F(SoftHsmMonitorTest, PollsAModuleThatCannotWaitForSlotEvents)
{
    ASSERT_EQ(m_monitor.Run(), wxTHREAD_NO_ERROR);
    ASSERT_TRUE(m_window.WaitUntil([&](const Events&) { return SlotLabelled("First").has_value(); }));
    ASSERT_TRUE(m_window.WaitUntil([&](const Events&) { return SlotLabelled("Blank Token").has_value(); }));
    const CK_SLOT_ID free = *SlotLabelled("Blank Token");
    EXPECT_EQ(m_monitor.GetTokenInfo(*SlotLabelled("First"))->state, TOKEN_STATE_OPERATIONAL);
    EXPECT_EQ(m_monitor.GetTokenInfo(free)->state, TOKEN_STATE_BLANK);

    // Initialising the free token changes it and makes SoftHSM2 offer a new free slot.
    const size_t found = m_window.Count(ID_EVT_SLOT_FOUND);
    CK_UTF8CHAR label[32];
    std::fill(std::begin(label), std::end(label), ' ');
    std::copy_n("Second", 6, label);
    CK_UTF8CHAR soPin[] = "12345678";
    ASSERT_EQ(GetCryptokiLibrary()->GetFunctionList()->C_InitToken(free, soPin, 8, label), CKR_OK);
    ASSERT_TRUE(m_window.WaitUntil([&](const Events&) { return SlotLabelled("Second").has_value(); }));
    EXPECT_TRUE(m_window.WaitUntil([&](const Events& events) {
        size_t now = 0;
        for (const auto& event : events)
            now += event.id == ID_EVT_SLOT_FOUND;
        return now == found + 1;
    }));
}

CK_RV InitialiseToken(CK_SLOT_ID slot, const std::string& name)
{
    CK_UTF8CHAR label[32];
    std::fill(std::begin(label), std::end(label), ' ');
    std::copy_n(name.begin(), std::min<size_t>(name.size(), sizeof label), label);
    CK_UTF8CHAR soPin[] = "12345678";
    return GetCryptokiLibrary()->GetFunctionList()->C_InitToken(slot, soPin, 8, label);
}

// SoftHSM2 frees and copies its token texts without a lock of its own, whatever it is told at
// initialisation: the monitor's poll, the GUI thread's reads and a worker's initialisations
// must never be inside it at once. The worker keeps initialising until the monitor has seen
// several of its changes by polling, while this thread reads the token's information.
TEST_F(SoftHsmMonitorTest, PollingReadingAndInitialisingAtOnceLeaveTheModuleWhole)
{
    constexpr int kLeastRounds = 200;
    constexpr size_t kPolledChanges = 3;
    ASSERT_EQ(m_monitor.Run(), wxTHREAD_NO_ERROR);
    ASSERT_TRUE(m_window.WaitUntil([&](const Events&) { return SlotLabelled("First").has_value(); }));
    const CK_SLOT_ID slot = *SlotLabelled("First");
    const size_t changesBefore = m_window.Count(ID_EVT_SLOT_CHANGED);
    std::atomic<bool> done {false};
    std::atomic<int> failures {0};
    std::string lastLabel;
    std::thread worker([&] {
        for (int round = 0; round < kLeastRounds || m_window.Count(ID_EVT_SLOT_CHANGED) < changesBefore + kPolledChanges;
             ++round) {
            const std::string label = "Round " + std::to_string(round);
            // The monitor's session on the token, while it reads the PIN objects, refuses it.
            const CK_RV rv = InitialiseToken(slot, label);
            if (rv == CKR_OK)
                lastLabel = label;
            failures += rv != CKR_OK && rv != CKR_SESSION_EXISTS;
        }
        done = true;
    });
    CK_FUNCTION_LIST_PTR functions = GetCryptokiLibrary()->GetFunctionList();
    while (!done) {
        CK_TOKEN_INFO info {};
        failures += functions->C_GetTokenInfo(slot, &info) != CKR_OK;
    }
    worker.join();
    EXPECT_EQ(failures.load(), 0);
    CK_TOKEN_INFO info {};
    ASSERT_EQ(functions->C_GetTokenInfo(slot, &info), CKR_OK);
    EXPECT_EQ(PaddedText(info.label), wxString(lastLabel));
    EXPECT_TRUE(m_window.WaitUntil([&](const Events&) { return SlotLabelled(lastLabel).has_value(); }));
}

// The slot of SoftHSM2's free token, the one that is not initialised; nothing when it offers none.
std::optional<CK_SLOT_ID> FreeSlot(CK_FUNCTION_LIST_PTR functions)
{
    std::vector<CK_SLOT_ID> slots;
    if (ReadSlotList(functions, CK_FALSE, slots) != CKR_OK)
        return std::nullopt;
    for (CK_SLOT_ID slot : slots) {
        CK_TOKEN_INFO info {};
        if (functions->C_GetTokenInfo(slot, &info) == CKR_OK && !(info.flags & CKF_TOKEN_INITIALIZED))
            return slot;
    }
    return std::nullopt;
}

// What a worker does to a token from its initialisation to the user's first PIN change; the
// first call that fails.
CK_RV InitialiseAndChangePins(CK_SLOT_ID slot, const std::string& name)
{
    CK_FUNCTION_LIST_PTR functions = GetCryptokiLibrary()->GetFunctionList();
    CK_RV rv = InitialiseToken(slot, name);
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    if (rv == CKR_OK)
        rv = functions->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session);
    if (rv != CKR_OK)
        return rv;
    CK_UTF8CHAR soPin[] = "12345678";
    CK_UTF8CHAR userPin[] = "1234";
    CK_UTF8CHAR newPin[] = "5678";
    rv = functions->C_Login(session, CKU_SO, soPin, 8);
    if (rv == CKR_OK)
        rv = functions->C_InitPIN(session, userPin, 4);
    if (rv == CKR_OK)
        rv = functions->C_Logout(session);
    if (rv == CKR_OK)
        rv = functions->C_Login(session, CKU_USER, userPin, 4);
    if (rv == CKR_OK)
        rv = functions->C_SetPIN(session, userPin, 4, newPin, 4);
    functions->C_CloseSession(session);
    return rv;
}

// Every initialisation of SoftHSM2's free token makes it offer a new free slot, which the next
// call that lists the slots adds; its token texts are read again from its files by whichever
// call comes next. Unserialised, two threads listing the slots at that moment both add the new
// slot, or one copies a text that another has just freed: the module aborts, or AddressSanitizer
// reports the copy. A worker initialises free tokens and changes their PINs, this thread lists
// the slots and reads every token's information, and the monitor polls without a pause meanwhile.
TEST_F(SoftHsmMonitorTest, InitialisingFreeTokensWhileOthersListAndReadThemLeavesTheModuleWhole)
{
    constexpr int kRounds = 150;
    m_monitor.SetPollInterval(std::chrono::milliseconds(0));
    ASSERT_EQ(m_monitor.Run(), wxTHREAD_NO_ERROR);
    ASSERT_TRUE(m_window.WaitUntil([&](const Events&) { return SlotLabelled("Blank Token").has_value(); }));
    CK_FUNCTION_LIST_PTR functions = GetCryptokiLibrary()->GetFunctionList();
    std::atomic<bool> done {false};
    std::atomic<int> failures {0};
    std::atomic<CK_RV> refused {CKR_OK};
    std::string lastLabel;
    std::thread worker([&] {
        for (int round = 0; round < kRounds; ++round) {
            const std::optional<CK_SLOT_ID> free = FreeSlot(functions);
            const std::string label = "Round " + std::to_string(round);
            // The monitor's session on the token, while it reads the PIN objects, refuses the
            // initialisation and the security officer's login.
            const CK_RV rv = free ? InitialiseAndChangePins(*free, label) : CKR_SLOT_ID_INVALID;
            if (rv == CKR_OK)
                lastLabel = label;
            else if (rv != CKR_SESSION_EXISTS && rv != CKR_SESSION_READ_ONLY_EXISTS)
                refused = rv;
        }
        done = true;
    });
    while (!done) {
        std::vector<CK_SLOT_ID> slots;
        failures += ReadSlotList(functions, CK_FALSE, slots) != CKR_OK;
        for (CK_SLOT_ID slot : slots) {
            CK_TOKEN_INFO info {};
            failures += functions->C_GetTokenInfo(slot, &info) != CKR_OK;
        }
    }
    worker.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(refused.load(), CKR_OK);
    EXPECT_TRUE(m_window.WaitUntil([&](const Events&) { return SlotLabelled(lastLabel).has_value(); }));
}

// SoftHSM2 answers CKR_GENERAL_ERROR for a token that another process has deleted, on every
// read of it: that token shows as its slot tells, and the others are still followed.
class TwoSoftHsmTokensMonitorTest : public SoftHsmMonitorTest {
protected:
    void PlaceTokens() override
    {
        ASSERT_EQ(testing_support::RunCommand(
                      "softhsm2-util --init-token --free --label Second --pin 1234 --so-pin 12345678 >/dev/null"),
                  0);
    }
};

TEST_F(TwoSoftHsmTokensMonitorTest, ATokenDeletedByAnotherProcessLeavesTheOthersFollowed)
{
    ASSERT_EQ(m_monitor.Run(), wxTHREAD_NO_ERROR);
    ASSERT_TRUE(m_window.WaitUntil([&](const Events&) {
        return SlotLabelled("First") && SlotLabelled("Second") && SlotLabelled("Blank Token");
    }));
    const CK_SLOT_ID deleted = *SlotLabelled("Second");
    const CK_SLOT_ID free = *SlotLabelled("Blank Token");
    ASSERT_EQ(testing_support::RunCommand("softhsm2-util --delete-token --token Second >/dev/null"), 0);
    ASSERT_TRUE(m_window.WaitUntil([&](const Events&) { return !SlotLabelled("Second"); }));
    const CTokenState gone = *m_monitor.GetTokenInfo(deleted);
    EXPECT_EQ(gone.state, TOKEN_STATE_PRESENT);
    EXPECT_TRUE(gone.labelText.StartsWith("SoftHSM slot ID")) << gone.labelText;

    ASSERT_EQ(InitialiseToken(free, "Third"), CKR_OK);
    EXPECT_TRUE(m_window.WaitUntil([&](const Events&) { return SlotLabelled("Third").has_value(); }));
    EXPECT_EQ(m_monitor.GetTokenInfo(*SlotLabelled("First"))->state, TOKEN_STATE_OPERATIONAL);
    EXPECT_FALSE(m_monitor.HasEnded());
    EXPECT_EQ(m_window.Count(ID_EVT_MONITOR_ENDED), 0u);
}

}  // namespace
