#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <wx/string.h>

#include "core/ByteBuffer.h"
#include "platform/CertContext.h"

class CCertificate;

// Where a digital ID's certificate was found.
enum DigitalIDLocation : int32_t {
    OnToken = 0,
    SystemStoreOnly = 2,
};

// Which user store a certificate comes from.
enum DigitalIDStoreKind : int {
    kStorePersonal = 0,
    kStoreIntermediate = 2,
    kStoreRoot = 3,
};

// One certificate as the digital-ID screens show it: its texts, where it lives (a user store,
// a token or both), which token holds it under which object id, its issuer chain and whether
// it has expired or expires soon. A record owns its chain records.
class CDigitalID {
public:
    explicit CDigitalID(const CCertificate& certificate);
    CDigitalID(const CDigitalID&) = delete;
    CDigitalID& operator=(const CDigitalID&) = delete;

    // From a store certificate: looked up on the present tokens. Null when the bytes are
    // not a certificate.
    static std::unique_ptr<CDigitalID> FromStoreCertificate(const platform::CCertContext& context, int storeKind);
    // A certificate found only on a token ("card only").
    static std::unique_ptr<CDigitalID> FromTokenCertificate(const CCertificate& certificate, CByteBuffer objectId,
                                                            CByteBuffer tokenSerial, wxString tokenLabel);

    // A record of its own with the same contents, its chain copied too: for a worker that a
    // cut-short wait may leave running after the dialog's records have gone.
    std::unique_ptr<CDigitalID> Clone() const;
    // Takes over what a trust chain check found out on its clone: the chain, as checked and
    // extended, and whether it is checked and on the token.
    void TakeChainStatus(CDigitalID& checked);

    // Sets AboutToExpire and Expired from ValidTo, the warning period and the time now.
    void UpdateExpiryFlags();
    void UpdateExpiryFlags(int64_t nowMilliseconds, int32_t warnDays);

    // The chain record with these DER bytes, or of this record itself.
    bool ChainHolds(const CByteBuffer& encoded) const;

    wxString Version;
    wxString SerialNumber;
    wxString IssuerName;
    wxString IssuerDN;
    wxString SubjectName;
    wxString SubjectDN;
    int64_t ValidFrom = -1;
    int64_t ValidTo = -1;
    wxString KeyDescription;
    wxString Label;
    wxString TokenLabel;
    wxString Category;
    std::vector<std::unique_ptr<CDigitalID>> Chain;
    bool ChainComplete = false;
    bool ChainChecked = false;
    bool ChainOnToken = false;
    bool InSystemStore = false;
    bool AboutToExpire = false;
    bool Expired = false;
    CByteBuffer TokenSerial;
    CByteBuffer KeyId;
    CByteBuffer Encoded;
    CByteBuffer Thumbprint;
    int32_t Location = SystemStoreOnly;
    // For a personal ID found on no token: why its private key cannot be taken to a token
    // (platform/CertError.h), 0 when it can. A deleted token ID's entry names a key that is gone.
    uint32_t KeyTransferError = 0;

private:
    CDigitalID(const CDigitalID& other, std::nullptr_t);
};

// The user's certificate store and the platform's bytes meet here.
// A certificate valid to validTo is within its warning period of warnDays days (or past its end)
// at now; times in milliseconds since the epoch.
bool WithinWarningPeriod(int64_t nowMilliseconds, int64_t validToMilliseconds, int32_t warnDays);

CByteBuffer ToByteBuffer(const platform::CertBytes& bytes);
platform::CertBytes ToCertBytes(const CByteBuffer& bytes);
