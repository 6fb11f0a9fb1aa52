#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <p11-kit/pkcs11.h>
#include <wx/string.h>

#include "core/ByteBuffer.h"
#include "core/PinInfo.h"

enum TokenState : uint32_t {
    TOKEN_STATE_ABSENT = 0,
    TOKEN_STATE_PRESENT = 1,  // not read yet, or not recognised by the module
    TOKEN_STATE_OPERATIONAL = 2,
    TOKEN_STATE_BLANK = 3,
    TOKEN_STATE_LOCKED = 4,
    TOKEN_STATE_RESET = 5,
    TOKEN_STATE_UNDETERMINED = 6,  // the module cannot tell whether a token is present
    TOKEN_STATE_EXPIRED = 7,       // the user PIN's validity period has run out
};

// Days left reported for a PIN without a validity period.
constexpr int PIN_DAYS_UNLIMITED = 0x7FFFFFFF;

// What the program knows about one slot and the token in it: texts, state code, PIN
// records and the feature flags from which every command decides whether it is offered.
class CTokenState {
public:
    CTokenState();
    CTokenState(CK_SLOT_ID slot, CK_FLAGS slotFlags);

    void ResetState();
    // Fills the record from the token's information and its PIN objects. Nothing of an
    // earlier fill survives: a PIN object the token lacks leaves no record behind.
    void SetFromTokenInfo(const CK_TOKEN_INFO& info, CK_SLOT_ID slot);
    // The state code of a filled record: blank when the token is not initialised, else
    // locked, else expired, else operational. A locked token stays locked when its PIN has
    // also expired, whichever path read it; the expiry still shows through GetPinDaysLeft.
    void ApplyTokenStateCode(const CK_TOKEN_INFO& info);
    // Re-reads the slot through the module and sets the state code.
    void RefreshFromSlot(CK_SLOT_ID slot);

    bool IsPresent() const { return state == TOKEN_STATE_PRESENT; }
    bool IsOperational() const { return state == TOKEN_STATE_OPERATIONAL; }
    bool IsBlank() const { return state == TOKEN_STATE_BLANK; }
    bool IsLocked() const { return state == TOKEN_STATE_LOCKED; }
    bool IsUndetermined() const { return state == TOKEN_STATE_UNDETERMINED; }

    // The user PIN's days left when it has a validity period, else PIN_DAYS_UNLIMITED.
    // Below 1 means expired.
    int GetPinDaysLeft() const;

    wxString labelText;
    wxString manufacturerText;
    wxString modelText;
    wxString serialText;
    wxString cardModelName;
    wxString profileName;
    CByteBuffer rawSerial;  // the 16 bytes as the token stores them: the key to find it by
    CByteBuffer rawLabel;   // the 32 bytes as the token stores them
    // The slot's description (the reader's name), kept by the token monitor beside what the
    // token says, so that the window never asks the token module for it.
    wxString readerName;
    // The card's recycle counter (recycles used, one more than allowed), read by the token
    // monitor with a token whose user PIN is locked: asking the card waits for it, which the
    // window must never do. Nothing when the card cannot say, or was not asked.
    std::optional<std::pair<unsigned, unsigned>> recycleCounter;

    bool wipeable = true;
    bool biometricModel = false;
    bool fingerprintEnrolled = false;
    bool protectedAuthPath = false;
    bool hasFingerprints = false;
    bool userPinOnPinPad = false;
    bool biometricEntries = false;
    bool userPinInfoRead = false;
    bool enrolmentOpen = false;
    bool loginRequired = true;
    bool writeProtected = false;
    bool userPinCountLow = false;
    bool userPinFinalTry = false;
    bool userPinLocked = false;
    bool pukCountLow = false;
    bool pukFinalTry = false;
    bool timeoutReadable = false;
    bool pukLocked = false;
    bool transportPin = false;
    bool utilityModel = false;
    bool hasSignaturePin = false;
    bool pukUsable = true;
    bool utilityModelC = false;
    bool utilityModelT = false;
    bool tokenInitialised = false;
    bool userPinInitialised = false;
    bool valid = false;
    bool locked = false;
    bool modelFamily18or19 = false;
    bool modelFamily19 = false;
    bool modelFamily33 = false;
    bool pinUsable = true;
    bool offlineCredentialReady = false;
    bool hasPinPolicy = false;

    CK_ULONG totalPublicMemory = 0;
    CK_ULONG freePublicMemory = 0;
    CK_ULONG totalPrivateMemory = 0;
    CK_ULONG freePrivateMemory = 0;
    CK_ULONG minPinLength = 0;
    CK_ULONG maxPinLength = 0;
    CK_ULONG rsaMinKeySize = 0;
    CK_ULONG rsaMaxKeySize = 0;
    CK_SLOT_ID slotId = 0;

    std::vector<CPinInfo> fingerprints;     // PIN kinds 3, 4, ... in order
    std::optional<CPinInfo> credentialPin;  // the off-line unlock credential
    std::optional<CPinInfo> userPin;
    std::optional<CPinInfo> puk;
    std::optional<CPinInfo> signaturePin;  // held only when governed by a token policy

    TokenState state = TOKEN_STATE_RESET;

private:
    void ReadPinRecords(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session);
    void SetTexts(const CK_TOKEN_INFO& info);
    void SetModelFlags(const CK_TOKEN_INFO& info);
    void SetPinFlags(CK_FLAGS tokenFlags);
    void ReadKeySizes(CK_SLOT_ID slot);
    void ReadProfileName(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session);
};
