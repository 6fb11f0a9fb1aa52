/*
 * Finds the user's store certificates on the tokens and builds the records that the digital-ID
 * screens show. Token access goes through the PKCS#11 function list. PresentSlots lists the slots
 * that hold a token. VisitMirrors walks a slot's objects of the mirror certificate class and hands
 * each readable value and id to a callback that may stop the walk. On the store side, MY, CA and
 * ROOT are opened, and each personal certificate becomes a record that either gets its issuer
 * chain or is kept or dropped by its expiry.
 */
#include "certs/DigitalIDLookup.h"

#include <functional>
#include <set>
#include <vector>

#include "certs/DigitalID.h"
#include "core/CryptokiLibrary.h"
#include "core/Settings.h"
#include "core/TokenAttribute.h"
#include "core/TokenSession.h"
#include "core/TokenText.h"
#include "core/VendorDefs.h"
#include "platform/CertStore.h"

namespace {

std::vector<CK_SLOT_ID> PresentSlots(CK_FUNCTION_LIST_PTR functions)
{
    // This is the usual two-call size query. It is tried up to four times because a token inserted
    // between the calls makes the second call report CKR_BUFFER_TOO_SMALL. Any other failure, or
    // four such races, gives an empty list.
    for (int attempt = 0; attempt < 4; ++attempt) {
        CK_ULONG count = 0;
        if (functions->C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK)
            return {};
        std::vector<CK_SLOT_ID> slots(count);
        const CK_RV rv = functions->C_GetSlotList(CK_TRUE, slots.data(), &count);
        if (rv == CKR_OK) {
            // The second call may report fewer slots than the first, so the vector is trimmed to
            // the count returned.
            slots.resize(count);
            return slots;
        }
        if (rv != CKR_BUFFER_TOO_SMALL)
            return {};
    }
    return {};
}

// The value and id of one mirror object; false when either cannot be read (an unavailable
// length included).
bool ReadValueAndId(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                    CByteBuffer& value, CByteBuffer& id)
{
    // The first call passes null buffers, so it only asks for the two lengths.
    CK_ATTRIBUTE probe[] = {{CKA_VALUE, nullptr, 0}, {CKA_ID, nullptr, 0}};
    if (functions->C_GetAttributeValue(session, object, probe, 2) != CKR_OK)
        return false;
    for (const CK_ATTRIBUTE& attribute : probe) {
        // An object is refused when the token won't give a length, or when a length is above
        // 0x100000 bytes, instead of allocating for it.
        if (attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION || attribute.ulValueLen > 0x100000)
            return false;
    }
    // A zero length keeps a null pointer, so an empty value or id is read without a buffer.
    probe[0].pValue = probe[0].ulValueLen ? value.Resize(probe[0].ulValueLen) : nullptr;
    probe[1].pValue = probe[1].ulValueLen ? id.Resize(probe[1].ulValueLen) : nullptr;
    if (functions->C_GetAttributeValue(session, object, probe, 2) != CKR_OK)
        return false;
    // Both buffers are trimmed to the lengths that the second call reports.
    value.Resize(probe[0].ulValueLen);
    id.Resize(probe[1].ulValueLen);
    return true;
}

// Hands the value and id of each readable mirror object of the slot's token to visit until it
// returns true; true when it did.
bool VisitMirrors(CK_FUNCTION_LIST_PTR functions, CK_SLOT_ID slot,
                  const std::function<bool(const CByteBuffer& value, const CByteBuffer& id)>& visit)
{
    CTokenSession session(functions, slot);
    if (!session.IsOpen())
        return false;
    const std::vector<CTokenAttribute> search = {{CKA_CLASS, CK_ULONG(CKO_KV_CERTIFICATE_MIRROR)},
                                                 {CKA_TOKEN, CK_BBOOL(CK_TRUE)}};
    std::vector<CK_ATTRIBUTE> entries = ToCkTemplate(search);
    if (functions->C_FindObjectsInit(session.GetHandle(), entries.data(), entries.size()) != CKR_OK)
        return false;
    bool done = false;
    CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
    CK_ULONG count = 0;
    // Objects are fetched one at a time. The walk ends when visit returns true, when no object is
    // left, or when C_FindObjects fails. Objects that can't be read are skipped.
    while (!done && functions->C_FindObjects(session.GetHandle(), &object, 1, &count) == CKR_OK && count == 1) {
        CByteBuffer value;
        CByteBuffer id;
        if (ReadValueAndId(functions, session.GetHandle(), object, value, id))
            done = visit(value, id);
    }
    // A search that was started is always finalised, even after an early stop.
    functions->C_FindObjectsFinal(session.GetHandle());
    return done;
}

// Appends the issuers of the personal record, from "CA" and then from "ROOT". A certificate
// met twice ends the walk: CA certificates that issue each other would make it endless.
void WalkIssuers(CDigitalID& personal, const platform::CCertContext& certificate, const platform::CCertStore& ca,
                 const platform::CCertStore& root)
{
    // The starting certificate counts as seen, so an issuer that is the certificate itself adds
    // nothing.
    std::set<platform::CertBytes> seen = {certificate.GetSha1()};
    platform::CertContextPtr subject = std::make_shared<platform::CCertContext>(certificate);
    const platform::CCertStore* store = &ca;
    int kind = kStoreIntermediate;
    for (;;) {
        platform::CertContextPtr issuer = store->FindIssuer(*subject);
        // The walk searches CA until an issuer is missing there, then stays in ROOT; a missing
        // issuer in ROOT ends it.
        if (!issuer && kind == kStoreIntermediate) {
            store = &root;
            kind = kStoreRoot;
            issuer = store->FindIssuer(*subject);
        }
        if (!issuer || !seen.insert(issuer->GetSha1()).second)
            return;
        // A link that doesn't decode ends the walk, and the links found so far are kept.
        std::unique_ptr<CDigitalID> link = CDigitalID::FromStoreCertificate(*issuer, kind);
        if (!link)
            return;
        personal.Chain.push_back(std::move(link));
        // Reaching ROOT marks the personal record and every link as complete; each later pass in
        // ROOT marks them again, new links included.
        if (kind == kStoreRoot) {
            personal.ChainComplete = true;
            for (const auto& record : personal.Chain)
                record->ChainComplete = true;
        }
        subject = issuer;
    }
}

}  // namespace

