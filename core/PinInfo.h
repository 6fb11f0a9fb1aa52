#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include <p11-kit/pkcs11.h>
#include <wx/datetime.h>

#include "core/PinPolicy.h"

// What the program knows about one PIN of a token, read from the module's PIN object of
// that kind.
class CPinInfo {
public:
    CPinInfo();
    CPinInfo(const CPinInfo& other);
    CPinInfo& operator=(const CPinInfo& other);
    ~CPinInfo();

    // Fills the record from the token in the slot; true when the PIN object was found and
    // its main attributes were read. Construct a fresh record for each read.
    bool ReadFromToken(CK_SLOT_ID slot, CK_ULONG kind);
    // The same from a PIN object found in an open session, for callers that read several.
    bool ReadFromObject(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object);
    // Every PIN object of the session's token by its kind, found in one search; of two objects
    // of one kind the first found stands, as a search for that kind would give it.
    static std::map<CK_ULONG, CK_OBJECT_HANDLE> FindPinObjects(CK_FUNCTION_LIST_PTR functions,
                                                               CK_SESSION_HANDLE session);

    // A token policy is held and in force.
    bool HasPolicy() const;

    // Days left of a validity period of `period` days for a PIN changed on `lastChange`;
    // false, leaving daysLeft alone, when the date is not a calendar date. A change date in
    // the future counts as a change today: a wrong clock never shortens the period.
    static bool ComputeDaysLeft(const CK_DATE& lastChange, uint32_t period, const wxDateTime& now, int& daysLeft);
    // The date as a local calendar day; false when it is not one (month 00, 30 February).
    static bool ParseDate(const CK_DATE& date, wxDateTime& day);

    bool enrolled = false;
    bool secondFlag = false;
    bool countLow = false;
    bool finalTry = false;
    bool locked = false;
    bool transport = false;
    bool timeoutKnown = false;
    bool pinPad = false;
    bool initialised = false;
    bool policyPresent = false;
    int pinType = 16;
    int maxTries = 0;
    int triesLeft = 0;
    int minLength = 0;
    int maxLength = 0;
    int timeout = 0;  // seconds, -1 when switched off
    std::unique_ptr<CPinPolicy> policy;
    CK_DATE lastChange;
    bool periodSet = false;
    int daysLeft = 0;
};
