// The card's PIN operations: login, PIN changes, and initialising the token.
#include "sim/token-module/module/SimModule.h"

#include "core/VendorDefs.h"
#include "sim/token-module/PinRules.h"
#include "sim/token-module/RegistryProfiles.h"
#include "sim/token-module/SecretHelpers.h"
#include "sim/token-module/TokenFactory.h"

namespace sim {

CK_RV CSimModule::Login(CK_SESSION_HANDLE handle, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG length)
{
    return Run([&] {
        Session* session = nullptr;
        SimReader reader;
        if (const CK_RV rv = BindSession(handle, session, &reader); rv != CKR_OK)
            return rv;
        // A context-specific login is answered as an operation that was never started, before the
        // user type itself is checked.
        if (user == CKU_CONTEXT_SPECIFIC)
            return CKR_OPERATION_NOT_INITIALIZED;
        if (user != CKU_USER && user != CKU_SO)
            return CKR_USER_TYPE_INVALID;
        // Login state is kept per slot, not per session, so a second login on any session of the
        // same slot is refused, whether by the same user type or another.
        if (const LoginState* login = LoginOf(*session))
            return login->user == user ? CKR_USER_ALREADY_LOGGED_IN : CKR_USER_ANOTHER_ALREADY_LOGGED_IN;
        // An SO login is refused with CKR_SESSION_READ_ONLY_EXISTS when HasSessions, asked with
        // true, finds sessions on the slot.
        if (user == CKU_SO && HasSessions(session->slot, true))
            return CKR_SESSION_READ_ONLY_EXISTS;
        SecretBytes tokenKey;
        // A user login without a PIN on a token with finger entries goes to the sensor instead of
        // the PIN pad; that path skips the token change below, so tokenKey stays empty.
        const bool byFinger = !pin && user == CKU_USER && IsBiometric(*session);
        SecretBytes presented;
        if (const CK_RV rv = byFinger ? VerifyFinger(*session) : PresentedPin(reader, pin, length, presented);
            rv != CKR_OK)
            return rv;
        // The SO proves the PUK and the user proves the user PIN. The token key is unsealed only
        // after a successful check of a record that holds a wrap, and the unseal result is not
        // checked, so login can succeed with an empty key.
        const CK_RV rv = byFinger ? CKR_OK : ChangeToken(session->serial, session->tokenUid, [&](SimToken& token) {
            SimPin* record = token.FindPin(user == CKU_SO ? KV_PIN_KIND_PUK : KV_PIN_KIND_USER);
            if (!record)
                return CKR_USER_PIN_NOT_INITIALIZED;
            const CK_RV verified = VerifyPin(*record, presented);
            if (verified == CKR_OK && !record->keyWrap.empty())
                UnsealUnderPin(record->keyWrap, presented, tokenKey);
            return verified;
        });
        if (rv != CKR_OK)
            return rv;
        // The entry is created on first login; the session's insertion count and the token key are
        // kept beside the user type.
        LoginState& login = m_logins[session->slot];
        login.user = user;
        login.insertions = session->insertions;
        login.tokenKey = tokenKey;
        return CKR_OK;
    });
}

CK_RV CSimModule::Logout(CK_SESSION_HANDLE handle)
{
    return Run([&] {
        Session* session = nullptr;
        if (const CK_RV rv = BindSession(handle, session); rv != CKR_OK)
            return rv;
        if (!LoginOf(*session))
            return CKR_USER_NOT_LOGGED_IN;
        // Clearing the slot's login logs out every session on that slot, not just this one.
        ForgetLogin(session->slot);
        // As cards do: a logout resets the card's state, the last verdict with it.
        session->deviceError = 0;
        return CKR_OK;
    });
}

CK_RV CSimModule::InitToken(CK_SLOT_ID slot, CK_UTF8CHAR_PTR pin, CK_ULONG pinLength, CK_UTF8CHAR_PTR label)
{
    // The label is checked before Run, so a null label never reaches the reader or the store.
    if (!label)
        return CKR_ARGUMENTS_BAD;
    return Run([&] {
        SimReader reader;
        std::shared_ptr<const SimToken> current;
        CK_RV rv = FindPresentToken(slot, reader, current);
        if (rv != CKR_OK)
            return rv;
        if (HasSessions(slot, false))
            return CKR_SESSION_EXISTS;
        SecretBytes puk;
        // The PIN given here becomes the token's new PUK in InitialiseToken, and it is the PIN
        // checked against the old PUK when that check applies.
        if (const CK_RV presented = PresentedPin(reader, pin, pinLength, puk); presented != CKR_OK)
            return presented;
        // The label is a fixed 32-byte field padded with blanks; trailing blanks are trimmed. An
        // all-blank label becomes empty, because find_last_not_of returns npos and npos + 1 wraps
        // to 0.
        std::string text(reinterpret_cast<const char*>(label), 32);
        text.erase(text.find_last_not_of(' ') + 1);
        const SimProfile profile = LoadActiveProfile();
        rv = ChangeToken(current->serial, current->uid, [&](SimToken& token) {
            if (token.writeProtected)
                return CKR_TOKEN_WRITE_PROTECTED;
            // A series-completion card that is initialised already takes only its own PUK.
            SimPin* so = token.FindPin(KV_PIN_KIND_PUK);
            // Only an already initialised series-completion card with an initialised PUK demands
            // the old PUK; any other token is re-initialised without a check.
            if (token.initialised && IsSeriesCompletion(token.model) && so && so->initialised) {
                if (const CK_RV verified = VerifyPin(*so, puk); verified != CKR_OK)
                    return verified;
            }
            SecretBytes tokenKey;
            return InitialiseToken(token, profile, puk, text, tokenKey);
        });
        // The slot's login is forgotten whatever InitialiseToken returned, so a failed
        // initialisation also logs everyone out.
        ForgetLogin(slot);
        return rv;
    });
}

CK_RV CSimModule::InitPIN(CK_SESSION_HANDLE handle, CK_UTF8CHAR_PTR pin, CK_ULONG pinLength)
{
    return Run([&] {
        Session* session = nullptr;
        SimReader reader;
        if (const CK_RV rv = BindWritingSession(handle, session, reader); rv != CKR_OK)
            return rv;
        const LoginState* login = LoginOf(*session);
        const bool offline = session->offlineUnlocked;
        // A successful off-line unlock stands in for an SO login here.
        if (!offline && (!login || login->user != CKU_SO))
            return CKR_USER_NOT_LOGGED_IN;
        // With fingers and no PIN this enrols fingers instead; that path leaves the off-line
        // unlock in place.
        if (!pin && IsBiometric(*session))
            return EnrolFingers(*session);
        // login cannot be null here, because without an off-line unlock the check above demands an
        // SO login.
        const SecretBytes& tokenKey = offline ? session->offlineTokenKey : login->tokenKey;
        SecretBytes value;
        if (const CK_RV rv = PresentedPin(reader, pin, pinLength, value); rv != CKR_OK)
            return rv;
        // The last verdict is cleared first and replaced only when the new PIN breaks a rule, so
        // other failures leave it at 0.
        session->deviceError = 0;
        unsigned verdict = KV_SW_PIN_ACCEPTED;
        const CK_RV rv = ChangeToken(session->serial, session->tokenUid, [&](SimToken& token) {
            SimPin* user = token.FindPin(KV_PIN_KIND_USER);
            if (!user)
                return CKR_FUNCTION_FAILED;
            // Length is checked before the content rules, so a PIN of the wrong length reports
            // CKR_PIN_LEN_RANGE, never a verdict.
            if (!PinLengthFits(*user, value.Size()))
                return CKR_PIN_LEN_RANGE;
            if ((verdict = CheckNewPin(*user, value)) != KV_SW_PIN_ACCEPTED)
                return CKR_PIN_INVALID;
            SetPinValue(*user, value, false);
            // Without a known token key the wrap is emptied, and a later user login then yields no
            // key.
            user->keyWrap = tokenKey.Empty() ? std::string() : SealUnderPin(tokenKey, value);
            return CKR_OK;
        });
        if (rv == CKR_PIN_INVALID)
            session->deviceError = verdict;
        // The off-line unlock is used up by one successful PIN reset; a failed reset leaves it for
        // another try.
        if (rv == CKR_OK && offline) {
            session->offlineUnlocked = false;
            session->offlineTokenKey.Wipe();
        }
        return rv;
    });
}

CK_RV CSimModule::SetPIN(CK_SESSION_HANDLE handle, CK_UTF8CHAR_PTR oldPin, CK_ULONG oldLength, CK_UTF8CHAR_PTR newPin,
                         CK_ULONG newLength)
{
    return Run([&] {
        Session* session = nullptr;
        SimReader reader;
        if (const CK_RV rv = BindWritingSession(handle, session, reader); rv != CKR_OK)
            return rv;
        SecretBytes current;
        SecretBytes replacement;
        // Old and new PIN are collected in this order, so with a PIN pad the first scripted entry
        // is taken as the current PIN and the next as the new one.
        if (const CK_RV rv = PresentedPin(reader, oldPin, oldLength, current); rv != CKR_OK)
            return rv;
        if (const CK_RV rv = PresentedPin(reader, newPin, newLength, replacement); rv != CKR_OK)
            return rv;
        // The PIN object marked last decides which PIN changes; otherwise the PIN of the
        // one logged in, and the user PIN when nobody is.
        const LoginState* login = LoginOf(*session);
        CK_ULONG kind = login && login->user == CKU_SO ? KV_PIN_KIND_PUK : KV_PIN_KIND_USER;
        if (session->selectedKind)
            kind = session->selectedKind;
        session->deviceError = 0;
        unsigned verdict = KV_SW_PIN_ACCEPTED;
        const CK_RV rv = ChangeToken(session->serial, session->tokenUid, [&](SimToken& token) {
            SimPin* record = token.FindPin(kind);
            if (!record)
                return CKR_FUNCTION_FAILED;
            // The current PIN is verified before the new one is judged, so a wrong old PIN is
            // reported even when the new one is also unfit.
            if (const CK_RV verified = VerifyPin(*record, current); verified != CKR_OK)
                return verified;
            if (!PinLengthFits(*record, replacement.Size()))
                return CKR_PIN_LEN_RANGE;
            if ((verdict = CheckNewPin(*record, replacement)) != KV_SW_PIN_ACCEPTED)
                return CKR_PIN_INVALID;
            SecretBytes tokenKey;
            // The key must be unsealed with the current PIN before SetPinValue replaces it; the
            // wrap is re-sealed under the new PIN only when that unseal worked.
            const bool sealsKey = !record->keyWrap.empty() && UnsealUnderPin(record->keyWrap, current, tokenKey);
            SetPinValue(*record, replacement, false);
            if (sealsKey)
                record->keyWrap = SealUnderPin(tokenKey, replacement);
            return CKR_OK;
        });
        if (rv == CKR_PIN_INVALID)
            session->deviceError = verdict;
        return rv;
    });
}

}  // namespace sim
