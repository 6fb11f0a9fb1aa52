#pragma once

#include <wx/eventfilter.h>

class wxIdleEvent;
class wxTopLevelWindow;

// Keeps the keys of the active window on a control that takes them. The toolkit leaves a window
// with no keyboard focus, or with the focus on a control that ignores every key, when the control
// that had it is disabled: a button that has done its work, or every control of a window that a
// busy box disabled meanwhile. Escape and the arrow keys then did nothing until Tab was pressed.
// Whenever the program falls idle, such a window's focus moves on as the Tab key would move it
// (in a frame, which has no Tab order of its own, to its first control that takes keys: the main
// window, disabled during a command while its list had the keys, took none afterwards).
// The Tab key itself leaves a window with no focus for a moment when it goes past the last
// control (the next Tab starts from the first): that is left as it is. One keeper serves the
// whole program.
class CKeyboardFocusKeeper : public wxEventFilter {
public:
    CKeyboardFocusKeeper();
    ~CKeyboardFocusKeeper() override;
    CKeyboardFocusKeeper(const CKeyboardFocusKeeper&) = delete;
    CKeyboardFocusKeeper& operator=(const CKeyboardFocusKeeper&) = delete;

    int FilterEvent(wxEvent& event) override;

    // Gives the window's keys a place when they have none (a focus on no control at all only
    // when the Tab key did not leave it so); whether the focus moved.
    static bool KeepKeysIn(wxTopLevelWindow& window, bool afterTab);

private:
    void OnIdle(wxIdleEvent& event);

    bool m_lastKeyWasTab = false;
};
