#pragma once

#include <sys/types.h>

namespace testing_support {

// A window manager (openbox) on the test's display for as long as it lives, as on any desktop:
// top-level windows then get frames with title bars, and their places are the frames'. Ends it
// again, and the windows lose their frames. The toolkit remembers the frame sizes it has seen for
// the rest of its process: a test that shows windows of its own process under it changes that
// process for the tests after it, so the windows it frames are those of a program it starts.
class WindowManager {
public:
    WindowManager();
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // False when it did not start or did not take over the display in time.
    bool IsOk() const { return m_ok; }

private:
    pid_t m_process = -1;
    bool m_ok = false;
};

}  // namespace testing_support
