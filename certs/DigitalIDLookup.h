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

// The records of "MY" that are on a token and have expired or expire within the warning
// period; none while the period is 0 or below. False when "MY" cannot be opened.
bool ScanExpiringDigitalIDs(IDigitalIDSink& sink);
