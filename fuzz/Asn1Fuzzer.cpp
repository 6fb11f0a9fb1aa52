// Feeds arbitrary bytes to the DER element access, the decoder and the slice interpreter.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "certs/asn1/DerDecoder.h"
#include "certs/asn1/DerElement.h"
#include "certs/asn1/ObjectIdentifiers.h"
#include "certs/asn1/Pkcs6.h"
#include "certs/asn1/Rfc2459.h"
#include "certs/asn1/SliceCompiler.h"
#include "certs/asn1/SlicePaths.h"
#include "certs/asn1/X509Queries.h"
#include "certs/asn1/tests/support/TestSchemas.h"

namespace {

// Recurses through the children of an element and calls every accessor on each child's value,
// whatever its type. This makes the integer, boolean, bit string and OID readers all meet contents
// of the wrong kind. All results are discarded.
void WalkElements(const CDerElement& run, int depth)
{
    unsigned char flags[24];
    size_t position = 0;
    // NextChild advances position itself. The loop stops at the first empty element it returns.
    for (CDerElement child = run.NextChild(position); !child.IsEmpty(); child = run.NextChild(position)) {
        const CDerElement value = child.GetValueElement();
        value.GetBitStringFlags(sizeof flags, flags);
        value.GetInteger(0);
        value.GetBoolean();
        CByteBuffer text;
        OidToText(value.GetBytes(), text);
        LookupDnShortName(value.GetBytes());
        StripLeadingZero(value.GetBytes());
        // Only constructed children, those with bit 0x20 set in the identifier octet as in DER,
        // are descended into. The depth check caps the recursion at 16 levels of nesting.
        if (depth < 16 && (child.GetIdentifier() & 0x20) != 0)
            WalkElements(value, depth + 1);
    }
}

// Decodes the bytes into a fresh tree of the given schema and discards the result.
template <class Schema>
void Decode(const CByteBuffer& der)
{
    Schema tree;
    asn1::DerDecode(der, tree);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const CByteBuffer der(data, size);
    const CDerElement element(der);
    WalkElements(element, 0);
    element.GetChildCount();
    element.IsComplete();

    // Every schema reads the same bytes, so each input reaches the decoder through eight different
    // structures, plus the certificate below.
    Decode<test_schemas::Versioned>(der);
    Decode<test_schemas::Contact>(der);
    Decode<test_schemas::Algorithm>(der);
    Decode<test_schemas::Flags>(der);
    Decode<test_schemas::Nested>(der);
    Decode<pkcs6::ExtKeyUsageSyntax>(der);
    Decode<asn1::RFC2459::SubjectAltName>(der);
    Decode<pkcs6::RSAPublicKey>(der);

    pkcs6::Certificate certificate;
    // The certificate queries run only after a successful decode, since they read the decoded
    // fields.
    if (asn1::DerDecode(der, certificate)) {
        pkcs6::KeyUsage keyUsage;
        keyUsage.set_named_bits(9);
        bool critical = false;
        ReadKeyUsage(certificate, critical, keyUsage);
        HasExtendedKeyUsage(certificate, CByteBuffer("\x2B\x06\x01\x05\x05\x07\x03\x02", 8));
        CByteBuffer name;
        GetUserPrincipalName(certificate, name);
    }

    // Each known X.509 slice path is applied to the input element, once as a slice and once for
    // its value.
    for (const char* path : kX509SlicePaths) {
        element.GetSlice(path);
        element.GetSliceValue(path);
    }
    // The bytes as a path over a fixed structure.
    static const CByteBuffer sample = CByteBuffer::FromHex(
        CByteBuffer("3012020105A0050C03616263040241420500"));
    bool found = false;
    // Here the roles are swapped: the input bytes are the path, applied over the fixed sample
    // element. found is only an output.
    ApplySlice(CDerElement(sample), std::string_view(reinterpret_cast<const char*>(data), size), found);

    CByteBuffer oid;
    // The same bytes, taken as text, go to the dotted OID parser.
    ParseDottedOid(CByteBuffer(der).AsText(), oid);
    return 0;
}
