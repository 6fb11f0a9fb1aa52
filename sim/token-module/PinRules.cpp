#include "sim/token-module/PinRules.h"

#include <cctype>
#include <cstdlib>
#include <ctime>

#include "core/VendorDefs.h"
#include "sim/token-module/SecretHelpers.h"

namespace sim {

namespace {

// Earlier PINs the card remembers when the policy asks for "as many as the card holds".
constexpr size_t kHistoryCapacity = 10;

enum CharClass { LOWER, UPPER, DIGIT, PUNCTUATION, OTHER };

// The dollar sign is not counted as punctuation: the card's classification sets it apart.
CharClass Classify(unsigned char c)
{
    if (c >= 'a' && c <= 'z')
        return LOWER;
    if (c >= 'A' && c <= 'Z')
        return UPPER;
    if (c >= '0' && c <= '9')
        return DIGIT;
    if (c > 0x20 && c < 0x7F && c != '$')
        return PUNCTUATION;
    return OTHER;
}

unsigned CheckRestriction(SimPolicy& policy, const std::string& pin)
{
    for (size_t i = 0; i < pin.size(); ++i) {
        const bool listed = policy.p4CharList.find(pin[i]) != std::string::npos;
        if (listed != (policy.p4IsWhiteList != 0)) {
            policy.offendingChar = static_cast<uint8_t>(pin[i]);
            return KV_SW_RESTRICTION + (i & 0xF);
        }
    }
    return KV_SW_PIN_ACCEPTED;
}

unsigned CheckDistance(const SimPolicy& policy, std::string pin)
{
    if (pin.size() < (policy.p1FullPinCheck ? 3u : 2u))
        return KV_SW_PIN_ACCEPTED;
    if (!policy.p1CaseSensitive) {
        for (char& c : pin)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    auto step = [&pin](size_t i) {
        return static_cast<int>(static_cast<unsigned char>(pin[i])) - static_cast<unsigned char>(pin[i + 1]);
    };
    if (policy.p1FullPinCheck) {
        const int first = step(0);
        if (std::abs(first) > policy.p1Threshold)
            return KV_SW_PIN_ACCEPTED;
        for (size_t i = 1; i + 1 < pin.size(); ++i) {
            if (step(i) != first)
                return KV_SW_PIN_ACCEPTED;
        }
        return KV_SW_DISTANCE + (std::abs(first) & 0xF);
    }
    for (size_t i = 0; i + 1 < pin.size(); ++i) {
        if (std::abs(step(i)) <= policy.p1Threshold)
            return KV_SW_DISTANCE + (std::abs(step(i)) & 0xF);
    }
    return KV_SW_PIN_ACCEPTED;
}

unsigned CheckClasses(const SimPolicy& policy, const std::string& pin)
{
    unsigned counts[5] = {};
    for (const unsigned char c : pin)
        ++counts[Classify(c)];
    unsigned used = 0;
    unsigned populated = 0;
    for (int cls = LOWER; cls <= OTHER; ++cls) {
        if (!counts[cls] || !(policy.p2ClassMask & (1u << cls)))
            continue;
        ++used;
        if (cls == OTHER || counts[cls] >= policy.p2PopMin)
            ++populated;
    }
    if (used < policy.p2NbClass)
        return KV_SW_CLASS_USE + (used & 0xF);
    if (populated < policy.p2NbClass) {
        for (int cls = LOWER; cls < OTHER; ++cls) {
            if (counts[cls] && counts[cls] < policy.p2PopMin)
                return KV_SW_POPULATION + (counts[cls] & 0xF);
        }
    }
    if (pin.size() < policy.p2MinLen)
        return KV_SW_MIN_LENGTH + (policy.p2MinLen & 0xF);
    return KV_SW_PIN_ACCEPTED;
}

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
    const std::string& text = candidate.Str();
    unsigned verdict = KV_SW_PIN_ACCEPTED;
    if ((policy.enabled & KV_POLICY_RESTRICTION) && !policy.p4CharList.empty())
        verdict = CheckRestriction(policy, text);
    if (verdict == KV_SW_PIN_ACCEPTED && (policy.enabled & KV_POLICY_DISTANCE))
        verdict = CheckDistance(policy, text);
    if (verdict == KV_SW_PIN_ACCEPTED && (policy.enabled & KV_POLICY_CLASSES))
        verdict = CheckClasses(policy, text);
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
