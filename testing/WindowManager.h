#pragma once

#include <sys/types.h>

class wxTopLevelWindow;

namespace testing_support {

// A window manager (openbox) on the test's display for as long as it lives, as on any desktop:
// it gives the keyboard to each window that comes up and back to its parent when the window goes,
// which the bare X server of the GUI tests never does. For the tests of what the keys reach.
class WindowManager {
public:
    WindowManager();
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // False when it could not be started or never took over the display.
    bool IsRunning() const { return m_running; }

private:
    pid_t m_process = -1;
    bool m_running = false;
};

// Whether the window is the active one, as it becomes when it comes up; one that a busy manager
// left behind is brought forward as a click would bring it.
bool Active(wxTopLevelWindow& window);

}  // namespace testing_support
