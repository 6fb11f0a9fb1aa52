/*
 * Copies a token's certificate mirror objects into the system "MY" certificate store when the
 * program's search asks for it. Each certificate gets key provider info naming a container built
 * from the token serial and the object's id, and a friendly name from its label when it has one.
 */
#include "sim/token-module/CertificateMirror.h"

#include "core/ByteBuffer.h"
#include "core/VendorDefs.h"
#include "platform/CertKeys.h"
#include "platform/CertStore.h"

namespace sim {

namespace {

constexpr const char* kTokenKeyProvider = "Kestrova Token Provider";

std::string Hex(const std::string& bytes)
{
    CByteBuffer text = CByteBuffer::ToHex(CByteBuffer(bytes.data(), bytes.size()));
    return text.AsText();
}

std::string AttributeOf(const ObjectData& object, CK_ATTRIBUTE_TYPE type)
{
    const auto found = object.attributes.find(type);
    return found == object.attributes.end() ? std::string() : found->second;
}

}  // namespace

bool IsRegistrationRequest(const Template& search)
{
    // Only an exact one-attribute template matches; a search for the mirror class with any further
    // attribute stays an ordinary search.
    return search.size() == 1 && search[0].first == CKA_CLASS && search[0].second == UlongValue(CKO_KV_CERTIFICATE_MIRROR);
}

void RegisterCertificates(const std::string& tokenSerial, const std::vector<ObjectData>& mirrors)
{
    const auto store = platform::CCertStore::OpenSystem("MY");
    if (!store)
        return;
    for (const ObjectData& mirror : mirrors) {
        const std::string value = AttributeOf(mirror, CKA_VALUE);
        const std::string label = AttributeOf(mirror, CKA_LABEL);
        platform::KeyProviderInfo info;
        // Both parts are hex of the raw bytes joined by a dash: serial bytes 0x12 0x34 and id 0x01
        // give "1234-01".
        info.container = Hex(tokenSerial) + "-" + Hex(AttributeOf(mirror, CKA_ID));
        info.provider = kTokenKeyProvider;
        platform::CertPropertyMap properties = {
            {platform::kCertPropKeyProviderInfo, platform::EncodeKeyProviderInfo(info)}};
        if (!label.empty())
            properties[platform::kCertPropFriendlyName] = platform::CertBytes(label.begin(), label.end());
        store->Add(platform::CertBytes(value.begin(), value.end()), properties, true);
    }
}

}  // namespace sim
