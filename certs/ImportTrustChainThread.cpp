/*
 * Writes to the token, in chain order and from each DER encoding, only those chain links whose
 * Location is SystemStoreOnly; every other link is skipped.
 */
#include "certs/ImportTrustChainThread.h"

#include "certs/CertificateWriter.h"
#include "certs/DigitalID.h"

CImportTrustChainThread::CImportTrustChainThread(const CDigitalID* record, CK_SESSION_HANDLE session)
    : m_record(record), m_session(session)
{
}

CK_RV CImportTrustChainThread::Entry()
{
    for (const auto& link : m_record->Chain) {
        if (link->Location != SystemStoreOnly)
            continue;
        if (const CK_RV rv = ImportCertificateFromDer(m_session, link->Encoded); rv != CKR_OK)
            return rv;
    }
    return CKR_OK;
}
