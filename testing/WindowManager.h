#pragma once

#include <sys/types.h>

#include <wx/toplevel.h>

#include <vector>

namespace testing_support {

// A window manager (openbox) on the test's display for as long as it lives, as on any desktop:
// top-level windows then get frames with title bars, and their places are the frames'. Ends it
// again, and the windows lose their frames. The toolkit remembers, for each kind of window, the
// frame size last reported for a window of its own process, and sizes and places its next windows
// of that kind for it; the manager gives it back the sizes it had before, once the manager has
// gone, so that the tests after it find windows without frames as a fresh process has them. What
// the toolkit keeps beyond that (whether a manager answered its questions about frames) only
// changes how windows come up under a manager.
// It gives the keyboard to each window that comes up and back to its parent when the window goes,
// which the bare X server of the GUI tests never does: the tests of what the keys reach need it.
class WindowManager {
public:
    WindowManager();
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // False when it did not start, or did not answer what windows ask of it in time.
    bool IsOk() const { return m_ok; }

private:
    // On standard error, for the test's log: whether it ended, and what it said.
    void TellWhyItDidNotComeUp(int said);

    std::vector<wxTopLevelWindow::DecorSize> m_framesBefore;
    pid_t m_process = -1;
    bool m_ok = false;
};

// Whether the window is the active one, as it becomes when it comes up; one that a busy manager
// left behind is brought forward as a click would bring it.
bool Active(wxTopLevelWindow& window);

}  // namespace testing_support
