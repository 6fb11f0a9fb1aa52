#include "sim/token-module/PinRules.h"

#include <ctime>

#include "core/ByteBuffer.h"
#include "core/PinPolicy.h"
#include "core/VendorDefs.h"
#include "sim/token-module/PolicyConversion.h"
#include "sim/token-module/SecretHelpers.h"

namespace sim {

namespace {

// Earlier PINs the card remembers when the policy asks for "as many as the card holds".
constexpr size_t kHistoryCapacity = 10;

// The card keeps earlier PINs only as verifiers, so it can refuse an earlier PIN but not
// measure how similar a new one is: an identical PIN is refused with its full length as
// the similarity.
unsigned CheckHistory(const SimPin& pin, const SecretBytes& candidate)
{
    const size_t remembered = pin.policy.p3HistorySize == 255 ? kHistoryCapacity : pin.policy.p3HistorySize;
    for (size_t i = 0; i < pin.history.size() && i < remembered; ++i) {
        if (MatchesVerifier(pin.history[i], candidate))
            return KV_SW_HISTORY + (candidate.Size() & 0x3F);
    }
    if (remembered && MatchesVerifier(pin.verifier, candidate))
        return KV_SW_HISTORY + (candidate.Size() & 0x3F);
    return KV_SW_PIN_ACCEPTED;
}

}  // namespace

CK_RV VerifyPin(SimPin& pin, const SecretBytes& presented)
{
    if (!pin.initialised)
        return CKR_USER_PIN_NOT_INITIALIZED;
    if (pin.triesLeft == 0)
        return CKR_PIN_LOCKED;
    if (MatchesVerifier(pin.verifier, presented)) {
        pin.triesLeft = pin.maxTries;
        return CKR_OK;
    }
    --pin.triesLeft;
    return pin.triesLeft == 0 ? CKR_PIN_LOCKED : CKR_PIN_INCORRECT;
}

unsigned CheckNewPin(SimPin& pin, const SecretBytes& candidate)
{
    if (!pin.hasPolicy || !pin.policy.inForce)
        return KV_SW_PIN_ACCEPTED;
    SimPolicy& policy = pin.policy;
    // The card's policy checks are the program's own local ones: a PIN that passes there
    // passes here.
    CPinPolicy rules = ProgramPolicy(policy);
    const CByteBuffer text(candidate.Data(), candidate.Size());
    unsigned verdict = KV_SW_PIN_ACCEPTED;
    if ((policy.enabled & KV_POLICY_RESTRICTION) && !policy.p4CharList.empty()) {
        verdict = rules.CheckRestriction(text);
        policy.offendingChar = rules.offendingCharacter;
    }
    if (verdict == KV_SW_PIN_ACCEPTED && (policy.enabled & KV_POLICY_DISTANCE))
        verdict = rules.CheckDistance(text);
    if (verdict == KV_SW_PIN_ACCEPTED && (policy.enabled & KV_POLICY_CLASSES))
        verdict = rules.CheckClasses(text);
    if (verdict == KV_SW_PIN_ACCEPTED && (policy.enabled & KV_POLICY_HISTORY))
        verdict = CheckHistory(pin, candidate);
    return verdict;
}

void SetPinValue(SimPin& pin, const SecretBytes& value, bool transport)
{
    if (pin.initialised && !pin.verifier.empty()) {
        pin.history.insert(pin.history.begin(), pin.verifier);
        if (pin.history.size() > kHistoryCapacity)
            pin.history.resize(kHistoryCapacity);
    }
    pin.verifier = MakeVerifier(value);
    pin.initialised = true;
    pin.triesLeft = pin.maxTries;
    pin.toBeChanged = transport;
    pin.lastChange = TodayDate();
}

bool PinLengthFits(const SimPin& pin, size_t length)
{
    return length >= pin.minLen && (pin.maxLen == 0 || length <= pin.maxLen);
}

bool PinCountLow(const SimPin& pin)
{
    return pin.initialised && pin.triesLeft < pin.maxTries;
}

bool PinFinalTry(const SimPin& pin)
{
    return pin.initialised && pin.triesLeft == 1;
}

bool PinLocked(const SimPin& pin)
{
    return pin.initialised && pin.triesLeft == 0;
}

std::string TodayDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char date[16];
    std::strftime(date, sizeof(date), "%Y%m%d", &local);
    return date;
}

}  // namespace sim
