#pragma once

#include <p11-kit/pkcs11.h>

class CDigitalID;

// Writes the chain certificates of a digital ID that its token lacks, on the dialog's logged-in
// session; Entry runs on the thread of the dialog's wait. The first failing write ends it, and
// Entry gives its code.
class CImportTrustChainThread {
public:
    CImportTrustChainThread(const CDigitalID* record, CK_SESSION_HANDLE session);

    CK_RV Entry();

private:
    const CDigitalID* m_record;
    CK_SESSION_HANDLE m_session;
};
