#include <gtest/gtest.h>

#include <chrono>

#include "shell/ShutdownSignal.h"

namespace {

// The first raises the shut-down, as a window's forced close does, and ends with no window of the
// program opened after it; the second, like any test after it, starts with no shut-down under way.
class ShutdownSignalAfterATest : public ::testing::TestWithParam<bool> {};

TEST_P(ShutdownSignalAfterATest, IsLoweredWhenTheNextTestStarts)
{
    EXPECT_FALSE(CShutdownSignal::Raised());
    EXPECT_TRUE(CShutdownSignal::WaitOut(std::chrono::milliseconds(1)));
    if (GetParam())
        CShutdownSignal::Raise();
}

INSTANTIATE_TEST_SUITE_P(OneAfterTheOther, ShutdownSignalAfterATest, ::testing::Values(true, false));

}  // namespace
