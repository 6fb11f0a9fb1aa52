#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ByteBuffer.h"

// Object identifiers travel as DER contents (the octets inside the 06 element); these
// convert them to and from dotted text.

// The base-128 encoding of one sub-identifier.
CByteBuffer EncodeBase128(uint64_t arc);

// DER contents of a dotted identifier such as "2.5.29.15". Fails, leaving out unchanged,
// for an empty text, fewer than two arcs, an empty or non-decimal arc, an arc beyond
// 32 bits, a first arc above 2, or a second arc above 39 under a first arc of 0 or 1.
bool ParseDottedOid(const char* text, CByteBuffer& out);

// Dotted text of DER contents. Fails, leaving text unchanged, for empty contents or an
// arc beyond 64 bits. An unfinished last sub-identifier adds nothing.
bool OidToText(const CByteBuffer& contents, CByteBuffer& text);

struct DnAttributeName {
    const char* oid;
    const char* shortName;
};

// The distinguished-name attribute types the program names, searched first to last.
constexpr size_t kDnAttributeNameCount = 24;
extern const DnAttributeName kDnAttributeNames[kDnAttributeNameCount];

// The short name of an attribute type given as DER contents; "" when the table has none.
const char* LookupDnShortName(const CByteBuffer& contents);
