/*
 * Copies an RSA private key and its certificate from the system "MY" store onto a token. Entry
 * finds the certificate by thumbprint and exports its private key blob. It then checks the blob's
 * bit length against the token's limits and the blob's size, and passes a trimmed copy to
 * WriteToToken. WriteToToken derives the object id from the modulus, creates the key through
 * CreatePrivateKey and then the certificate objects. Store failures go to *m_storeError with
 * CKR_OK returned, while token failures come back as the CK_RV.
 */
#include "certs/TransferThread.h"

#include <algorithm>
#include <vector>

#include <openssl/sha.h>

#include "certs/Certificate.h"
#include "certs/CertificateWriter.h"
#include "certs/DigitalID.h"
#include "core/CryptokiLibrary.h"
#include "core/TokenAttribute.h"
#include "core/TokenObjectReading.h"
#include "platform/CertError.h"
#include "platform/CertKeys.h"
#include "platform/CertStore.h"
#include "shell/MessageHelpers.h"

namespace {

// Bytes before the first number; the bit length at offset 12 and the public exponent at offset 16
// both lie inside it.
constexpr size_t kBlobHeaderSize = 20;

uint32_t LittleEndian32(const unsigned char* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// A failure's code is never 0: the dialog would report it as a success.
uint32_t LastStoreError()
{
    const uint32_t code = platform::GetLastCertError();
    return code ? code : platform::kCertErrorNotFound;
}

// The number at offset, turned big-endian.
CByteBuffer BlobNumber(const CByteBuffer& blob, size_t offset, size_t size)
{
    CByteBuffer number;
    unsigned char* bytes = number.Resize(size);
    // Offset and size are not checked against the blob here, so callers rely on Entry having
    // proved that header plus 9 * bits / 16 bytes are present.
    std::copy_n(blob.Data() + offset, size, bytes);
    ReverseBytes(bytes, size);
    return number;
}

// The public exponent without its leading zero bytes.
CByteBuffer PublicExponent(const CByteBuffer& blob)
{
    const CByteBuffer exponent = BlobNumber(blob, 16, 4);
    size_t skip = 0;
    // At least one byte is kept, so an exponent of 0 stays a single 00. For 65537 the stored bytes
    // 01 00 01 00 reverse to 00 01 00 01, one byte is skipped, and the result is 01 00 01.
    while (skip + 1 < exponent.GetSize() && exponent.Data()[skip] == 0)
        ++skip;
    return exponent.SubBuffer(skip);
}

// Wipes the exported blob on every path out of the thread.
struct BlobWiper {
    platform::CertBytes& blob;
    ~BlobWiper() { platform::WipeBytes(blob); }
};

}  // namespace

void ReverseBytes(unsigned char* bytes, size_t length)
{
    if (length >= 2)
        std::reverse(bytes, bytes + length);
}

CByteBuffer KeyObjectId(const CByteBuffer& modulus)
{
    // A modulus beginning with 0xC3 is hashed as 00 C3 ..., one beginning with 0x7F is hashed as
    // it is, and an empty modulus hashes zero bytes.
    const bool signBit = !modulus.IsEmpty() && modulus.Data()[0] >= 0x80;
    const CByteBuffer integer = signBit ? CByteBuffer::FromByte(0).Concat(modulus) : modulus;
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(integer.Data(), integer.GetSize(), digest);
    return CByteBuffer(digest, sizeof digest);
}

CTransferThread::CTransferThread(const CDigitalID* record, bool importCa, uint32_t* storeError,
                                 CK_SESSION_HANDLE session, CK_ULONG minKeySize, CK_ULONG maxKeySize)
    : m_record(record),
      m_importCa(importCa),
      m_storeError(storeError),
      m_session(session),
      m_minKeySize(minKeySize),
      m_maxKeySize(maxKeySize)
{
}

CK_RV CTransferThread::Entry()
{
    platform::CertBytes exported;
    // Declared after the buffer it wipes, so it is destroyed first, while that buffer still
    // exists.
    const BlobWiper wiper{exported};
    *m_storeError = 0;
    const auto store = platform::CCertStore::OpenSystem("MY");
    const platform::CertContextPtr certificate = store ? store->FindBySha1(ToCertBytes(m_record->Thumbprint)) : nullptr;
    if (!certificate || !platform::ExportPrivateKeyBlob(*certificate, exported)) {
        *m_storeError = LastStoreError();
        // The result is CKR_OK because the token was not touched, and the caller learns of the
        // failure from *m_storeError alone.
        return CKR_OK;
    }
    // The blob's numbers are read at offsets that its size field decides: they must lie
    // within the blob before any is read.
    const uint64_t bits = exported.size() >= kBlobHeaderSize ? LittleEndian32(exported.data() + 12) : 0;
    if (exported.size() >= kBlobHeaderSize && (bits < m_minKeySize || bits > m_maxKeySize)) {
        *m_storeError = kKeySizeOutOfRange;
        return CKR_OK;
    }
    // The blob holds the modulus and the private exponent at bits / 8 bytes each and five numbers
    // at bits / 16 each, together 9 * bits / 16 bytes. For 2048 bits that is 1152 bytes after the
    // 20-byte header. A bit length not divisible by 16 would leave the halves without a whole byte
    // count.
    if (bits == 0 || bits % 16 != 0 || kBlobHeaderSize + 9 * bits / 16 > exported.size()) {
        *m_storeError = platform::kCertErrorBadKey;
        return CKR_OK;
    }
    // Only the bytes the layout accounts for are copied, and the exported original is wiped when
    // Entry returns.
    const CByteBuffer blob(exported.data(), kBlobHeaderSize + 9 * bits / 16);
    return WriteToToken(blob);
}

CK_RV CTransferThread::WriteToToken(const CByteBuffer& blob)
{
    const size_t full = LittleEndian32(blob.Data() + 12) / 8;
    const CByteBuffer id = KeyObjectId(BlobNumber(blob, kBlobHeaderSize, full));
    bool created = false;
    CK_RV rv = CreatePrivateKey(blob, id, created);
    if (rv != CKR_OK)
        return rv;
    rv = ImportCertificateObject(m_session, m_record->Encoded, id);
    if (rv != CKR_OK) {
        // A key without its certificate would be an orphan no screen shows.
        if (created) {
            // Only a key this call created is destroyed; one that CreatePrivateKey found already
            // on the token stays.
            CK_FUNCTION_LIST_PTR functions = GetCryptokiLibrary()->GetFunctionList();
            CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
            bool found = false;
            const std::vector<CTokenAttribute> search = {{CKA_CLASS, CK_ULONG(CKO_PRIVATE_KEY)},
                                                         {CKA_KEY_TYPE, CK_ULONG(CKK_RSA)},
                                                         {CKA_TOKEN, CK_BBOOL(CK_TRUE)},
                                                         {CKA_ID, id}};
            if (SearchFirstObject(functions, m_session, search, key, found) == CKR_OK && found)
                functions->C_DestroyObject(m_session, key);
        }
        return rv;
    }
    if (m_importCa) {
        for (const auto& link : m_record->Chain) {
            // Chain certificates get the id from FromByte(0) rather than the key's id. The first
            // failure ends the loop and leaves the certificates already written.
            rv = ImportCertificateObject(m_session, link->Encoded, CByteBuffer::FromByte(0));
            if (rv != CKR_OK)
                return rv;
        }
    }
    return CKR_OK;
}

CK_RV CTransferThread::CreatePrivateKey(const CByteBuffer& blob, const CByteBuffer& id, bool& created)
{
    CK_FUNCTION_LIST_PTR functions = GetCryptokiLibrary()->GetFunctionList();
    const std::vector<CTokenAttribute> search = {{CKA_CLASS, CK_ULONG(CKO_PRIVATE_KEY)},
                                                 {CKA_KEY_TYPE, CK_ULONG(CKK_RSA)},
                                                 {CKA_TOKEN, CK_BBOOL(CK_TRUE)},
                                                 {CKA_ID, id}};
    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
    bool found = false;
    // An existing key with this id is kept and counts as success, with created left false.
    CK_RV rv = SearchFirstObject(functions, m_session, search, key, found);
    if (rv != CKR_OK || found)
        return rv;
    // The numbers follow one another without gaps. For 2048 bits (full 256, half 128) the modulus
    // starts at 20, prime1 at 276, prime2 at 404 and the private exponent at 916, ending at 1172.
    const size_t full = LittleEndian32(blob.Data() + 12) / 8;
    const size_t half = full / 2;
    size_t at = kBlobHeaderSize;
    const CByteBuffer modulus = BlobNumber(blob, at, full);
    const CByteBuffer prime1 = BlobNumber(blob, at += full, half);
    const CByteBuffer prime2 = BlobNumber(blob, at += half, half);
    const CByteBuffer exponent1 = BlobNumber(blob, at += half, half);
    const CByteBuffer exponent2 = BlobNumber(blob, at += half, half);
    const CByteBuffer coefficient = BlobNumber(blob, at += half, half);
    const CByteBuffer privateExponent = BlobNumber(blob, at += half, full);
    const CCertificate certificate(m_record->Encoded);
    const std::vector<CTokenAttribute> attributes = {
        {CKA_CLASS, CK_ULONG(CKO_PRIVATE_KEY)},
        {CKA_KEY_TYPE, CK_ULONG(CKK_RSA)},
        {CKA_TOKEN, CK_BBOOL(CK_TRUE)},
        {CKA_LABEL, CertificateLabelBytes(certificate)},
        {CKA_ID, id},
        {CKA_SENSITIVE, CK_BBOOL(CK_TRUE)},
        {CKA_PRIVATE, CK_BBOOL(CK_TRUE)},
        {CKA_SUBJECT, certificate.GetSubjectDer()},
        {CKA_MODULUS, modulus},
        {CKA_PUBLIC_EXPONENT, PublicExponent(blob)},
        {CKA_PRIVATE_EXPONENT, privateExponent},
        {CKA_PRIME_1, prime1},
        {CKA_PRIME_2, prime2},
        {CKA_EXPONENT_1, exponent1},
        {CKA_EXPONENT_2, exponent2},
        {CKA_COEFFICIENT, coefficient},
    };
    std::vector<CK_ATTRIBUTE> entries = ToCkTemplate(attributes);
    rv = functions->C_CreateObject(m_session, entries.data(), entries.size(), &key);
    // WriteToToken reads this flag to decide whether a failed certificate import must remove the
    // key.
    created = rv == CKR_OK;
    return rv;
}
