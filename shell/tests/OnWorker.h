#pragma once

#include <atomic>
#include <thread>

#include "testing/GuiTest.h"

// Runs the call on a thread of its own while the GUI thread keeps its event loop going, as a
// worker's blocking requests to the dialog dispatcher need; returns once the call is done.
template <typename Call>
void RunOnWorker(Call call)
{
    std::atomic<bool> done{false};
    std::thread worker([&] {
        call();
        done = true;
    });
    EXPECT_TRUE(testing_support::RunEventLoopUntil([&] { return done.load(); }));
    worker.join();
}
