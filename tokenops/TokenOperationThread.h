#pragma once

#include <optional>

#include <p11-kit/pkcs11.h>
#include <wx/string.h>
#include <wx/thread.h>

#include "core/TokenState.h"

class CTrevalo;
class wxEvtHandler;

// What the workers of the token operations share: the slot they act on, the token monitor
// that re-reads it, and the blocking requests through which they reach the user. A worker is
// detached and deletes itself; its last act, on every path, is Done().
class CTokenOperationThread : public wxThread {
public:
    CTokenOperationThread(wxEvtHandler* owner, CTrevalo* application, CK_SLOT_ID slot);

protected:
    // A pass is one try of an operation that asks the user again after a wrong code.
    enum class Pass { Again, End };
    // Runs passes until one ends the operation, telling each whether it is the first try.
    template <class RunPass>
    static ExitCode RunPasses(RunPass runPass)
    {
        for (bool first = true; runPass(first) == Pass::Again; first = false) {
        }
        return nullptr;
    }

    CK_SLOT_ID Slot() const { return m_slot; }
    wxEvtHandler* Dispatcher() const;
    CK_FUNCTION_LIST_PTR Functions() const;
    // The token as it is now; none when the monitor does not know the slot.
    std::optional<CTokenState> Refresh() const;

    void ShowBusy(const wxString& text) const;
    void HideBusy() const;
    void ShowError(const wxString& text) const;
    void ShowInformation(const wxString& text) const;
    // Tells the owner that the worker has ended.
    void Done() const;

private:
    wxEvtHandler* m_owner;
    CTrevalo* m_application;
    CK_SLOT_ID m_slot;
};
