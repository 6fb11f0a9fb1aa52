/*
 * Makes blank tokens and lays out a token's PINs when it is initialised from a profile. MakeToken
 * only sets the serial and a uid. InitialiseToken checks the PUK and makes the token key before it
 * touches the token, then wipes it. It then takes object ids from the token in a fixed order: the
 * profile object, PUK, user PIN, the optional signature PIN, then the fingerprint entries.
 */
#include "sim/token-module/TokenFactory.h"

#include <algorithm>
#include <ctime>
#include <strings.h>

#include <openssl/rand.h>

#include "core/VendorDefs.h"
#include "sim/token-module/PinRules.h"
#include "sim/token-module/SecretHelpers.h"

namespace sim {

namespace {

// Every call takes the token's next object id, so the order of calls decides the ids. The try
// limit also fills the tries left, so a new PIN starts with all its tries.
SimPin NewPin(SimToken& token, CK_ULONG kind, CK_ULONG minLen, CK_ULONG maxLen, CK_ULONG tries)
{
    SimPin pin;
    pin.kind = kind;
    pin.objectId = token.NewObjectId();
    pin.minLen = minLen;
    pin.maxLen = maxLen;
    pin.maxTries = tries;
    pin.triesLeft = tries;
    return pin;
}

void ApplyPolicy(SimPin& pin, const SimProfile& profile)
{
    // Without a readable policy in the profile, the PIN keeps its own type and no policy.
    if (!profile.hasPolicy)
        return;
    pin.hasPolicy = true;
    pin.policy = profile.policy;
    pin.type = KV_PIN_TYPE_POLICY;
}

}  // namespace

SimToken MakeToken(const std::string& serial)
{
    SimToken token;
    token.serial = serial;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&token.uid), sizeof(token.uid)) != 1)
        token.uid = static_cast<uint64_t>(std::time(nullptr));
    return token;
}

CK_ULONG FingerOfEntry(size_t index)
{
    static const CK_ULONG order[] = {23, 20, 22, 21, 24, 19, 25, 18, 26, 17};
    // The index wraps over the ten fingers: entry 10 gets 23 again, the same finger as entry 0.
    return order[index % (sizeof(order) / sizeof(order[0]))];
}

CK_RV InitialiseToken(SimToken& token, const SimProfile& profile, const SecretBytes& puk, const std::string& label,
                      SecretBytes& tokenKey)
{
    // Checked before anything is changed, so a rejected PUK leaves the token as it was. With the
    // defaults, a 3-byte PUK is below minPukLen 4 and gives CKR_PIN_LEN_RANGE.
    if (puk.Size() < profile.minPukLen || puk.Size() > profile.maxPukLen)
        return CKR_PIN_LEN_RANGE;
    tokenKey = NewTokenKey();
    // An empty key also returns before the wipe, though tokenKey has already been overwritten.
    if (tokenKey.Empty())
        return CKR_GENERAL_ERROR;

    token.pins.clear();
    token.objects.Clear();
    token.label = label.substr(0, 32);
    token.initialised = true;
    token.profileName = profile.name;
    // Taken before any PIN is made, so the profile object's id is below every PIN's id.
    token.profileObjectId = token.NewObjectId();
    token.publicSpace = profile.publicSpace;
    token.privateSpace = profile.privateSpace;
    token.keySlots = profile.numRsaKeys;

    SimPin soPin = NewPin(token, KV_PIN_KIND_PUK, profile.minPukLen, profile.maxPukLen, profile.maxPukRetries);
    ApplyPolicy(soPin, profile);
    SetPinValue(soPin, puk, false);
    soPin.keyWrap = SealUnderPin(tokenKey, puk);
    token.pins.push_back(std::move(soPin));

    SimPin user = NewPin(token, KV_PIN_KIND_USER, profile.minPinLen, profile.maxPinLen, profile.maxPinRetries);
    ApplyPolicy(user, profile);
    const SecretBytes transport(profile.transportPin);
    // Without a transport PIN, the user PIN gets neither a value nor a sealed key.
    if (!transport.Empty()) {
        SetPinValue(user, transport, true);
        user.keyWrap = SealUnderPin(tokenKey, transport);
    }
    token.pins.push_back(std::move(user));

    if (profile.maxSignerPinRetries) {
        SimPin signature = NewPin(token, KV_PIN_KIND_SIGNATURE, profile.minSignerPinLen, profile.maxPinLen,
                                  profile.maxSignerPinRetries);
        ApplyPolicy(signature, profile);
        if (!transport.Empty())
            SetPinValue(signature, transport, true);
        token.pins.push_back(std::move(signature));
    }

    // Capped at the number of fingerprint PIN kinds, so a larger count in the profile makes no
    // kind past the last.
    const CK_ULONG fingers = std::min<CK_ULONG>(profile.numFingerPrints, KV_PIN_KIND_FINGER_LAST - KV_PIN_KIND_FINGER_FIRST + 1);
    for (CK_ULONG i = 0; i < fingers; ++i) {
        SimPin finger = NewPin(token, KV_PIN_KIND_FINGER_FIRST + i, 0, 0, profile.maxPinRetries);
        finger.type = FingerOfEntry(i);
        token.pins.push_back(std::move(finger));
    }
    return CKR_OK;
}

bool IsSeriesCompletion(const std::string& model)
{
    // Bytes 14 and 15 are compared with "C0", ignoring case. A model shorter than 16 characters
    // always counts as a series-completion card.
    return model.size() < 16 || strncasecmp(model.c_str() + 14, "C0", 2) != 0;
}

}  // namespace sim
