#pragma once

#include <wx/thread.h>

#include "core/OsHelpers.h"

class wxEvtHandler;

// Passes each reader-change signal of the certificate-registration program on to the main
// window (ID_EVT_READER_NOTIFICATION). Joinable; the application stops and joins it at
// shut-down.
class CReaderStatusThread : public wxThread {
public:
    explicit CReaderStatusThread(wxEvtHandler* owner);
    ~CReaderStatusThread() override;
    CReaderStatusThread(const CReaderStatusThread&) = delete;
    CReaderStatusThread& operator=(const CReaderStatusThread&) = delete;

    // Ends the thread's wait; the thread then leaves its loop.
    void Stop();

protected:
    ExitCode Entry() override;

private:
    wxEvtHandler* m_owner;
    // Signalled by Stop(); waited on beside the named event, which only another program sets.
    EventHandle m_stop = nullptr;
};
