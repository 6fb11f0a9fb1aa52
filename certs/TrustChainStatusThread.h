#pragma once

#include <wx/thread.h>

class CDigitalID;
class CTokenMonitor;
class CWorkerSignal;

// Finds out which certificates of a digital ID's chain are on its token and, when the chain
// from the user's stores stops short of a trusted root, extends it with the issuers found on
// the token ("card only" records). Signals the waiting dialog once at its end.
class CTrustChainStatusThread : public wxThread {
public:
    CTrustChainStatusThread(CWorkerSignal* signal, CTokenMonitor* monitor, CDigitalID* record);

protected:
    ExitCode Entry() override;

private:
    void ExtendFromToken();

    CWorkerSignal* m_signal;
    CTokenMonitor* m_monitor;
    CDigitalID* m_record;
};
