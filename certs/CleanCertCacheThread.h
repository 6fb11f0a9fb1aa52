#pragma once

#include <wx/thread.h>

class CTrevalo;
class wxEvtHandler;

// The worker behind "&Clean Certificate Cache...": asks the user to confirm, cleans the cache
// and tells how it went. It deletes itself when it ends and tells its owner with
// ID_EVT_WORKER_DONE.
class CCleanCertCacheThread : public wxThread {
public:
    CCleanCertCacheThread(wxEvtHandler* owner, CTrevalo* application);
    ~CCleanCertCacheThread() override;

protected:
    ExitCode Entry() override;

private:
    bool Confirmed();
    void Clean();

    wxEvtHandler* m_owner;
    CTrevalo* m_application;
};
