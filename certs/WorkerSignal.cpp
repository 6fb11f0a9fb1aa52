/*
 * Implements the dialog's wait and the worker's wake-up. RunAndWait clears the done flag first, so
 * a flag left by an earlier run cannot end a new wait.
 */
#include "certs/WorkerSignal.h"

bool CWorkerSignal::RunAndWait(wxThread* worker)
{
    wxMutexLocker lock(m_mutex);
    m_done = false;
    if (worker->Create() != wxTHREAD_NO_ERROR || worker->Run() != wxTHREAD_NO_ERROR) {
        delete worker;
        return false;
    }
    while (!m_done)
        m_condition.Wait();
    return true;
}

void CWorkerSignal::SignalDone()
{
    wxMutexLocker lock(m_mutex);
    m_done = true;
    m_condition.Signal();
}
