#pragma once

#include <string>

#include <p11-kit/pkcs11.h>

#include "sim/token-module/SecretBytes.h"
#include "sim/token-module/SimRecords.h"

// The off-line unlock credential of the simulated card (PIN kind 0x80000001): a helpdesk
// that holds the credential key K (three-key 3DES, 24 bytes) answers the card's challenge,
// and a right answer lets the card set a new user PIN without the PUK.
//
// Layout of the exchange:
//   0x80000015  the challenge C, 8 random bytes
//   0x80000016  the witness W followed by C (16 bytes); W = 3DES-ECB(K, 8 zero bytes), the
//               key's check value, so the helpdesk can see that it holds the right key
//   0x80000017  the response R = 3DES-ECB(K, C), 8 bytes, written
// The challenge stays the same until a response has been checked; then the next one is
// presented, whether the response was right or not.
//
// The card keeps no copy of K: when the credential is made, it draws its challenges ahead
// and keeps for each only a verifier of the expected response and the token key sealed
// under that response. A right response is thus also what opens the token key, so the key
// parts sealed on the card stay readable under the new PIN. When the drawn challenges run
// out, the credential is spent and counts as locked.
namespace sim {

constexpr size_t kOfflineKeySize = 24;
constexpr size_t kOfflineBlockSize = 8;

// 3DES-ECB of whole 8-byte blocks, without padding; false for a bad key or length.
bool EncryptOfflineBlocks(const SecretBytes& key, const std::string& plain, std::string& cipher);

// Adds the credential to the token (replacing an earlier one) with that key and number of
// tries; tokenKey may be empty for a token without one.
CK_RV AddOfflineCredential(SimToken& token, const SecretBytes& key, CK_ULONG tries, const SecretBytes& tokenKey);

// The value of a challenge attribute (0x80000015 or 0x80000016) as the card presents it
// now; empty when the credential has none left.
std::string OfflineChallengeValue(const SimPin& credential, CK_ATTRIBUTE_TYPE type);

// Checks a response to the current challenge and moves on to the next challenge. A right
// response refills the tries and hands out the token key (empty when the token has none);
// a wrong one uses a try up: CKR_PIN_INCORRECT, or CKR_PIN_LOCKED for the last one.
CK_RV CheckOfflineResponse(SimPin& credential, const std::string& response, SecretBytes& tokenKey);

}  // namespace sim
