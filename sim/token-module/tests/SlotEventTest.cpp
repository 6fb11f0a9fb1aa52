// C_WaitForSlotEvent: changes made by kestrova-sim in another process reach a waiting
// thread, each changed slot once; C_Finalize wakes a waiter. A store that cannot be watched
// never leaves a waiter deaf.
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <future>

#include "sim/token-module/SimStore.h"
#include "testing/TestCopy.h"
#include "testing/TimeLimits.h"

#include "SimFixture.h"

using namespace harness;

namespace {

using Event = std::pair<CK_RV, CK_SLOT_ID>;

class SlotEvents : public SimFixture {
protected:
    // Starts a thread that blocks in C_WaitForSlotEvent until an event arrives.
    std::future<Event> WaitInThread()
    {
        return std::async(std::launch::async, [this] {
            CK_SLOT_ID slot = CK_UNAVAILABLE_INFORMATION;
            const CK_RV rv = Module()->C_WaitForSlotEvent(0, &slot, nullptr);
            return std::make_pair(rv, slot);
        });
    }

    // What the wait ended with. A wait that never ends is ended by the module's finalisation,
    // which the test's end would wait for in vain otherwise.
    Event Outcome(std::future<Event>& waiting)
    {
        if (waiting.wait_for(testing_support::HangLimit(std::chrono::seconds(20))) != std::future_status::ready) {
            ADD_FAILURE() << "the wait never ended";
            Module()->C_Finalize(nullptr);
        }
        return waiting.get();
    }

    CK_RV Poll(CK_SLOT_ID& slot) { return Module()->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr); }

    // Takes the events the module has for the caller, without waiting.
    void TakeEvents()
    {
        CK_SLOT_ID slot = 0;
        while (Poll(slot) == CKR_OK) {
        }
    }
};

// The store's folder as the module finds it.
std::string StoreFolder()
{
    return sim::CSimStore::DefaultFolder();
}

}  // namespace

TEST_F(SlotEvents, AWaitingThreadSeesTokensThatAnotherProcessInsertsAndRemoves)
{
    Start({"add-reader A", "add-reader B", "create T --puk 12345678 --pin 1234"});
    CK_SLOT_ID slot = 0;
    EXPECT_EQ(Poll(slot), CKR_NO_EVENT);

    auto inserted = WaitInThread();
    // The waiter holds no lock: the module answers other threads meanwhile.
    CK_ULONG count = 0;
    EXPECT_EQ(Module()->C_GetSlotList(CK_FALSE, nullptr, &count), CKR_OK);
    ASSERT_EQ(Sim("insert T B"), 0);
    EXPECT_EQ(inserted.get(), std::make_pair(CKR_OK, CK_SLOT_ID(1)));
    EXPECT_EQ(Poll(slot), CKR_NO_EVENT);
    CK_SLOT_INFO info {};
    ASSERT_EQ(Module()->C_GetSlotInfo(1, &info), CKR_OK);
    EXPECT_TRUE(info.flags & CKF_TOKEN_PRESENT);

    auto removed = WaitInThread();
    ASSERT_EQ(Sim("remove B"), 0);
    EXPECT_EQ(removed.get(), std::make_pair(CKR_OK, CK_SLOT_ID(1)));
    ASSERT_EQ(Module()->C_GetSlotInfo(1, &info), CKR_OK);
    EXPECT_FALSE(info.flags & CKF_TOKEN_PRESENT);
}

TEST_F(SlotEvents, EachChangedSlotIsReportedOnce)
{
    Start({"add-reader A", "add-reader B", "create T1 --puk 12345678", "create T2 --puk 12345678 --insert A"});
    ASSERT_EQ(Sim("insert T1 B"), 0);
    // Out and in again before anyone asked: still a change of that slot, reported once.
    ASSERT_EQ(Sim("remove A"), 0);
    ASSERT_EQ(Sim("insert T2 A"), 0);
    ASSERT_EQ(Sim("add-reader C"), 0);
    std::vector<CK_SLOT_ID> reported;
    CK_SLOT_ID slot = 0;
    while (Poll(slot) == CKR_OK)
        reported.push_back(slot);
    EXPECT_EQ(reported, (std::vector<CK_SLOT_ID> {0, 1, 2}));
    EXPECT_EQ(Poll(slot), CKR_NO_EVENT);
}

