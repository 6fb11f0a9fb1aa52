#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <p11-kit/pkcs11.h>

#include "sim/token-module/SimObjectSet.h"

// The plain records of the simulated token store: what a virtual reader and the card in it
// hold. Byte strings are std::string (any byte value).
namespace sim {

// A token PIN policy as the card keeps it on a PIN object.
struct SimPolicy {
    bool inForce = true;
    uint8_t version = 3;
    uint8_t enabled = 0xFF;  // bit 0 distance, 1 classes, 2 history, 3 restriction
    uint8_t p1Threshold = 0;
    uint8_t p1CaseSensitive = 0;
    uint8_t p1FullPinCheck = 0;
    uint8_t p2NbClass = 0;
    uint8_t p2PopMin = 0;
    uint8_t p2MinLen = 0;
    uint8_t p2ClassMask = 0xFF;
    uint8_t p3Threshold = 0;
    uint8_t p3HistorySize = 0;  // 255: as many as the card holds
    uint8_t p3CaseInsensitive = 0;
    uint8_t p3LengthNormalize = 0;
    uint8_t p3StrictOnly = 0;
    uint8_t p4IsWhiteList = 0;
    std::string p4CharList;
    uint8_t offendingChar = 0;  // the character the card refused last
};

// One challenge the off-line unlock credential can present: the card keeps no key to answer
// it, only a verifier of the expected response and the token key sealed under that response.
struct SimChallenge {
    std::string challenge;
    std::string verifier;
    std::string keyWrap;  // empty when the token has no token key
};

// One PIN of a token: the PUK, the user PIN, the signature PIN, a fingerprint entry or the
// off-line unlock credential. The PIN itself is kept only as a salted verifier.
struct SimPin {
    CK_ULONG kind = 0;
    uint64_t objectId = 0;  // the PIN object's id within the token
    bool initialised = false;
    std::string verifier;   // SecretHelpers; empty when not initialised
    std::string keyWrap;    // the token key sealed under this PIN, when it carries one
    CK_ULONG maxTries = 3;
    CK_ULONG triesLeft = 3;
    CK_ULONG minLen = 4;
    CK_ULONG maxLen = 15;
    long timeout = -1;                   // seconds, -1 = disabled
    std::string lastChange = "00000000"; // YYYYMMDD
    bool toBeChanged = false;            // still the transport value
    bool onPinPad = false;
    bool enrolled = false;               // first flag; of a fingerprint entry: enrolled
    bool secondFlag = false;
    CK_ULONG type = 16;                  // 1 governed by the policy, 17..26 a finger
    bool hasPolicy = false;
    SimPolicy policy;
    std::vector<std::string> history;    // verifiers of earlier PINs, newest first
    // Of the off-line unlock credential: the witness (the credential key's check value) and
    // the challenges still to present, the current one first.
    std::string witness;
    std::vector<SimChallenge> challenges;
};

// A token object: its attributes as stored. Values of sensitive attributes are kept sealed
// under the token key (SecretHelpers), never in the clear.
struct SimObject {
    uint64_t id = 0;
    std::map<CK_ATTRIBUTE_TYPE, std::string> attributes;
    std::map<CK_ATTRIBUTE_TYPE, std::string> sealed;
};

struct SimToken {
    uint64_t uid = 0;           // random, distinguishes a re-created token with an old serial
    std::string serial;         // at most 16 bytes: the store's key for the token
    std::string label;          // at most 32 bytes
    std::string manufacturer = "Holvenar";
    std::string model = "0000000000000000";  // 16 hexadecimal digits: the 8-byte card model id
    bool recognised = true;     // false: a card the module does not know
    bool initialised = false;
    bool writeProtected = false;
    bool loginRequired = true;
    std::string profileName;    // empty: no profile object
    CK_ULONG publicSpace = 32768;
    CK_ULONG privateSpace = 8192;
    CK_ULONG keySlots = 0;      // private keys the card holds; 0: no limit
    uint64_t nextObjectId = 1;
    uint64_t profileObjectId = 0;
    // Names the store's files of the objects; empty: the objects lie in the token's own file.
    std::string objectSet;
    std::vector<SimPin> pins;
    CSimObjectSet objects;

    SimPin* FindPin(CK_ULONG kind);
    const SimPin* FindPin(CK_ULONG kind) const;
    const SimObject* FindObject(uint64_t id) const { return objects.Find(id); }
    uint64_t NewObjectId() { return nextObjectId++; }
};

// A virtual reader, that is a slot. Its slot id is fixed when the reader is added.
struct SimReader {
    CK_SLOT_ID slot = 0;
    std::string name;             // the slot description, at most 64 bytes
    std::string token;            // serial of the inserted token; empty: no token
    uint64_t insertions = 0;      // grows with every insertion and removal
    bool undetermined = false;    // the reader cannot tell whether a token is present
    bool pinPad = false;          // the reader has a PIN pad
};

}  // namespace sim
