#pragma once

#include <wx/modalhook.h>

class wxTopLevelWindow;

// Shows every box of the program over its parent at its own size, whatever window came before.
// The toolkit holds the first show of a window that is not yet on the X server until the window
// manager has told the sizes of its frame, when it knows none for that kind of window; it takes
// them from whichever window of the kind the manager last told them for, and some managers
// (openbox) tell a window they let go of, one hidden before it is destroyed (a PIN prompt, a busy
// box), that it has no frame any more. The next box of the kind then came up at the screen's
// top-left, its frame cut from its contents (buttons drawn as slivers). Such a box is made on the X
// server before it is first shown: it comes up at once where it was placed, and keeps its contents'
// size when its frame's sizes come. Boxes drawn by the toolkit itself (choosers, its own message boxes) are
// left as they are; the busy boxes, which are not modal, see to it themselves.
class CShownInPlace : public wxModalDialogHook {
public:
    CShownInPlace();
    ~CShownInPlace() override;
    CShownInPlace(const CShownInPlace&) = delete;
    CShownInPlace& operator=(const CShownInPlace&) = delete;

    // Makes the window on the X server before its first show when the toolkit would hold that
    // show; whether it did.
    static bool MakeOnServer(wxTopLevelWindow& window);

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog*) override {}
};
