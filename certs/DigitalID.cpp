/*
 * Builds the records that the digital-ID screens list, either from a certificate in a user store
 * or from one found on a token, and keeps their expiry flags. Both factories start from the
 * constructor that takes the certificate's texts, validity times, DER bytes and SHA-1, then fill
 * in where the certificate lives. The store factory also asks the tokens whether they hold the
 * certificate. Clone copies the plain fields through a private constructor, then clones each chain
 * record, so the copy shares no chain records with the original; TakeChainStatus later swaps a
 * checked chain back in. The expiry flags depend on the warning-period setting and on the time
 * now.
 */
#include "certs/DigitalID.h"

#include <wx/intl.h>

#include "certs/Certificate.h"
#include "certs/DigitalIDLookup.h"
#include "core/Settings.h"
#include "core/Utf8Text.h"
#include "platform/CertKeys.h"

namespace {

// One day in milliseconds: 24 × 3600 × 1000 = 86,400,000.
constexpr int64_t kMillisecondsPerDay = 24LL * 3600 * 1000;

int64_t Milliseconds(const wxDateTime& time)
{
    // An invalid time becomes -1, the value ValidFrom and ValidTo start at. A valid one gives
    // wxDateTime's milliseconds since the epoch.
    return time.IsValid() ? time.GetValue().GetValue() : -1;
}

wxString CategoryOf(int storeKind)
{
    switch (storeKind) {
    case kStorePersonal:
        return _("Personal");
    case kStoreIntermediate:
        return _("Intermediate CAs");
    case kStoreRoot:
        return _("Trusted Root CAs");
    default:
        // Any other store kind gives this text.
        return _("unknown");
    }
}

}  // namespace

CByteBuffer ToByteBuffer(const platform::CertBytes& bytes)
{
    return CByteBuffer(bytes.data(), bytes.size());
}

platform::CertBytes ToCertBytes(const CByteBuffer& bytes)
{
    return platform::CertBytes(bytes.Data(), bytes.Data() + bytes.GetSize());
}

// Label, TokenLabel, Category, KeyId, TokenSerial and the location fields keep their defaults
// here, for the factories to fill in. The expiry flags are set right away from the current
// settings.
CDigitalID::CDigitalID(const CCertificate& certificate)
    : Version(certificate.GetVersionText()),
      SerialNumber(certificate.GetSerialText()),
      IssuerName(certificate.GetIssuerSummary()),
      IssuerDN(certificate.GetIssuerNames()),
      SubjectName(certificate.GetSubjectSummary()),
      SubjectDN(certificate.GetSubjectNames()),
      ValidFrom(Milliseconds(certificate.GetValidFrom())),
      ValidTo(Milliseconds(certificate.GetValidTo())),
      KeyDescription(certificate.GetKeyDescription()),
      Encoded(certificate.GetDer()),
      Thumbprint(certificate.GetSha1())
{
    UpdateExpiryFlags();
}

std::unique_ptr<CDigitalID> CDigitalID::Clone() const
{
    // The private constructor is chosen by the nullptr argument; make_unique cannot reach it
    // because it is private.
    auto copy = std::unique_ptr<CDigitalID>(new CDigitalID(*this, nullptr));
    for (const auto& link : Chain)
        copy->Chain.push_back(link->Clone());
    return copy;
}

// Every field but the chain, which holds records of its own.
CDigitalID::CDigitalID(const CDigitalID& other, std::nullptr_t)
    : Version(other.Version),
      SerialNumber(other.SerialNumber),
      IssuerName(other.IssuerName),
      IssuerDN(other.IssuerDN),
      SubjectName(other.SubjectName),
      SubjectDN(other.SubjectDN),
      ValidFrom(other.ValidFrom),
      ValidTo(other.ValidTo),
      KeyDescription(other.KeyDescription),
      Label(other.Label),
      TokenLabel(other.TokenLabel),
      Category(other.Category),
      ChainComplete(other.ChainComplete),
      ChainChecked(other.ChainChecked),
      ChainOnToken(other.ChainOnToken),
      InSystemStore(other.InSystemStore),
      AboutToExpire(other.AboutToExpire),
      Expired(other.Expired),
      TokenSerial(other.TokenSerial),
      KeyId(other.KeyId),
      Encoded(other.Encoded),
      Thumbprint(other.Thumbprint),
      Location(other.Location),
      KeyTransferError(other.KeyTransferError)
{
}

