#pragma once

// A time limit in a test only catches a hang: the test waits for the window, event or state it
// needs, and the limit says when waiting any longer means that it will never come. Limits are
// written for a plain build on a busy machine and grow with the build's slowness (the sanitizer
// build runs about three times slower), as CTest's own limit does (cmake/Kestrova.cmake).
//
//   RunEventLoopUntil(condition, HangLimit(std::chrono::seconds(20)));

#include <chrono>

namespace testing_support {

constexpr int kTimeFactor = KESTROVA_TEST_TIME_FACTOR;

template <class Rep, class Period>
constexpr std::chrono::duration<Rep, Period> HangLimit(std::chrono::duration<Rep, Period> limit)
{
    return limit * kTimeFactor;
}

}  // namespace testing_support
