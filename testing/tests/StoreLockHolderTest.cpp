#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testing/StoreLockHolder.h"
#include "testing/TimeLimits.h"

using namespace testing_support;

namespace {

std::string StoreLock()
{
    const std::string store = std::string(std::getenv("KESTROVA_MACHINE_ROOT")) + "/sim";
    mkdir(std::getenv("KESTROVA_MACHINE_ROOT"), 0700);
    mkdir(store.c_str(), 0700);
    return store + "/.lock";
}

// A thread of this process holds the store's lock, as the module's calls do, when the holder
// starts, and lets go of it a moment later by closing its descriptor: the holder then takes the
// lock, whatever descriptors it was started with.
TEST(StoreLockHolderTest, TakesTheLockThatAnotherThreadHeldAtItsStart)
{
    const std::string lock = StoreLock();
    const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    std::thread module([fd] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        close(fd);
    });
    const auto start = std::chrono::steady_clock::now();
    StoreLockHolder holder(HangLimit(std::chrono::seconds(20)));
    const auto taken = std::chrono::steady_clock::now() - start;
    module.join();
    EXPECT_TRUE(holder.Held());
    EXPECT_LT(taken, HangLimit(std::chrono::seconds(10)));
    EXPECT_TRUE(holder.Release());
    EXPECT_FALSE(holder.Held());
}

// A lock that is never let go: the holder gives up at its limit instead of waiting for ever.
TEST(StoreLockHolderTest, GivesUpAtItsLimit)
{
    const std::string lock = StoreLock();
    const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    StoreLockHolder holder(std::chrono::seconds(1));
    EXPECT_FALSE(holder.Release());
    close(fd);
}

}  // namespace
