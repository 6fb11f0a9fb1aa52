/*
 * Makes and checks the card's off-line unlock credential. AddOfflineCredential computes the key's
 * witness and draws all challenges ahead through DrawChallenge. For each challenge, DrawChallenge
 * keeps only a verifier of the expected response and the token key sealed under it. The challenges
 * vector in SimPin acts as a queue: OfflineChallengeValue shows its front, and
 * CheckOfflineResponse removes the front on every check.
 */
#include "sim/token-module/OfflineCredential.h"

#include <memory>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "core/VendorDefs.h"
#include "sim/token-module/PinRules.h"
#include "sim/token-module/SecretHelpers.h"

namespace sim {

namespace {

// Challenges drawn ahead when the credential is made: far more than a user will need, since
// a right answer refills the tries and every credential can be made anew by the helpdesk.
constexpr size_t kChallengesAhead = 24;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

bool DrawChallenge(const SecretBytes& key, const SecretBytes& tokenKey, SimChallenge& entry)
{
    entry.challenge.assign(kOfflineBlockSize, '\0');
    std::string response;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(entry.challenge.data()), kOfflineBlockSize) != 1 ||
        !EncryptOfflineBlocks(key, entry.challenge, response))
        return false;
    // The expected response lives only in SecretBytes until the function returns; neither it nor
    // the key is stored.
    const SecretBytes expected(std::move(response));
    entry.verifier = MakeVerifier(expected);
    entry.keyWrap = tokenKey.Empty() ? std::string() : SealUnderPin(tokenKey, expected);
    // Succeeds only with a verifier, and also a sealed token key when a token key was given.
    return !entry.verifier.empty() && (tokenKey.Empty() || !entry.keyWrap.empty());
}

}  // namespace

bool EncryptOfflineBlocks(const SecretBytes& key, const std::string& plain, std::string& cipher)
{
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // The key must be 24 bytes and the input whole 8-byte blocks: 16 bytes is accepted, 12 or 0 is
    // rejected.
    if (!ctx || key.Size() != kOfflineKeySize || plain.empty() || plain.size() % kOfflineBlockSize)
        return false;
    // Output is the same length as the input because padding is turned off below.
    cipher.assign(plain.size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(cipher.data());
    int length = 0;
    int finalLength = 0;
    return EVP_EncryptInit_ex(ctx.get(), EVP_des_ede3_ecb(), nullptr, key.Data(), nullptr) == 1 &&
           EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
           EVP_EncryptUpdate(ctx.get(), out, &length, reinterpret_cast<const unsigned char*>(plain.data()),
                             static_cast<int>(plain.size())) == 1 &&
           EVP_EncryptFinal_ex(ctx.get(), out + length, &finalLength) == 1;
}

CK_RV AddOfflineCredential(SimToken& token, const SecretBytes& key, CK_ULONG tries, const SecretBytes& tokenKey)
{
    SimPin credential;
    credential.kind = KV_PIN_KIND_OFFLINE_CREDENTIAL;
    credential.maxTries = credential.triesLeft = tries;
    credential.minLen = credential.maxLen = kOfflineBlockSize;
    credential.initialised = true;
    credential.lastChange = TodayDate();
    // The witness is the encryption of one zero block. Zero tries is rejected here, before
    // anything is drawn.
    if (tries == 0 || !EncryptOfflineBlocks(key, std::string(kOfflineBlockSize, '\0'), credential.witness))
        return CKR_ARGUMENTS_BAD;
    credential.challenges.resize(kChallengesAhead);
    // A failure returns before the token is touched, so an earlier credential stays in place.
    for (auto& entry : credential.challenges) {
        if (!DrawChallenge(key, tokenKey, entry))
            return CKR_GENERAL_ERROR;
    }
    SimPin* existing = token.FindPin(KV_PIN_KIND_OFFLINE_CREDENTIAL);
    // A replacement keeps the earlier credential's object id, so its object stays the same.
    credential.objectId = existing ? existing->objectId : token.NewObjectId();
    if (existing)
        *existing = std::move(credential);
    else
        token.pins.push_back(std::move(credential));
    return CKR_OK;
}

std::string OfflineChallengeValue(const SimPin& credential, CK_ATTRIBUTE_TYPE type)
{
    if (credential.challenges.empty())
        return {};
    const std::string& challenge = credential.challenges.front().challenge;
    // For example, the WCR value is the 8-byte witness followed by the 8-byte challenge, 16 bytes
    // in all.
    return type == CKA_KV_CHALLENGE_WCR ? credential.witness + challenge : challenge;
}

CK_RV CheckOfflineResponse(SimPin& credential, const std::string& response, SecretBytes& tokenKey)
{
    if (credential.triesLeft == 0 || credential.challenges.empty())
        return CKR_PIN_LOCKED;
    // The challenge is copied before it is erased, and it is used up whether or not the answer is
    // right.
    const SimChallenge current = credential.challenges.front();
    credential.challenges.erase(credential.challenges.begin());
    const SecretBytes presented(response);
    // With no wrap, the verifier alone decides. With a wrap, the response must also open the token
    // key.
    const bool right = MatchesVerifier(current.verifier, presented) &&
                       (current.keyWrap.empty() || UnsealUnderPin(current.keyWrap, presented, tokenKey));
    if (right)
        credential.triesLeft = credential.maxTries;
    else
        --credential.triesLeft;
    // A credential without challenges left can never be answered again.
    if (credential.challenges.empty())
        credential.triesLeft = 0;
    if (right)
        return CKR_OK;
    return credential.triesLeft == 0 ? CKR_PIN_LOCKED : CKR_PIN_INCORRECT;
}

}  // namespace sim
