#pragma once

#include <p11-kit/pkcs11.h>
#include <wx/thread.h>

class CDigitalID;
class CWorkerSignal;

// Writes the chain certificates of a digital ID that its token lacks, on the waiting dialog's
// logged-in session. The first failing write ends it; result holds its code.
class CImportTrustChainThread : public wxThread {
public:
    CImportTrustChainThread(CWorkerSignal* signal, const CDigitalID* record, CK_RV* result, CK_SESSION_HANDLE session);

protected:
    ExitCode Entry() override;

private:
    CWorkerSignal* m_signal;
    const CDigitalID* m_record;
    CK_RV* m_result;
    CK_SESSION_HANDLE m_session;
};
