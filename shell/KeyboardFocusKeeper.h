#pragma once

#include <vector>

#include <wx/eventfilter.h>
#include <wx/weakref.h>

class wxIdleEvent;
class wxTopLevelWindow;
class wxWindow;

// Keeps the keys of the active window on a control that takes them. The toolkit leaves a window
// with no keyboard focus, or with the focus on a control that ignores every key, when the control
// that had it is disabled: a button that has done its work, or every control of a window that a
// busy box disabled meanwhile. Escape and the arrow keys then did nothing until Tab was pressed.
// Whenever the program falls idle, such a window's focus moves on to its first control that takes
// keys. A window that comes up with the focus on a read-only field (a value to read, not to type)
// has it moved on to the first control the user works with. One keeper serves the whole program.
class CKeyboardFocusKeeper : public wxEventFilter {
public:
    CKeyboardFocusKeeper();
    ~CKeyboardFocusKeeper() override;
    CKeyboardFocusKeeper(const CKeyboardFocusKeeper&) = delete;
    CKeyboardFocusKeeper& operator=(const CKeyboardFocusKeeper&) = delete;

    int FilterEvent(wxEvent& event) override;

    // Gives the window's keys a place when they have none, or, when the window has just come up,
    // when they fell on a read-only field; whether the focus moved.
    static bool KeepKeysIn(wxTopLevelWindow& window, bool justShown);

    // The first control below root, in creation order (the order Tab goes), that is enabled, on
    // screen and takes keys; a read-only text field only when nothing else does. Nothing when no
    // control does.
    static wxWindow* FirstControlTakingKeys(wxWindow& root);

private:
    void OnIdle(wxIdleEvent& event);

    // Windows that have come up and not yet been active: their first focus is still to be seen.
    std::vector<wxWeakRef<wxTopLevelWindow>> m_justShown;
};
