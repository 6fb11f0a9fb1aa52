#pragma once

#include <wx/modalhook.h>

// Shows every box of the program over its parent at its own size, whatever window came before.
// The toolkit holds the first show of a window that is not yet on the X server until the window
// manager has told the sizes of its frame, when it knows none for that kind of window: such a box
// came up at the screen's top-left, its frame cut from its contents (buttons drawn as slivers).
// It takes the sizes of one kind of window from whichever window of the kind the manager last told
// them for, and some managers (openbox) tell a window they let go of, one hidden before it is
// destroyed (a PIN prompt, a busy box), that it has no frame any more: the next box of the kind
// then came up that way. So those reports are kept from the toolkit, and a box is made on the X
// server before it is first shown, which shows it at once where it was placed and keeps its
// contents' size when its frame's sizes come. Boxes drawn by the toolkit itself (choosers, its own
// message boxes) are left as they are; the busy boxes, which are not modal, see to it themselves.
// One serves the whole program, on an X display only.
class CShownInPlace : public wxModalDialogHook {
public:
    CShownInPlace();
    ~CShownInPlace() override;
    CShownInPlace(const CShownInPlace&) = delete;
    CShownInPlace& operator=(const CShownInPlace&) = delete;

    // For the toolkit's event filter: whether the X event reports the frame of a window that the
    // window manager has let go of.
    bool IsLetGoFrame(const void* event) const;

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog*) override {}

private:
    void* m_toolkitDisplay = nullptr;
    void* m_display = nullptr;
    unsigned long m_extents = 0;
    unsigned long m_motifHints = 0;
};
