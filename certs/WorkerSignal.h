#pragma once

#include <wx/thread.h>

// How a dialog waits for one of its token workers: the dialog holds the mutex from before
// the worker starts until its wait releases it, and waits until the worker's done flag is
// set, so neither a wake-up that comes early nor a spurious one is mistaken for the end.
class CWorkerSignal {
public:
    CWorkerSignal() : m_condition(m_mutex) {}
    CWorkerSignal(const CWorkerSignal&) = delete;
    CWorkerSignal& operator=(const CWorkerSignal&) = delete;

    // Creates and runs the detached worker and waits for its SignalDone. False, with the
    // worker deleted, when the thread could not be created or started.
    bool RunAndWait(wxThread* worker);
    // The worker's last act: sets the done flag and wakes the dialog.
    void SignalDone();

private:
    wxMutex m_mutex;
    wxCondition m_condition;
    bool m_done = false;
};
