/*
 * Stores the software provider's private keys as PKCS #8 files and exports them as RSA private key
 * blobs. The key provider info property is four newline-ended text lines. Decoding it names a
 * container, whose file is read, matched against the certificate's public key and checked for the
 * exportable flag. BuildBlob then lays out the header and the key's numbers. CreateKeyContainer
 * writes through AtomicFile with CommitNew, so an existing container is never overwritten. The
 * file text, each number read and a half-built blob are cleansed after use.
 */
#include "platform/CertKeys.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

#include <fcntl.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AtomicFile.h"
#include "platform/CertError.h"
#include "platform/FileDescriptor.h"
#include "platform/Paths.h"
#include "platform/SaveTarget.h"

namespace platform {

namespace {

constexpr unsigned char kPrivateKeyBlobType = 0x07;
constexpr unsigned char kBlobVersion = 0x02;
constexpr uint32_t kAlgorithmKeyExchange = 0x0000A400;
constexpr uint32_t kAlgorithmSignature = 0x00002400;
constexpr uint32_t kRsa2Magic = 0x32415352;

// The name becomes a file name in the key folder: letters, digits, '-', '_' and '.' only, with no
// leading dot. So it holds no slash and is never '.', '..' or hidden.
bool IsContainerName(const std::string& name)
{
    return !name.empty() && name.size() <= 128 && name[0] != '.' &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
           });
}

std::string KeyFolder()
{
    return UserRoot() + "/certstores/keys";
}

// Owns a key and frees it on every path.
struct KeyHolder {
    EVP_PKEY* key = nullptr;
    ~KeyHolder() { EVP_PKEY_free(key); }
};

// Any result other than a whole read gives null. The file text is cleansed whether or not it
// parsed, and the caller owns the key returned.
EVP_PKEY* ReadContainer(const std::string& container)
{
    std::string content;
    if (ReadFoundFile(AT_FDCWD, KeyFolder() + "/" + container + ".p8", content) != WholeFileResult::Read)
        return nullptr;
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(content.data());
    EVP_PKEY* key = d2i_AutoPrivateKey(nullptr, &cursor, static_cast<long>(content.size()));
    OPENSSL_cleanse(content.data(), content.size());
    return key;
}

// Encodes the key's public half as SubjectPublicKeyInfo and compares it byte for byte with the
// certificate's; a failed encoding counts as no match.
bool KeyMatches(EVP_PKEY* key, const CertBytes& publicKeyDer)
{
    unsigned char* bytes = nullptr;
    const int size = i2d_PUBKEY(key, &bytes);
    const bool same = size > 0 && CertBytes(bytes, bytes + size) == publicKeyDer;
    OPENSSL_free(bytes);
    return same;
}

// Least significant byte first: 0x12345678 appends 78 56 34 12.
void AppendLittleEndian(CertBytes& blob, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        blob.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// One number, little-endian, padded to size bytes; false when it does not fit.
bool AppendNumber(CertBytes& blob, EVP_PKEY* key, const char* name, size_t size)
{
    BIGNUM* number = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &number) != 1)
        return false;
    // The blob grows before the number is written. BN_bn2lebinpad returns the size only when the
    // number fits, so on failure the grown bytes stay for the caller to wipe.
    const size_t at = blob.size();
    blob.resize(at + size);
    const bool fits = BN_bn2lebinpad(number, blob.data() + at, static_cast<int>(size)) == static_cast<int>(size);
    BN_clear_free(number);
    return fits;
}

bool BuildBlob(EVP_PKEY* key, uint32_t keySpec, CertBytes& blob)
{
    BIGNUM* modulus = nullptr;
    BIGNUM* exponent = nullptr;
    // The header gives the public exponent four bytes, so a wider one is refused rather than cut.
    if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &modulus) != 1 ||
        EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &exponent) != 1 || BN_num_bits(exponent) > 32) {
        BN_free(modulus);
        BN_free(exponent);
        return false;
    }
    const uint32_t bits = static_cast<uint32_t>(BN_num_bits(modulus));
    const uint32_t publicExponent = static_cast<uint32_t>(BN_get_word(exponent));
    BN_free(modulus);
    BN_free(exponent);
    // For a 2048-bit modulus, full is 256 bytes and half is 128. The blob is a 20-byte header,
    // then 256 + 5 × 128 + 256 bytes of numbers, 1172 in all.
    const size_t full = (bits + 7) / 8;
    const size_t half = (bits + 15) / 16;
    blob = {kPrivateKeyBlobType, kBlobVersion, 0, 0};
    AppendLittleEndian(blob, keySpec == 2 ? kAlgorithmSignature : kAlgorithmKeyExchange);
    AppendLittleEndian(blob, kRsa2Magic);
    AppendLittleEndian(blob, bits);
    AppendLittleEndian(blob, publicExponent);
    // Stops at the first number that cannot be read or does not fit; the partial blob is then
    // wiped below.
    const bool built = AppendNumber(blob, key, OSSL_PKEY_PARAM_RSA_N, full) &&
                       AppendNumber(blob, key, OSSL_PKEY_PARAM_RSA_FACTOR1, half) &&
                       AppendNumber(blob, key, OSSL_PKEY_PARAM_RSA_FACTOR2, half) &&
                       AppendNumber(blob, key, OSSL_PKEY_PARAM_RSA_EXPONENT1, half) &&
                       AppendNumber(blob, key, OSSL_PKEY_PARAM_RSA_EXPONENT2, half) &&
                       AppendNumber(blob, key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, half) &&
                       AppendNumber(blob, key, OSSL_PKEY_PARAM_RSA_D, full);
    if (!built)
        WipeBytes(blob);
    return built;
}

}  // namespace

