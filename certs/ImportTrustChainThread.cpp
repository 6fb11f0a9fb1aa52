#include "certs/ImportTrustChainThread.h"

#include "certs/CertificateWriter.h"
#include "certs/DigitalID.h"
#include "certs/WorkerSignal.h"

CImportTrustChainThread::CImportTrustChainThread(CWorkerSignal* signal, const CDigitalID* record, CK_RV* result,
                                                 CK_SESSION_HANDLE session)
    : wxThread(wxTHREAD_DETACHED), m_signal(signal), m_record(record), m_result(result), m_session(session)
{
}

wxThread::ExitCode CImportTrustChainThread::Entry()
{
    *m_result = CKR_OK;
    for (const auto& link : m_record->Chain) {
        if (link->Location != SystemStoreOnly)
            continue;
        *m_result = ImportCertificateFromDer(m_session, link->Encoded);
        if (*m_result != CKR_OK)
            break;
    }
    m_signal->SignalDone();
    return nullptr;
}
