#pragma once

#include <memory>
#include <vector>

#include <wx/event.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

class CCloseRequestWatch;

// The window manager's requests to close the windows a busy box takes the input from (their close
// box, Alt+F4, which the manager gives the window the user last clicked): the toolkit drops them
// without a word while a window takes no input, and a dialog the user closed during a wait stayed
// after it. Each is heard all the same and acted on once the command that waited has ended, as the
// window's own close would be then: a dialog closes as its Close or Cancel button closes it. A
// command may wait several times, each behind a box of its own, and show boxes of other kinds
// between them (a PIN prompt, its report): the request waits until nothing runs over the window
// any more. The main window hears its own (a shut-down request), and a busy box has none to act on.
class CHeldCloseRequests {
public:
    // Hears the top-level windows that take input now, but for the box and the main window.
    explicit CHeldCloseRequests(const wxWindow& box);
    // The windows must take input again first: a request heard, now or under an earlier box, is
    // acted on once the code that made the wait has returned to the window's own loop.
    ~CHeldCloseRequests();
    CHeldCloseRequests(const CHeldCloseRequests&) = delete;
    CHeldCloseRequests& operator=(const CHeldCloseRequests&) = delete;

private:
    static void Note(wxTopLevelWindow* window);
    static void OnIdle(wxIdleEvent& event);

    std::vector<std::unique_ptr<CCloseRequestWatch>> m_watches;
};
