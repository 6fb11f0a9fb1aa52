#pragma once

#include <vector>

#include <p11-kit/pkcs11.h>
#include <wx/thread.h>

#include "core/TokenAttribute.h"

class CDigitalID;
class CWorkerSignal;

// Removes a digital ID from its token on the waiting dialog's logged-in session: its
// certificate objects, then (only when one was destroyed) its RSA key pair, then the chain
// certificates that no other digital ID on the token uses. The first failing call ends it;
// result holds its code.
class CDeleteDigitalIDThread : public wxThread {
public:
    CDeleteDigitalIDThread(CWorkerSignal* signal, const CDigitalID* record, std::vector<const CDigitalID*> others,
                           CK_RV* result, CK_SESSION_HANDLE session);

protected:
    ExitCode Entry() override;

private:
    CK_RV DeleteAll();
    // Destroys every object the template finds; count receives how many.
    CK_RV DestroyMatching(const std::vector<CTokenAttribute>& search, size_t& count);
    CK_RV DestroyKeys(bool withSubject);
    bool UsedByOthers(const CDigitalID& link) const;

    CWorkerSignal* m_signal;
    const CDigitalID* m_record;
    std::vector<const CDigitalID*> m_others;
    CK_RV* m_result;
    CK_SESSION_HANDLE m_session;
};
