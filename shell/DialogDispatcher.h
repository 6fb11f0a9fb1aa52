#pragma once

#include <memory>
#include <wx/event.h>
#include <wx/weakref.h>

#include "shell/BusyDialog.h"

class CThreadEvent;
class ITokenOperationDialogs;
class wxWindow;

// Shows dialogs on the GUI thread for worker threads, which may not create windows. A worker
// posts a blocking request (800 to 810) and waits; the handler shows the dialog modally over
// the owner, writes the result and the answer into the worker's request and releases it, on
// every path. It also owns the one busy box that workers show and hide.
class CDialogDispatcher : public wxEvtHandler {
public:
    explicit CDialogDispatcher(wxWindow* owner);
    ~CDialogDispatcher() override;

    // The token operations' dialogs (800, 806, 810); without them those requests are
    // answered as cancelled.
    void SetTokenOperationDialogs(std::unique_ptr<ITokenOperationDialogs> dialogs);

    bool IsBusyShown() const;

private:
    void MakeBusyBox();
    void OnInitToken(CThreadEvent& event);
    void OnBusyShow(CThreadEvent& event);
    void OnBusyHide(CThreadEvent& event);
    void OnMessage(CThreadEvent& event);
    void OnChangePin(CThreadEvent& event);
    void OnPinTimeout(CThreadEvent& event);
    void OnPinEntry(CThreadEvent& event);
    void OnFile(CThreadEvent& event);
    void OnEnrol(CThreadEvent& event);

    wxWindow* m_owner;
    // The owner destroys the box with itself when it closes first.
    wxWeakRef<CBusyDialog> m_busy;
    bool m_busyMade = false;
    std::unique_ptr<ITokenOperationDialogs> m_tokenDialogs;

    wxDECLARE_EVENT_TABLE();
};
