// Feeds arbitrary bytes to the PKCS #12 reading path: the file open and password check as
// the import calls them, then the safe bag walk as if the password had been accepted, which
// a mutated file could never reach past its authentication code.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "certs/P12Import/CertificateRole.h"
#include "certs/P12Import/OpenSslHandles.h"
#include "certs/P12Import/P12Import.h"
#include "certs/P12Import/P12SafeBags.h"
#include "certs/P12Import/RsaKeyComponents.h"

namespace {

constexpr const char* kPassword = "fuzz";

void ReadThroughHandle(const uint8_t* data, size_t size)
{
    FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (file == nullptr)
        return;
    P12ImportHandle* handle = nullptr;
    if (P12Open(file, &handle) != CKR_OK)
        return;
    uint32_t count = 0;
    P12GetDigitalIdCount(handle, &count);
    if (P12SetPassword(handle, kPassword) == CKR_OK) {
        P12GetDigitalIdCount(handle, &count);
        P12GetCaCertificateCount(handle, &count);
    }
    P12Close(handle);
}

void WalkBags(PKCS12* p12, const P12Password& password)
{
    std::vector<P12DigitalId> digitalIds;
    ReadDigitalIds(p12, password, digitalIds);
    for (const P12DigitalId& digitalId : digitalIds) {
        std::vector<CTokenAttribute> components;
        if (ReadRsaKeyComponents(digitalId.key.get(), components))
            KeyIdentifier(components.front().GetValue());
        GetCertificateRole(digitalId.certificate.get());
    }
    std::vector<OpenSslPtr<X509>> certificates;
    ReadCaCertificates(p12, password, certificates);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    ReadThroughHandle(data, size);

    const unsigned char* bytes = data;
    const OpenSslPtr<PKCS12> p12(d2i_PKCS12(nullptr, &bytes, static_cast<long>(size)));
    if (!p12)
        return 0;
    P12Password none;
    WalkBags(p12.get(), none);
    P12Password accepted;
    accepted.Accept(kPassword);
    WalkBags(p12.get(), accepted);
    return 0;
}
