#pragma once

#include <sys/types.h>

class wxTopLevelWindow;

namespace testing_support {

// A window manager (openbox) on the test's display for as long as it lives, as on any desktop:
// top-level windows then get frames with title bars, and their places are the frames'. Ends it
// again, and the windows lose their frames. The toolkit remembers the frame sizes it has seen for
// the rest of its process: a test that shows windows of its own process under it changes that
// process for the tests after it, so the windows it frames are best those of a program it starts.
// It gives the keyboard to each window that comes up and back to its parent when the window goes,
// which the bare X server of the GUI tests never does: the tests of what the keys reach need it.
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

// Whether the window is the active one, as it becomes when it comes up; one that a busy manager
// left behind is brought forward as a click would bring it.
bool Active(wxTopLevelWindow& window);

}  // namespace testing_support
