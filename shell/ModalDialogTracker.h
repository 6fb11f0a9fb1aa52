#pragma once

#include <vector>

#include <wx/evtloop.h>

#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/weakref.h>

// Knows every box (dialog, message box, file chooser) whose modal loop runs, innermost last, so
// that a shut-down can end them from the innermost out, each while its own loop is the running
// one: a box whose loop is not the innermost would only be hidden, and its loop would never end.
// Once the shut-down has begun no new box is shown: each is answered as cancelled at once, and
// every box that returns wakes idle time, in which the window takes the next step.
class CModalDialogTracker : public wxModalDialogHook {
public:
    CModalDialogTracker();
    ~CModalDialogTracker() override;
    CModalDialogTracker(const CModalDialogTracker&) = delete;
    CModalDialogTracker& operator=(const CModalDialogTracker&) = delete;

    // The innermost box still in its ShowModal, or null when none is.
    wxDialog* Innermost();
    void RefuseNewBoxes() { m_refusing = true; }

    // The innermost box of the tracker in use whose own loop runs it, or null. Native message
    // boxes run no loop of the program's and are never modal in the toolkit's sense.
    static wxDialog* InnermostRunningBox();
    // The innermost box of the tracker in use still in its ShowModal, or null: one that has ended
    // is there until it has left its loop, which still runs above the boxes under it.
    static wxDialog* InnermostBox();

    // The toolkit ends only the running loop: a box ended (Close pressed, a token event) while a
    // wait or another box ran a loop above its own is hidden, and its loop would run on with
    // nothing left to end it. Called as that loop above has left, with the running loop the one
    // that was running when it began: ends the loop of such a box.
    static void EndLoopOfBoxEndedMeanwhile(wxDialog* box, wxEventLoopBase* loop);

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    struct OpenBox {
        wxWeakRef<wxDialog> box;
        // The box under it, when that one ran its own loop as this one came: its loop encloses this one's.
        wxWeakRef<wxDialog> under;
        wxEventLoopBase* underLoop;
    };

    // A box another hook answered without a loop never sees Exit: it leaves when it is deleted.
    std::vector<OpenBox> m_open;
    CModalDialogTracker* m_previous;
    bool m_refusing = false;
};
