#pragma once

#include <sys/types.h>

namespace testing_support {

// An X server of this test process's own (Xvfb), so that GUI test programs running side by side
// never share keyboard focus, pointer or clipboard. Points DISPLAY at it for as long as it lives.
// KESTROVA_TEST_DISPLAY, when set, names a display to use instead (to watch a test run).
class PrivateDisplay {
public:
    PrivateDisplay();
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // False when no display could be set up.
    bool IsOk() const { return m_ok; }

private:
    pid_t m_server = -1;
    bool m_ok = false;
};

}  // namespace testing_support
