/*
 * The fixture's apply callback records each slot. The first time it applies slot 1, it receives
 * slot 3 from inside that application and notes how many slots were applied at that moment.
 * Outside any Run, an event is applied at once. During a Run, even a nested one, events wait for
 * the outermost Run to end and are applied once per slot, in order of first arrival. An event
 * received during an application is applied after that application.
 */
#include <gtest/gtest.h>

#include <vector>

#include "shell/TokenEventHold.h"

namespace {

// The slots applied, in order, and what each application itself receives.
class TokenEventHoldTest : public testing::Test {
protected:
    CTokenEventHold hold{[this](CK_SLOT_ID slot) {
        applied.push_back(slot);
        if (slot == 1 && !nestedSent) {
            nestedSent = true;
            hold.Receive(3);
            // A count of 1 here proves that slot 3 was not applied before Receive(3) returned.
            inApplication = applied.size();
        }
    }};
    std::vector<CK_SLOT_ID> applied;
    bool nestedSent = false;
    size_t inApplication = 0;
};

TEST_F(TokenEventHoldTest, AnEventOutsideAnyHandlerIsAppliedAtOnce)
{
    hold.Receive(2);
    EXPECT_EQ(applied, std::vector<CK_SLOT_ID>{2});
}

TEST_F(TokenEventHoldTest, EventsDuringAHandlerWaitForItsEndOncePerSlotInTheirOrder)
{
    hold.Run([&] {
        hold.Receive(2);
        // The nested Run's end does not apply anything, because only the outermost one does.
        hold.Run([&] { hold.Receive(0); });
        hold.Receive(2);
        EXPECT_TRUE(applied.empty()) << "applied while a handler was still running";
    });
    // Slot 2 arrived twice but is applied once, at the place of its first arrival.
    EXPECT_EQ(applied, (std::vector<CK_SLOT_ID>{2, 0}));
}

TEST_F(TokenEventHoldTest, AnEventThatArrivesWhileOneIsAppliedWaitsForThatOne)
{
    hold.Receive(1);
    EXPECT_EQ(inApplication, 1u) << "the nested event was applied inside the first";
    EXPECT_EQ(applied, (std::vector<CK_SLOT_ID>{1, 3}));
}

}  // namespace
