#pragma once

#include <string>

#include <p11-kit/pkcs11.h>

#include "sim/token-module/SecretBytes.h"
#include "sim/token-module/SimRecords.h"

// The simulated card's own rules for its PINs: the retry counter, the PIN policy it
// enforces on a new PIN and what a PIN change leaves behind.
namespace sim {

// Checks a presented PIN and counts the try: a right PIN refills the counter, a wrong one
// uses a try up; the try that uses the last one up answers CKR_PIN_LOCKED.
CK_RV VerifyPin(SimPin& pin, const SecretBytes& presented);

// The card's verdict on a new PIN under the PIN's policy: KV_SW_PIN_ACCEPTED, or the
// 0x64xx status word of the first rule it breaks (restriction, distance, classes,
// history). A refused character is remembered as the offending character.
unsigned CheckNewPin(SimPin& pin, const SecretBytes& candidate);

// Stores a new value: verifier, full counter, today's date, the earlier value into the
// history; transport marks it as a value that must be changed.
void SetPinValue(SimPin& pin, const SecretBytes& value, bool transport);

bool PinLengthFits(const SimPin& pin, size_t length);

// The counter's flags, as the token information and the PIN object show them.
bool PinCountLow(const SimPin& pin);
bool PinFinalTry(const SimPin& pin);
bool PinLocked(const SimPin& pin);

// Today as YYYYMMDD, local time.
std::string TodayDate();

}  // namespace sim
