#pragma once

#include <memory>
#include <vector>

#include <wx/string.h>

#include "core/ByteBuffer.h"
#include "platform/CertContext.h"

class CDigitalID;

// Receives the records a scan of the user's stores builds, and owns them from then on.
class IDigitalIDSink {
public:
    virtual ~IDigitalIDSink() = default;
    virtual void AddDigitalID(std::unique_ptr<CDigitalID> record) = 0;
};

// Looks the store certificate up on the present tokens, in slot-list order, among the
// objects of the module's certificate mirror class; the first match wins. The outputs are
// set only on true.
bool FindDigitalIDOnTokens(const platform::CCertContext& certificate, CByteBuffer& objectId, wxString& tokenLabel,
                           CByteBuffer& tokenSerial);

// The certificates of the mirror objects on the present tokens, for the tokens' provider
// store.
std::vector<platform::CertBytes> ReadTokenCertificates();

// One personal record per certificate of "MY", with its issuer chain from "CA" and then
// "ROOT". False when one of the three stores cannot be opened.
bool EnumerateSystemDigitalIDs(IDigitalIDSink& sink);

// Which records an expiry scan hands over.
enum class ExpiryScope {
    // The start-up warning's: those on a token, and none while the warning period is 0 or below.
    OnToken,
    // The check the user asks for in the digital IDs list: every ID that the list marks as
    // expired or about to expire, on a token or not.
    Personal,
};

// The records of "MY" in the scope that have expired or expire within the warning period. False
// when "MY" cannot be opened.
bool ScanExpiringDigitalIDs(IDigitalIDSink& sink, ExpiryScope scope);
