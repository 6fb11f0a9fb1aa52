// C_WaitForSlotEvent: changes made by kestrova-sim in another process reach a waiting
// thread, each changed slot once; C_Finalize wakes a waiter.
#include <future>

#include "SimFixture.h"

using namespace harness;

namespace {

class SlotEvents : public SimFixture {
protected:
    // Starts a thread that blocks in C_WaitForSlotEvent until an event arrives.
    std::future<std::pair<CK_RV, CK_SLOT_ID>> WaitInThread()
    {
        return std::async(std::launch::async, [this] {
            CK_SLOT_ID slot = CK_UNAVAILABLE_INFORMATION;
            const CK_RV rv = Module()->C_WaitForSlotEvent(0, &slot, nullptr);
            return std::make_pair(rv, slot);
        });
    }

    CK_RV Poll(CK_SLOT_ID& slot) { return Module()->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr); }
};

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
