#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "testing/TimeLimits.h"

// A call into a module that waits for something outside the program until released: bounded, so
// that a wait that is never ended fails the test. It answers 7.
inline std::function<int()> CallWaitingFor(std::shared_ptr<std::atomic<bool>> release)
{
    return [release] {
        const auto end = std::chrono::steady_clock::now() + testing_support::HangLimit(std::chrono::seconds(20));
        while (!*release && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return 7;
    };
}
