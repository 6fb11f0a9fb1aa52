#pragma once

#include <cstddef>
#include <string_view>

#include "certs/asn1/DerElement.h"

// A slice path locates one element of DER data without decoding the whole structure,
// for example the subject of a certificate: "!SEQ{!SEQ{?CC0!INT!SEQ!ANY!SEQ!SEQ".
//   "!XXX" / "?XXX"  a mandatory / optional element with code XXX; consecutive tokens
//                    walk forward through sibling elements, and an optional token that
//                    is absent costs no element
//   "{"              step into the value part of the current element
//   "0"-"9", "A"-"F" replace the current data by its n-th TLV
// Codes: BOO INT BIT OCT NUL OID ENU UT8 NUM PRI T61 IA5 UTC GTM UNI BMP SEQ SET, ANY for
// any present element, and tag codes AP AC CP CC PP PC followed by a digit (application,
// context-specific, private; primitive or constructed). Other characters are skipped.

// The element the path designates with found true, or an empty element with found false.
CDerElement ApplySlice(const CDerElement& data, std::string_view path, bool& found);

// Paths of the TBSCertificate members inside a certificate.
enum X509Slice : size_t {
    kX509Version,
    kX509SerialNumber,
    kX509Signature,
    kX509Issuer,
    kX509Validity,
    kX509Subject,
    kX509SubjectPublicKeyInfo,
    kX509IssuerUniqueId,
    kX509SubjectUniqueId,
    kX509Extensions,
    kX509SliceCount
};
extern const char* const kX509SlicePaths[kX509SliceCount];
