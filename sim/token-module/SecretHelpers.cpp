/*
 * Keeps PINs and keys at rest as '$'-separated text records built on OpenSSL. A PIN is stretched
 * by PBKDF2-HMAC-SHA256 over a fresh random salt; a verifier stores that result in hex, while a
 * PIN seal uses it as the AES-256-GCM key that encrypts the token key. Attribute values are sealed
 * directly under the token key, with their context as authenticated data. Producers return an
 * empty string when randomness, derivation or encryption fails, and checkers return false on a
 * malformed record.
 */
#include "sim/token-module/SecretHelpers.h"

#include <memory>
#include <vector>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "sim/token-module/RecordFormat.h"

namespace sim {

namespace {

constexpr int kIterations = 10000;
constexpr size_t kSaltSize = 16;
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
const char kVerifierTag[] = "pbkdf2-sha256";
const char kSealTag[] = "aes256gcm";

// Empty on failure of the random source, which callers test for in place of a status.
std::string RandomBytes(size_t size)
{
    std::string bytes(size, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(size)) != 1)
        return {};
    return bytes;
}

// Stretches the PIN into a 32-byte key. An empty result on failure makes Encrypt and Decrypt
// refuse, since both accept only 32-byte keys.
SecretBytes Derive(const SecretBytes& pin, const std::string& salt)
{
    std::string key(kKeySize, '\0');
    if (PKCS5_PBKDF2_HMAC(pin.Str().data(), static_cast<int>(pin.Size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          kIterations, EVP_sha256(), static_cast<int>(key.size()),
                          reinterpret_cast<unsigned char*>(key.data())) != 1)
        return {};
    return SecretBytes(std::move(key));
}

// Splits on every '$' with no escaping. "a$b$c" gives three parts, "a$$" gives "a" and two empty
// parts, and text without '$' comes back as its only part.
std::vector<std::string> Split(const std::string& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t dollar; (dollar = text.find('$', start)) != std::string::npos; start = dollar + 1)
        parts.push_back(text.substr(start, dollar - start));
    parts.push_back(text.substr(start));
    return parts;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// AES-256-GCM; the result is nonce, cipher text and tag.
std::string Encrypt(const SecretBytes& key, const SecretBytes& plain, const std::string& context)
{
    const std::string nonce = RandomBytes(kNonceSize);
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (nonce.empty() || !ctx || key.Size() != kKeySize)
        return {};
    // The context goes in only as authenticated data, so it changes the tag but not the cipher
    // text. GCM output is as long as the input, so the buffer holds the cipher text and then the
    // 16-byte tag. For a 32-byte token key the result is 12 + 32 + 16 = 60 bytes.
    std::string out(plain.Size() + kTagSize, '\0');
    auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
    int length = 0;
    int finalLength = 0;
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.Data(),
                           reinterpret_cast<const unsigned char*>(nonce.data())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(context.data()),
                          static_cast<int>(context.size())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), outBytes, &length, plain.Data(), static_cast<int>(plain.Size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), outBytes + length, &finalLength) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, outBytes + plain.Size()) != 1)
        return {};
    return nonce + out;
}

// Expects nonce, cipher text and tag as Encrypt lays them out. A wrong key, a wrong context or any
// altered byte makes the final step fail on the tag. The output is replaced in every case and
// wiped on failure, so a failed call leaves it empty.
bool Decrypt(const SecretBytes& key, const std::string& sealed, const std::string& context, SecretBytes& plain)
{
    if (sealed.size() < kNonceSize + kTagSize || key.Size() != kKeySize)
        return false;
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    const size_t size = sealed.size() - kNonceSize - kTagSize;
    std::string out(size, '\0');
    const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
    auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
    int length = 0;
    int finalLength = 0;
    const bool opened =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.Data(), in) == 1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(context.data()),
                          static_cast<int>(context.size())) == 1 &&
        EVP_DecryptUpdate(ctx.get(), outBytes, &length, in + kNonceSize, static_cast<int>(size)) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize,
                            const_cast<unsigned char*>(in + kNonceSize + size)) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), outBytes + length, &finalLength) == 1;
    plain = SecretBytes(std::move(out));
    if (!opened)
        plain.Wipe();
    return opened;
}

}  // namespace

std::string MakeVerifier(const SecretBytes& pin)
{
    // The salt is checked only after Derive, which still runs on an empty salt. The record reads
    // "pbkdf2-sha256$<salt hex>$<digest hex>".
    const std::string salt = RandomBytes(kSaltSize);
    const SecretBytes digest = Derive(pin, salt);
    if (salt.empty() || digest.Empty())
        return {};
    return std::string(kVerifierTag) + '$' + ToHex(salt) + '$' + ToHex(digest.Str());
}

bool MatchesVerifier(const std::string& verifier, const SecretBytes& pin)
{
    const auto parts = Split(verifier);
    std::string salt;
    std::string expected;
    // A record with another tag or part count is refused before any derivation. CRYPTO_memcmp
    // takes the same time wherever the bytes differ.
    if (parts.size() != 3 || parts[0] != kVerifierTag || !FromHex(parts[1], salt) || !FromHex(parts[2], expected))
        return false;
    const SecretBytes digest = Derive(pin, salt);
    return !digest.Empty() && digest.Size() == expected.size() &&
           CRYPTO_memcmp(digest.Data(), expected.data(), expected.size()) == 0;
}

SecretBytes NewTokenKey()
{
    return SecretBytes(RandomBytes(kKeySize));
}

std::string SealUnderPin(const SecretBytes& tokenKey, const SecretBytes& pin)
{
    // Each seal draws its own salt, so sealing one key under the same PIN twice gives different
    // records. The tag is also the authenticated context that UnsealUnderPin passes back.
    const std::string salt = RandomBytes(kSaltSize);
    const std::string sealed = Encrypt(Derive(pin, salt), tokenKey, kSealTag);
    if (salt.empty() || sealed.empty())
        return {};
    return std::string(kSealTag) + '$' + ToHex(salt) + '$' + ToHex(sealed);
}

bool UnsealUnderPin(const std::string& sealed, const SecretBytes& pin, SecretBytes& tokenKey)
{
    const auto parts = Split(sealed);
    std::string salt;
    std::string data;
    return parts.size() == 3 && parts[0] == kSealTag && FromHex(parts[1], salt) && FromHex(parts[2], data) &&
           Decrypt(Derive(pin, salt), data, kSealTag, tokenKey);
}

std::string SealValue(const SecretBytes& tokenKey, const SecretBytes& value, const std::string& context)
{
    const std::string sealed = Encrypt(tokenKey, value, context);
    // Unlike a PIN seal, this record has no salt and only two parts, which is why UnsealValue
    // accepts exactly two.
    return sealed.empty() ? std::string() : std::string(kSealTag) + '$' + ToHex(sealed);
}

bool UnsealValue(const std::string& sealed, const SecretBytes& tokenKey, const std::string& context, SecretBytes& value)
{
    const auto parts = Split(sealed);
    std::string data;
    return parts.size() == 2 && parts[0] == kSealTag && FromHex(parts[1], data) &&
           Decrypt(tokenKey, data, context, value);
}

}  // namespace sim