// This swaps rather than copies: the clone's checked chain comes here, and this record's old chain
// goes to the clone. ChainComplete is not taken over.
void CDigitalID::TakeChainStatus(CDigitalID& checked)
{
    Chain.swap(checked.Chain);
    ChainChecked = checked.ChainChecked;
    ChainOnToken = checked.ChainOnToken;
}

std::unique_ptr<CDigitalID> CDigitalID::FromStoreCertificate(const platform::CCertContext& context, int storeKind)
{
    const CCertificate certificate(ToByteBuffer(context.GetEncoded()));
    // When the store's bytes don't decode, the result is null, and callers skip that certificate.
    if (certificate.HasDecodeError())
        return nullptr;
    auto record = std::make_unique<CDigitalID>(certificate);
    record->Category = CategoryOf(storeKind);
    platform::CertBytes name;
    // Without a friendly-name property, the label stays empty.
    if (context.GetProperty(platform::kCertPropFriendlyName, name))
        record->Label = Utf8TextReplacing(reinterpret_cast<const char*>(name.data()), name.size());
    // The lookup fills KeyId, TokenLabel and TokenSerial only when it finds the certificate on a
    // token.
    const bool found = FindDigitalIDOnTokens(context, record->KeyId, record->TokenLabel, record->TokenSerial);
    record->Location = found ? OnToken : SystemStoreOnly;
    // Only a personal certificate that no token holds gets a key-transfer error; chain links from
    // CA and ROOT keep 0.
    if (!found && storeKind == kStorePersonal)
        record->KeyTransferError = platform::PrivateKeyExportError(context);
    record->InSystemStore = true;
    return record;
}

std::unique_ptr<CDigitalID> CDigitalID::FromTokenCertificate(const CCertificate& certificate, CByteBuffer objectId,
                                                             CByteBuffer tokenSerial, wxString tokenLabel)
{
    // A token-only record takes its subject summary as its label and counts as chain-checked from
    // the start; InSystemStore stays false.
    auto record = std::make_unique<CDigitalID>(certificate);
    record->Category = _("card only");
    record->Label = record->SubjectName;
    record->KeyId = objectId;
    record->TokenSerial = tokenSerial;
    record->TokenLabel = tokenLabel;
    record->Location = OnToken;
    record->ChainChecked = true;
    return record;
}

void CDigitalID::UpdateExpiryFlags()
{
    // The setting is 0 when absent. A stored value above 0x7FFFFFFF turns negative in the cast,
    // and the overload then leaves both flags unchanged.
    const int32_t warnDays = static_cast<int32_t>(GetSettings().ReadSettingDword("kestrova.expiration.warndays", 0));
    UpdateExpiryFlags(wxDateTime::UNow().GetValue().GetValue(), warnDays);
}

void CDigitalID::UpdateExpiryFlags(int64_t nowMilliseconds, int32_t warnDays)
{
    // A negative period leaves both flags as they were, which is false on a fresh record.
    if (warnDays < 0)
        return;
    // Expired means strictly past ValidTo, so a ValidTo of -1 (no readable end) counts as expired
    // at any time after the epoch.
    Expired = nowMilliseconds > ValidTo;
    // For example, with ValidTo at day 100 and warnDays 30, the ID is about to expire from day 70
    // through day 100; after day 100 only Expired is set.
    AboutToExpire = !Expired && WithinWarningPeriod(nowMilliseconds, ValidTo, warnDays);
}

bool WithinWarningPeriod(int64_t nowMilliseconds, int64_t validToMilliseconds, int32_t warnDays)
{
    // Formed in 64 bits: a warning period of up to 0x7FFFFFFF days must not wrap.
    return nowMilliseconds >= validToMilliseconds - static_cast<int64_t>(warnDays) * kMillisecondsPerDay;
}

bool CDigitalID::ChainHolds(const CByteBuffer& encoded) const
{
    // The record's own DER bytes are compared first, then each direct chain record's; the chain
    // records' own chains are not searched.
    if (Encoded == encoded)
        return true;
    for (const auto& link : Chain) {
        if (link->Encoded == encoded)
            return true;
    }
    return false;
}
