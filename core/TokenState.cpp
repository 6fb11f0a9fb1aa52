/*
 * Fills a token's display state from one slot. RefreshFromSlot resets everything and asks for the
 * token info; when that fails, it records at most presence and a text. Otherwise SetFromTokenInfo
 * reads the vendor PIN records, texts, model flags, PIN flags, key sizes and profile name, and
 * ApplyTokenStateCode settles the final state from the flags these set. Order matters: SetPinFlags
 * needs the PIN records, label and model flags filled before it, and locked needs the PIN flags.
 */
#include "core/TokenState.h"

#include <algorithm>
#include <cstring>
#include <map>

#include <wx/intl.h>

#include "core/CardModelList.h"
#include "core/CryptokiLibrary.h"
#include "core/TokenObjectReading.h"
#include "core/TokenSession.h"
#include "core/TokenText.h"
#include "core/Utf8Text.h"
#include "core/VendorDefs.h"
#include "platform/RegistryMoment.h"

namespace {

constexpr CK_ULONG DEFAULT_RSA_MIN_KEY_SIZE = 768;
constexpr CK_ULONG DEFAULT_RSA_MAX_KEY_SIZE = 1024;
constexpr CK_ULONG MAX_PROFILE_NAME = 1023;

// Model character n of the 16-character model field, counted from 1.
char ModelChar(const CK_TOKEN_INFO& info, size_t n)
{
    return static_cast<char>(info.model[n - 1]);
}

// Compares strlen(expected) characters from the 1-based position first, so (11, "04") checks
// characters 11 and 12.
bool ModelChars(const CK_TOKEN_INFO& info, size_t first, const char* expected)
{
    return std::memcmp(info.model + first - 1, expected, std::strlen(expected)) == 0;
}

bool IsZeroOrOne(char c)
{
    return c == '0' || c == '1';
}

// A fingerprint entry usable on its own: initialised, not locked and without its transport flag
// set.
bool EntryUsable(const CPinInfo& entry)
{
    return !entry.locked && !entry.transport && entry.initialised;
}

// The PIN record of that kind among the objects one search found; nothing when the token has
// no such object or its main attributes cannot be read.
std::optional<CPinInfo> ReadPin(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session,
                                const std::map<CK_ULONG, CK_OBJECT_HANDLE>& objects, CK_ULONG kind)
{
    const auto found = objects.find(kind);
    CPinInfo record;
    if (found == objects.end() || !record.ReadFromObject(functions, session, found->second))
        return std::nullopt;
    return record;
}

}  // namespace

CTokenState::CTokenState()
{
    // Until a token is read, every display text shows the blank-token text and profileName shows a
    // dash.
    labelText = manufacturerText = modelText = serialText = cardModelName = _("Blank Token");
    profileName = "-";
}

CTokenState::CTokenState(CK_SLOT_ID slot, CK_FLAGS slotFlags) : CTokenState()
{
    slotId = slot;
    if (slotFlags & CKF_KV_SLOT_UNDETERMINED)
        state = TOKEN_STATE_UNDETERMINED;
    else
        state = (slotFlags & CKF_TOKEN_PRESENT) ? TOKEN_STATE_PRESENT : TOKEN_STATE_ABSENT;
}

// Assigning a fresh object clears vectors such as fingerprints, which later steps only append to.
void CTokenState::ResetState()
{
    *this = CTokenState();
}

int CTokenState::GetPinDaysLeft() const
{
    // Unlimited unless a user PIN record was read with an expiry period set.
    return userPin && userPin->periodSet ? userPin->daysLeft : PIN_DAYS_UNLIMITED;
}