TEST_F(SlotEvents, FinalizeWakesTheWaiter)
{
    Start({"add-reader A"});
    auto waiting = WaitInThread();
    ASSERT_EQ(Module()->C_Finalize(nullptr), CKR_OK);
    EXPECT_EQ(waiting.get().first, CKR_CRYPTOKI_NOT_INITIALIZED);
    CK_SLOT_ID slot = 0;
    EXPECT_EQ(Poll(slot), CKR_CRYPTOKI_NOT_INITIALIZED);

    // Initialised again, the module waits again.
    CK_C_INITIALIZE_ARGS args {};
    args.flags = CKF_OS_LOCKING_OK;
    ASSERT_EQ(Module()->C_Initialize(&args), CKR_OK);
    auto again = WaitInThread();
    ASSERT_EQ(Sim("add-reader B"), 0);
    EXPECT_EQ(again.get(), std::make_pair(CKR_OK, CK_SLOT_ID(1)));
}

// Another process's change of the store's folder while a thread waits: the folder swapped for
// a copy of itself in one step, as a restored backup is. The waiter follows the folder that
// the path names now.
TEST_F(SlotEvents, AStoreFolderReplacedWhileAThreadWaitsIsWatchedAnew)
{
    Start({"add-reader A", "add-reader B", "create T --puk 12345678 --pin 1234"});
    const std::string copy = StoreFolder() + ".copy";
    ASSERT_EQ(testing_support::RunCommand("cp -a '" + StoreFolder() + "' '" + copy + "'"), 0);
    auto waiting = WaitInThread();
    ASSERT_EQ(renameat2(AT_FDCWD, copy.c_str(), AT_FDCWD, StoreFolder().c_str(), RENAME_EXCHANGE), 0);
    ASSERT_EQ(Sim("insert T B"), 0);
    EXPECT_EQ(Outcome(waiting), Event(CKR_OK, 1));
}

// A folder that has gone cannot be watched: a thread's wait ends, and the next says so at once
// rather than wait for a change that nothing would tell. The folder is watched again once it
// is back.
TEST_F(SlotEvents, AWaitFailsWhileTheStoreFolderIsGoneAndWaitsAgainOnceItIsBack)
{
    Start({"add-reader A", "add-reader B", "create T --puk 12345678 --pin 1234"});
    const std::string away = StoreFolder() + ".away";
    auto waiting = WaitInThread();
    ASSERT_EQ(std::rename(StoreFolder().c_str(), away.c_str()), 0);
    EXPECT_EQ(Outcome(waiting).first, CKR_FUNCTION_FAILED);
    waiting = WaitInThread();
    EXPECT_EQ(Outcome(waiting).first, CKR_FUNCTION_FAILED);

    ASSERT_EQ(std::rename(away.c_str(), StoreFolder().c_str()), 0);
    TakeEvents();
    waiting = WaitInThread();
    ASSERT_EQ(Sim("insert T B"), 0);
    EXPECT_EQ(Outcome(waiting), Event(CKR_OK, 1));
}

// `rm -rf` of the store, or of the machine root around it, empties the folder one file after
// another while a thread waits: the going of the readers wakes the waiter, and neither its look
// at the store nor any read after it may put a file back, or the folder could not be removed.
TEST_F(SlotEvents, AWaiterWokenByTheStoresRemovalPutsNoFileBack)
{
    Start({"add-reader A", "create T --puk 12345678 --pin 1234 --insert A"});
    auto waiting = WaitInThread();
    ASSERT_EQ(std::remove((StoreFolder() + "/.lock").c_str()), 0);
    ASSERT_EQ(std::remove((StoreFolder() + "/readers").c_str()), 0);
    EXPECT_EQ(Outcome(waiting), Event(CKR_OK, 0));
    CK_ULONG count = 99;
    EXPECT_EQ(Module()->C_GetSlotList(CK_FALSE, nullptr, &count), CKR_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(std::filesystem::exists(StoreFolder() + "/.lock"));
}

// A user whose inotify instances (or watches) have run out, as every process of the user
// shares them: no change could end a wait, so none is begun. The caller hears so at once and
// looks at the slots itself, which still tell every change.
class SlotEventsWithoutInotify : public SlotEvents, public testing::WithParamInterface<const char*> {};

TEST_P(SlotEventsWithoutInotify, AWaitFailsAtOnceAndTheSlotsStillTellEveryChange)
{
    if (testing_support::RanInPreloadedCopy(kBin + "/libkestrovainotifyfault.so", {{"KESTROVA_INOTIFY_FAULT", GetParam()}}))
        return;
    Start({"add-reader A", "create T --puk 12345678 --pin 1234"});
    auto waiting = WaitInThread();
    EXPECT_EQ(Outcome(waiting).first, CKR_FUNCTION_FAILED);
    ASSERT_EQ(Sim("insert T A"), 0);
    CK_SLOT_ID slot = 99;
    EXPECT_EQ(Poll(slot), CKR_OK);
    EXPECT_EQ(slot, 0u);
}

INSTANTIATE_TEST_SUITE_P(SpentLimits, SlotEventsWithoutInotify, testing::Values("instances", "watches"));
