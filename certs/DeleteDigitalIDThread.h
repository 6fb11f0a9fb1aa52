#pragma once

#include <vector>

#include <p11-kit/pkcs11.h>

#include "core/TokenAttribute.h"

class CDigitalID;

// Removes a digital ID from its token on the dialog's logged-in session: its certificate
// objects, then (only when one was destroyed) its RSA key pair, then the chain certificates that
// no other digital ID on the token uses. Entry runs on the thread of the dialog's wait; the first
// failing call ends it, and Entry gives its code.
class CDeleteDigitalIDThread {
public:
    CDeleteDigitalIDThread(const CDigitalID* record, std::vector<const CDigitalID*> others, CK_SESSION_HANDLE session);

    CK_RV Entry();

private:
    CK_RV DeleteAll();
    // Destroys every object the template finds; count receives how many.
    CK_RV DestroyMatching(const std::vector<CTokenAttribute>& search, size_t& count);
    CK_RV DestroyKeys(bool withSubject);
    bool UsedByOthers(const CDigitalID& link) const;

    const CDigitalID* m_record;
    std::vector<const CDigitalID*> m_others;
    CK_SESSION_HANDLE m_session;
};