void CTokenState::SetFromTokenInfo(const CK_TOKEN_INFO& info, CK_SLOT_ID slot)
{
    // Reset first, so records and fingerprints left from an earlier token do not carry over to
    // this one.
    ResetState();
    // One session serves every read of the fill: the token is read once per change, and each
    // session costs the module calls of its own. The settings its PIN records and card model
    // are read with are looked up in the registry as it stands at the start.
    const platform::RegistryMoment settings;
    CK_FUNCTION_LIST_PTR functions = GetCryptokiLibrary()->GetFunctionList();
    const CTokenSession session(functions, slot);
    // Without an open session the PIN records stay empty, and SetPinFlags falls back to the token
    // flags.
    if (session.IsOpen())
        ReadPinRecords(functions, session.GetHandle());
    SetTexts(info);
    SetModelFlags(info);
    protectedAuthPath = (info.flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0;
    loginRequired = (info.flags & CKF_LOGIN_REQUIRED) != 0;
    writeProtected = (info.flags & CKF_WRITE_PROTECTED) != 0;
    tokenInitialised = (info.flags & CKF_TOKEN_INITIALIZED) != 0;
    SetPinFlags(info.flags);

    totalPublicMemory = info.ulTotalPublicMemory;
    freePublicMemory = info.ulFreePublicMemory;
    totalPrivateMemory = info.ulTotalPrivateMemory;
    freePrivateMemory = info.ulFreePrivateMemory;
    minPinLength = info.ulMinPinLen;
    maxPinLength = info.ulMaxPinLen;
    slotId = slot;
    valid = true;
    // Locked only when the user PIN is locked and the PUK is unusable or locked too.
    locked = userPinLocked && (!pukUsable || pukLocked);
    state = TOKEN_STATE_OPERATIONAL;

    ReadKeySizes(slot);
    // Cleared from its dash, so it stays empty when no profile object is read.
    profileName.clear();
    if (session.IsOpen())
        ReadProfileName(functions, session.GetHandle());
}

void CTokenState::ReadPinRecords(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session)
{
    const std::map<CK_ULONG, CK_OBJECT_HANDLE> objects = CPinInfo::FindPinObjects(functions, session);
    // Every kind is looked up among the objects that one search found.
    const auto read = [&](CK_ULONG kind) { return ReadPin(functions, session, objects, kind); };
    puk = read(KV_PIN_KIND_PUK);
    userPin = read(KV_PIN_KIND_USER);
    std::optional<CPinInfo> signature = read(KV_PIN_KIND_SIGNATURE);
    hasSignaturePin = signature.has_value();
    // hasSignaturePin records any readable signature record, but signaturePin keeps the record
    // only when its pinType is the policy type.
    if (signature && signature->pinType == static_cast<int>(KV_PIN_TYPE_POLICY))
        signaturePin = std::move(signature);
    credentialPin = read(KV_PIN_KIND_OFFLINE_CREDENTIAL);

    hasPinPolicy = (userPin && userPin->HasPolicy()) || (puk && puk->HasPolicy());
    // Fingerprint kinds are read in order, and the first missing or unreadable one ends the list,
    // so entries after a gap are not shown.
    for (CK_ULONG kind = KV_PIN_KIND_FINGER_FIRST; kind <= KV_PIN_KIND_FINGER_LAST; ++kind) {
        std::optional<CPinInfo> entry = read(kind);
        if (!entry)
            break;
        fingerprints.push_back(std::move(*entry));
    }
}

void CTokenState::SetTexts(const CK_TOKEN_INFO& info)
{
    labelText = PaddedText(info.label);
    manufacturerText = PaddedText(info.manufacturerID);
    modelText = PaddedText(info.model);

    wxString displayName;
    wxString modelCode;
    const CardMP::CCardModelList models;
    // The padded model text is turned from hex digits into bytes, and those bytes are looked up in
    // the card-model list.
    if (models.FindCardModel(CByteBuffer::FromHex(CByteBuffer(modelText.utf8_str())), displayName, modelCode))
        cardModelName = displayName;
    else
        cardModelName = _("Unknown card model or legacy card");

    rawSerial = CByteBuffer(info.serialNumber, sizeof info.serialNumber);
    serialText = PaddedText(info.serialNumber);
    rawLabel = CByteBuffer(info.label, sizeof info.label);
}

void CTokenState::SetModelFlags(const CK_TOKEN_INFO& info)
{
    const char c15 = ModelChar(info, 15);
    // Only a model whose characters 15 and 16 are C, in either case, and 0 is not wipeable.
    wipeable = !((c15 == 'C' || c15 == 'c') && ModelChar(info, 16) == '0');
    modelFamily19 = ModelChars(info, 1, "19");
    modelFamily33 = ModelChars(info, 1, "33");
    biometricModel = ModelChars(info, 11, "04") && !modelFamily19 && !modelFamily33;
    modelFamily18or19 = ModelChar(info, 1) == '1' && (ModelChar(info, 2) == '8' || ModelChar(info, 2) == '9');
    const char c6 = ModelChar(info, 6);
    // A model beginning C, x, x, 0, 1, U qualifies: characters 4 and 5 must each be 0 or 1, and
    // character 6 must be U or T.
    utilityModelC = ModelChar(info, 1) == 'C' && IsZeroOrOne(ModelChar(info, 4)) && IsZeroOrOne(ModelChar(info, 5)) &&
                    (c6 == 'U' || c6 == 'T');
    utilityModelT = ModelChar(info, 3) == 'T' && (ModelChars(info, 4, "00") || ModelChars(info, 4, "11")) && c6 == 'U';
}

void CTokenState::SetPinFlags(CK_FLAGS tokenFlags)
{
    fingerprintEnrolled = std::any_of(fingerprints.begin(), fingerprints.end(),
                                      [](const CPinInfo& entry) { return entry.enrolled; });
    hasFingerprints = !fingerprints.empty();
    biometricEntries = hasFingerprints;
    enrolmentOpen = !fingerprintEnrolled;
    userPinOnPinPad = userPin && userPin->pinPad;
    userPinInfoRead = userPin.has_value();

    // Each status comes from the vendor record when one was read, and from the token flags
    // otherwise.
    userPinCountLow = userPin ? userPin->countLow : (tokenFlags & CKF_USER_PIN_COUNT_LOW) != 0;
    userPinFinalTry = userPin ? userPin->finalTry : (tokenFlags & CKF_USER_PIN_FINAL_TRY) != 0;
    userPinLocked = userPin ? userPin->locked : (tokenFlags & CKF_USER_PIN_LOCKED) != 0;
    pukCountLow = puk ? puk->countLow : (tokenFlags & CKF_SO_PIN_COUNT_LOW) != 0;
    pukFinalTry = puk ? puk->finalTry : (tokenFlags & CKF_SO_PIN_FINAL_TRY) != 0;
    if (userPin)
        timeoutReadable = userPin->timeoutKnown;
    pukLocked = puk ? puk->locked : (tokenFlags & CKF_SO_PIN_LOCKED) != 0;
    transportPin = userPin ? userPin->transport : (tokenFlags & CKF_USER_PIN_TO_BE_CHANGED) != 0;
    userPinInitialised = userPin ? userPin->initialised : (tokenFlags & CKF_USER_PIN_INITIALIZED) != 0;

    // With fingerprints present, a blocked PIN still counts as usable while at least one
    // fingerprint entry is usable.
    const bool pinBlocked = userPinLocked || transportPin || !userPinInitialised;
    if (fingerprints.empty())
        pinUsable = !pinBlocked;
    else
        pinUsable = !(pinBlocked && std::none_of(fingerprints.begin(), fingerprints.end(), EntryUsable));
    utilityModel = utilityModelC || utilityModelT;
    // The label test is case-sensitive and relies on labelText, which SetTexts set earlier in the
    // fill.
    pukUsable = !(utilityModel && labelText.Contains("Utility"));
    if (credentialPin)
        offlineCredentialReady = credentialPin->initialised;
}

void CTokenState::ReadKeySizes(CK_SLOT_ID slot)
{
    CK_FUNCTION_LIST_PTR functions = GetCryptokiLibrary()->GetFunctionList();
    CK_MECHANISM_INFO mechanism;
    // Takes the slot's CKM_RSA_PKCS sizes; without a function list, or when the query fails, the
    // fixed 768 and 1024 are used.
    if (functions && functions->C_GetMechanismInfo(slot, CKM_RSA_PKCS, &mechanism) == CKR_OK) {
        rsaMinKeySize = mechanism.ulMinKeySize;
        rsaMaxKeySize = mechanism.ulMaxKeySize;
    } else {
        rsaMinKeySize = DEFAULT_RSA_MIN_KEY_SIZE;
        rsaMaxKeySize = DEFAULT_RSA_MAX_KEY_SIZE;
    }
}

void CTokenState::ReadProfileName(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session)
{
    CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
    CByteBuffer label;
    // Only the profile object with index 0 is read. A failed search, an unreadable or over-long
    // label, or an empty one leaves profileName empty.
    if (!FindFirstObject(functions, session,
                         {CTokenAttribute(CKA_CLASS, CKO_KV_PROFILE),
                          CTokenAttribute(CKA_KV_PROFILE_INDEX, CK_ULONG{0})},
                         object) ||
        !ReadBytesAttribute(functions, session, object, CKA_LABEL, label, MAX_PROFILE_NAME) ||
        label.IsEmpty())
        return;
    const auto* text = reinterpret_cast<const char*>(label.Data());
    // The label ends at its first NUL byte, so a 10-byte label holding abc and zeros gives a
    // 3-byte name.
    profileName = Utf8TextReplacing(text, strnlen(text, label.GetSize()));
}

void CTokenState::ApplyTokenStateCode(const CK_TOKEN_INFO& info)
{
    // Checks run in priority order: blank, then locked, then expired when fewer than 1 PIN day
    // remains (0 counts as expired), else operational.
    if (!(info.flags & CKF_TOKEN_INITIALIZED)) {
        state = TOKEN_STATE_BLANK;
        labelText = _("Blank Token");
    } else if (locked) {
        state = TOKEN_STATE_LOCKED;
    } else if (GetPinDaysLeft() < 1) {
        state = TOKEN_STATE_EXPIRED;
    } else {
        state = TOKEN_STATE_OPERATIONAL;
    }
}

void CTokenState::RefreshFromSlot(CK_SLOT_ID slot)
{
    ResetState();
    CK_FUNCTION_LIST_PTR functions = GetCryptokiLibrary()->GetFunctionList();
    if (!functions)
        return;
    CK_TOKEN_INFO info;
    const CK_RV rv = functions->C_GetTokenInfo(slot, &info);
    // An unrecognised token is shown as present with its own text and no token info.
    if (rv == CKR_TOKEN_NOT_RECOGNIZED) {
        slotId = slot;
        state = TOKEN_STATE_PRESENT;
        labelText = _("Unknown Token");
        return;
    }
    if (rv != CKR_OK) {
        CK_SLOT_INFO slotInfo;
        if (functions->C_GetSlotInfo(slot, &slotInfo) != CKR_OK)
            return;
        slotId = slot;
        state = (slotInfo.flags & CKF_TOKEN_PRESENT) ? TOKEN_STATE_PRESENT : TOKEN_STATE_ABSENT;
        labelText = PaddedText(slotInfo.slotDescription);
        return;
    }
    SetFromTokenInfo(info, slot);
    ApplyTokenStateCode(info);
}