void WipeBytes(CertBytes& bytes)
{
    // Cleansed before the clear, which keeps the storage and would otherwise leave the secret in
    // it.
    if (!bytes.empty())
        OPENSSL_cleanse(bytes.data(), bytes.size());
    bytes.clear();
}

CertBytes EncodeKeyProviderInfo(const KeyProviderInfo& info)
{
    std::ostringstream text;
    text << info.container << '\n' << info.provider << '\n' << info.keySpec << '\n' << (info.exportable ? 1 : 0) << '\n';
    const std::string bytes = text.str();
    return CertBytes(bytes.begin(), bytes.end());
}

bool DecodeKeyProviderInfo(const CertBytes& bytes, KeyProviderInfo& info)
{
    // Needs all four lines, else it returns false with info untouched. A key spec that is no
    // number reads as 0, and only "1" means exportable.
    std::istringstream text(std::string(bytes.begin(), bytes.end()));
    KeyProviderInfo read;
    std::string spec;
    std::string exportable;
    if (!std::getline(text, read.container) || !std::getline(text, read.provider) || !std::getline(text, spec) ||
        !std::getline(text, exportable))
        return false;
    read.keySpec = static_cast<uint32_t>(std::strtoul(spec.c_str(), nullptr, 10));
    read.exportable = exportable == "1";
    info = read;
    return true;
}

bool CreateKeyContainer(const std::string& container, const CertBytes& pkcs8)
{
    if (!IsContainerName(container)) {
        SetLastCertError(kCertErrorInvalidParameter);
        return false;
    }
    // The folder and the file are found as the store's are: through no link of another user.
    SaveRefusal refusal = SaveRefusal::None;
    const FileDescriptor folder = SaveTarget::MakeFolders(KeyFolder(), 0700, refusal);
    SaveTarget target;
    AtomicFile file;
    // Written whole beside its name first: a writer that dies leaves no half key that would
    // hold the container's name.
    if (!folder || !target.Resolve(folder.Get(), container + ".p8") || !file.Open(std::move(target), kPrivateFileMode)) {
        // The first refusal seen is reported: the folder's, then the target's, then the file's.
        // With none, errno's text is used. Every failure to open counts as access denied.
        if (refusal == SaveRefusal::None)
            refusal = target.Refusal() != SaveRefusal::None ? target.Refusal() : file.Refusal();
        SetLastCertError(kCertErrorAccessDenied, KeyFolder() + ": " +
                                                     (refusal != SaveRefusal::None ? SaveRefusalText(refusal)
                                                                                   : std::strerror(errno)));
        return false;
    }
    if (file.Write(pkcs8.data(), pkcs8.size()) && file.CommitNew())
        return true;
    // CommitNew fails with EEXIST where the container exists, which is reported as a bad keyset;
    // any other write or commit failure is reported as a failed write.
    SetLastCertError(errno == EEXIST ? kCertErrorBadKeyset : kCertErrorWriteFailed);
    return false;
}

namespace {

// The certificate's exportable RSA key, read from its container; 0, or the error that stops it.
uint32_t ReadExportableKey(const CCertContext& certificate, KeyHolder& holder, KeyProviderInfo& info)
{
    // The checks run in this order, and the first failure gives the code: the property, a readable
    // RSA container, a key matching the certificate, then the exportable flag. Any provider other
    // than the software one leaves the holder empty, so it gives a bad keyset.
    CertBytes property;
    if (!certificate.GetProperty(kCertPropKeyProviderInfo, property) || !DecodeKeyProviderInfo(property, info))
        return kCertErrorNoKeyProperty;
    if (info.provider == kSoftwareKeyProvider && IsContainerName(info.container))
        holder.key = ReadContainer(info.container);
    if (!holder.key || EVP_PKEY_get_base_id(holder.key) != EVP_PKEY_RSA)
        return kCertErrorBadKeyset;
    if (!KeyMatches(holder.key, certificate.GetPublicKeyDer()))
        return kCertErrorBadPublicKey;
    if (!info.exportable)
        return kCertErrorBadKeyState;
    return 0;
}

}  // namespace

uint32_t PrivateKeyExportError(const CCertContext& certificate)
{
    // Returns the code without setting the last error, unlike ExportPrivateKeyBlob.
    KeyHolder holder;
    KeyProviderInfo info;
    return ReadExportableKey(certificate, holder, info);
}

bool ExportPrivateKeyBlob(const CCertContext& certificate, CertBytes& blob)
{
    KeyHolder holder;
    KeyProviderInfo info;
    if (const uint32_t error = ReadExportableKey(certificate, holder, info)) {
        SetLastCertError(error);
        return false;
    }
    // A key whose numbers cannot be laid out is also reported as a bad keyset.
    if (!BuildBlob(holder.key, info.keySpec, blob)) {
        SetLastCertError(kCertErrorBadKeyset);
        return false;
    }
    return true;
}

}  // namespace platform
