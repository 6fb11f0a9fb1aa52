// The off-line unlock credential's answer: a response written to the credential's PIN object.
#include "core/VendorDefs.h"
#include "sim/token-module/OfflineCredential.h"
#include "sim/token-module/module/SimModule.h"

namespace sim {

CK_RV CSimModule::AnswerOfflineChallenge(Session& session, const ObjectRef& ref, const std::string& response)
{
    // Only the off-line credential's own PIN object takes a response; any other object is answered
    // as read-only, before the session is even checked.
    if (ref.id != KV_PIN_KIND_OFFLINE_CREDENTIAL)
        return CKR_ATTRIBUTE_READ_ONLY;
    if (!(session.flags & CKF_RW_SESSION))
        return CKR_SESSION_READ_ONLY;
    SecretBytes tokenKey;
    // CheckOfflineResponse fills tokenKey from inside the token change, so the key is only known
    // once the token has been read.
    const CK_RV rv = ChangeToken(session.serial, session.tokenUid, [&](SimToken& token) {
        SimPin* credential = token.FindPin(KV_PIN_KIND_OFFLINE_CREDENTIAL);
        return credential ? CheckOfflineResponse(*credential, response, tokenKey) : CKR_OBJECT_HANDLE_INVALID;
    });
    // Unlock state and key are set together, so a wrong answer also revokes an earlier successful
    // one and leaves no key behind.
    session.offlineUnlocked = rv == CKR_OK;
    session.offlineTokenKey = rv == CKR_OK ? tokenKey : SecretBytes();
    return rv;
}

}  // namespace sim
