/*
 * Removes one digital ID from the token: its certificate, its RSA key pair, and those chain
 * certificates that none of the other listed IDs holds. DeleteAll chooses the chain links to
 * delete before anything is destroyed. It then removes the certificate by value, removes the keys
 * only if that destroyed something, and finally removes the chosen links. Every removal goes
 * through DestroyMatching, and the first failing CK_RV ends the whole operation.
 */
#include "certs/DeleteDigitalIDThread.h"

#include "certs/Certificate.h"
#include "certs/DigitalID.h"
#include "core/CryptokiLibrary.h"
#include "core/TokenObjectReading.h"

namespace {

// Matches public X.509 certificate objects plus one distinguishing attribute (value or
// identifier); certificates marked private never match.
std::vector<CTokenAttribute> CertificateTemplate(CTokenAttribute distinguishing)
{
    return {{CKA_CLASS, CK_ULONG(CKO_CERTIFICATE)},
            {CKA_CERTIFICATE_TYPE, CK_ULONG(CKC_X_509)},
            {CKA_PRIVATE, CK_BBOOL(CK_FALSE)},
            distinguishing};
}

}  // namespace

CDeleteDigitalIDThread::CDeleteDigitalIDThread(const CDigitalID* record, std::vector<const CDigitalID*> others,
                                               CK_SESSION_HANDLE session)
    : m_record(record), m_others(std::move(others)), m_session(session)
{
}

CK_RV CDeleteDigitalIDThread::Entry()
{
    return DeleteAll();
}

bool CDeleteDigitalIDThread::UsedByOthers(const CDigitalID& link) const
{
    for (const CDigitalID* other : m_others) {
        // Links are compared by their encoded bytes, so the same certificate held by another ID is
        // kept.
        if (other->ChainHolds(link.Encoded))
            return true;
    }
    return false;
}

CK_RV CDeleteDigitalIDThread::DeleteAll()
{
    // This is decided before anything is destroyed, so the decision rests on the chains as the
    // records describe them.
    std::vector<const CDigitalID*> chainToDelete;
    for (const auto& link : m_record->Chain) {
        if (!UsedByOthers(*link))
            chainToDelete.push_back(link.get());
    }
    size_t destroyed = 0;
    // Matching on CKA_VALUE removes every public copy with identical bytes; destroyed counts the
    // successful removals.
    CK_RV rv = DestroyMatching(CertificateTemplate({CKA_VALUE, m_record->Encoded}), destroyed);
    if (rv != CKR_OK)
        return rv;
    // Keys go only with their certificate: a certificate that was not there any more says
    // nothing about which keys are its own.
    if (destroyed > 0) {
        CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
        bool sameIdRemains = false;
        // This runs after the record's certificate is gone, so a hit means another certificate
        // still uses this key identifier.
        rv = SearchFirstObject(GetCryptokiLibrary()->GetFunctionList(), m_session,
                               CertificateTemplate({CKA_ID, m_record->KeyId}), object, sameIdRemains);
        if (rv != CKR_OK)
            return rv;
        // Without an id the template would match every RSA key that has none.
        rv = DestroyKeys(sameIdRemains || m_record->KeyId.IsEmpty());
        if (rv != CKR_OK)
            return rv;
    }
    for (const CDigitalID* link : chainToDelete) {
        size_t count = 0;
        rv = DestroyMatching(CertificateTemplate({CKA_VALUE, link->Encoded}), count);
        if (rv != CKR_OK)
            return rv;
    }
    return CKR_OK;
}

CK_RV CDeleteDigitalIDThread::DestroyKeys(bool withSubject)
{
    // The subject comes from the record's own encoded certificate; it is needed only for narrowing
    // the key search.
    const CCertificate certificate(m_record->Encoded);
    for (const CK_OBJECT_CLASS keyClass : {CKO_PRIVATE_KEY, CKO_PUBLIC_KEY}) {
        std::vector<CTokenAttribute> search = {{CKA_CLASS, CK_ULONG(keyClass)},
                                               {CKA_KEY_TYPE, CK_ULONG(CKK_RSA)},
                                               {CKA_ID, m_record->KeyId}};
        // Example: two certificates share identifier 01 and one remains. Adding the subject limits
        // deletion to keys whose subject is this certificate's, so the remaining certificate keeps
        // its own keys.
        if (withSubject)
            search.emplace_back(CKA_SUBJECT, certificate.GetSubjectDer());
        size_t count = 0;
        if (const CK_RV rv = DestroyMatching(search, count); rv != CKR_OK)
            return rv;
    }
    return CKR_OK;
}

CK_RV CDeleteDigitalIDThread::DestroyMatching(const std::vector<CTokenAttribute>& search, size_t& count)
{
    CK_FUNCTION_LIST_PTR functions = GetCryptokiLibrary()->GetFunctionList();
    std::vector<CK_ATTRIBUTE> entries = ToCkTemplate(search);
    // The count is reset first, so it reflects this call alone, even when the call returns early.
    count = 0;
    CK_RV rv = functions->C_FindObjectsInit(m_session, entries.data(), entries.size());
    if (rv != CKR_OK)
        return rv;
    // Collected first: destroying while a search runs is not allowed by every module.
    std::vector<CK_OBJECT_HANDLE> found;
    CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
    CK_ULONG fetched = 0;
    // The loop ends on the first error or when a fetch returns no object.
    while ((rv = functions->C_FindObjects(m_session, &object, 1, &fetched)) == CKR_OK && fetched == 1)
        found.push_back(object);
    const CK_RV final = functions->C_FindObjectsFinal(m_session);
    // C_FindObjectsFinal is always called to close the search; an error from the search itself
    // takes precedence over its result.
    if (rv == CKR_OK)
        rv = final;
    for (const CK_OBJECT_HANDLE handle : found) {
        // Nothing is destroyed after a failed search, and deletion stops at the first failed
        // destroy, leaving the remaining handles in place.
        if (rv != CKR_OK)
            break;
        rv = functions->C_DestroyObject(m_session, handle);
        count += rv == CKR_OK;
    }
    return rv;
}
