#pragma once

#include <vector>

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

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    // A box another hook answered without a loop never sees Exit: it leaves when it is deleted.
    std::vector<wxWeakRef<wxDialog>> m_open;
    bool m_refusing = false;
};