bool FindDigitalIDOnTokens(const platform::CCertContext& certificate, CByteBuffer& objectId, wxString& tokenLabel,
                           CByteBuffer& tokenSerial)
{
    platform::CertBytes sha1;
    // Without its SHA-1 property, the certificate can't be matched, and no slot is searched.
    if (!certificate.GetProperty(platform::kCertPropSha1Hash, sha1))
        return false;
    CK_FUNCTION_LIST_PTR functions = GetCryptokiLibrary()->GetFunctionList();
    if (!functions)
        return false;
    for (const CK_SLOT_ID slot : PresentSlots(functions)) {
        CByteBuffer id;
        CK_TOKEN_INFO info{};
        // The id is overwritten on every visited object, so when the walk stops it holds the
        // matching object's id.
        const auto matches = [&](const CByteBuffer& value, const CByteBuffer& objectIdFound) {
            // The token's value is decoded as a certificate; a value that doesn't decode never
            // matches.
            const platform::CCertContext candidate(ToCertBytes(value), {}, 0);
            id = objectIdFound;
            return candidate.IsValid() && candidate.GetSha1() == sha1;
        };
        // A slot whose token info can't be read is passed over even after a match, and the search
        // goes on to the next slot.
        if (!VisitMirrors(functions, slot, matches) || functions->C_GetTokenInfo(slot, &info) != CKR_OK)
            continue;
        objectId = id;
        tokenLabel = PaddedText(info.label);
        // The serial is taken as the token info's whole fixed-size field.
        tokenSerial = CByteBuffer(info.serialNumber, sizeof info.serialNumber);
        return true;
    }
    return false;
}

std::vector<platform::CertBytes> ReadTokenCertificates()
{
    std::vector<platform::CertBytes> certificates;
    CK_FUNCTION_LIST_PTR functions = GetCryptokiLibrary()->GetFunctionList();
    // Without a function list there are no slots, and the result is empty.
    for (const CK_SLOT_ID slot : functions ? PresentSlots(functions) : std::vector<CK_SLOT_ID>()) {
        VisitMirrors(functions, slot, [&](const CByteBuffer& value, const CByteBuffer&) {
            certificates.push_back(ToCertBytes(value));
            // Returning false keeps the walk going, so every readable mirror object is collected,
            // including the same certificate on several tokens.
            return false;
        });
    }
    return certificates;
}

bool EnumerateSystemDigitalIDs(IDigitalIDSink& sink)
{
    // The first store that cannot be opened is the one whose reason is told.
    const auto my = platform::CCertStore::OpenSystem("MY");
    const auto ca = my ? platform::CCertStore::OpenSystem("CA") : nullptr;
    const auto root = ca ? platform::CCertStore::OpenSystem("ROOT") : nullptr;
    if (!root)
        return false;
    // Personal certificates that don't decode are skipped; the rest go to the sink with whatever
    // chain could be found.
    for (const platform::CertContextPtr& certificate : my->Enumerate()) {
        std::unique_ptr<CDigitalID> personal = CDigitalID::FromStoreCertificate(*certificate, kStorePersonal);
        if (!personal)
            continue;
        WalkIssuers(*personal, *certificate, *ca, *root);
        sink.AddDigitalID(std::move(personal));
    }
    return true;
}

bool ScanExpiringDigitalIDs(IDigitalIDSink& sink, ExpiryScope scope)
{
    const int32_t warnDays = static_cast<int32_t>(GetSettings().ReadSettingDword("kestrova.expiration.warndays", 0));
    // In the start-up scope, a period of 0 or below hands over nothing and still reports success,
    // so no error is shown.
    if (scope == ExpiryScope::OnToken && warnDays <= 0)
        return true;
    const auto my = platform::CCertStore::OpenSystem("MY");
    if (!my)
        return false;
    for (const platform::CertContextPtr& certificate : my->Enumerate()) {
        std::unique_ptr<CDigitalID> record = CDigitalID::FromStoreCertificate(*certificate, kStorePersonal);
        // The expiry flags were already set when the record was built, so this filter needs no
        // further time check.
        if (!record || !(record->AboutToExpire || record->Expired) ||
            (scope == ExpiryScope::OnToken && record->Location != OnToken))
            continue;
        // The viewer shows no missing-chain warning for these.
        record->ChainComplete = true;
        sink.AddDigitalID(std::move(record));
    }
    return true;
}
