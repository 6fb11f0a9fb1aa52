#pragma once

#include <memory>
#include <vector>

#include <wx/toplevel.h>
#include <wx/weakref.h>

class CCloseRequestWatch;

// The window manager's requests to close the windows a busy box takes the input from (their close
// box, Alt+F4, which the manager gives the window the user last clicked): the toolkit drops them
// without a word while a window takes no input, and a dialog the user closed during a wait stayed
// after it. Each is heard all the same and acted on once the window takes input again, as the
// window's own close would be then: a dialog closes as its Close or Cancel button closes it. A
// window that another box takes before that keeps its request until that box goes too. The main
// window hears its own (a shut-down request), and a busy box has none to act on.
class CHeldCloseRequests {
public:
    // Hears the top-level windows that take input now, but for the box and the main window.
    explicit CHeldCloseRequests(const wxWindow& box);
    // The windows must take input again first: a request heard, now or under an earlier box, is
    // acted on once the code that made the wait has returned.
    ~CHeldCloseRequests();
    CHeldCloseRequests(const CHeldCloseRequests&) = delete;
    CHeldCloseRequests& operator=(const CHeldCloseRequests&) = delete;

private:
    static void Note(wxTopLevelWindow* window);
    static void CloseOnceItTakesInput(wxTopLevelWindow* window);

    std::vector<std::unique_ptr<CCloseRequestWatch>> m_watches;
};
