#pragma once

#include <string>

#include <p11-kit/pkcs11.h>

#include "sim/token-module/SecretBytes.h"
#include "sim/token-module/SimRecords.h"

// How the simulated card lays itself out when it is initialised with a token profile.
namespace sim {

// The values of a token profile that the card uses, with the card's own defaults.
struct SimProfile {
    std::string name = "Default profile";
    CK_ULONG minPukLen = 4;
    CK_ULONG maxPukLen = 15;
    CK_ULONG maxPukRetries = 3;
    CK_ULONG minPinLen = 4;
    CK_ULONG maxPinLen = 15;
    CK_ULONG maxPinRetries = 3;
    std::string transportPin;      // set as the user PIN, to be changed; empty: none
    bool hasPolicy = false;        // the profile names a PIN policy that could be read
    SimPolicy policy;
    CK_ULONG numFingerPrints = 0;
    CK_ULONG minSignerPinLen = 0;
    CK_ULONG maxSignerPinRetries = 0;  // not 0: the card has a signature PIN
    CK_ULONG publicSpace = 32768;
    CK_ULONG privateSpace = 8192;
    CK_ULONG numRsaKeys = 0;  // key slots; 0: no limit
};

// A new, blank token with a fresh random uid.
SimToken MakeToken(const std::string& serial);

// Fingers of the fingerprint entries in the order the card offers them: right index,
// left index, then the others.
CK_ULONG FingerOfEntry(size_t index);

// Wipes the token and builds it from the profile: PUK, user PIN (the transport PIN, or
// not initialised), signature PIN and fingerprint entries as the profile asks, the policy
// on every PIN it governs, the profile object, an empty object area. The new token key
// (sealed under the PUK and the transport PIN) is handed back for further PINs.
// CKR_PIN_LEN_RANGE when the PUK does not fit the profile; the token is then unchanged.
CK_RV InitialiseToken(SimToken& token, const SimProfile& profile, const SecretBytes& puk, const std::string& label,
                      SecretBytes& tokenKey);

// A model id whose last byte is 0xC0 marks a card that is not a series-completion card:
// initialising it again sets a new PUK instead of asking for the current one.
bool IsSeriesCompletion(const std::string& model);

}  // namespace sim
