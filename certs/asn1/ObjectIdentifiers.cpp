/*
 * Converts object identifiers between dotted text and DER content octets, and maps
 * distinguished-name attribute types to short names. ParseDottedOid joins one EncodeBase128 group
 * per sub-identifier, and OidToText reads those groups back. LookupDnShortName parses the table's
 * dotted identifiers into a static array on its first call. It then compares contents against that
 * array in table order, so the first matching row wins.
 */
#include "certs/asn1/ObjectIdentifiers.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

// Row order is the order LookupDnShortName searches in. Each oid must parse with ParseDottedOid
// for its row to be found.
const DnAttributeName kDnAttributeNames[kDnAttributeNameCount] = {
    {"2.5.4.41", "name"},
    {"2.5.4.4", "sn"},
    {"2.5.4.42", "givenName"},
    {"2.5.4.43", "initials"},
    {"2.5.4.44", "generationQualifier"},
    {"2.5.4.3", "cn"},
    {"2.5.4.7", "l"},
    {"2.5.4.8", "s"},
    {"2.5.4.10", "o"},
    {"2.5.4.11", "ou"},
    {"2.5.4.12", "title"},
    {"2.5.4.46", "dnQualifier"},
    {"2.5.4.6", "c"},
    {"2.5.4.5", "serialNumber"},
    {"2.5.4.65", "pseudonym"},
    {"0.9.2342.19200300.100.1.25", "dc"},
    {"1.2.840.113549.1.9.1", "e"},
    {"0.9.2342.19200300.100.1.1", "uid"},
    {"2.5.4.17", "postalCode"},
    {"2.5.4.15", "businessCategory"},
    {"2.5.4.9", "streetAddress"},
    {"2.5.4.20", "telephoneNumber"},
    {"2.5.4.16", "postalAddress"},
    {"2.5.4.51", "houseIdentifier"},
};

CByteBuffer EncodeBase128(uint64_t arc)
{
    // Ten bytes hold any 64-bit arc at seven bits per byte.
    unsigned char bytes[10];
    size_t first = sizeof bytes - 1;
    // The last byte has its top bit clear, and every earlier byte has 0x80 set to mark
    // continuation. For example, 840 encodes as 86 48.
    bytes[first] = static_cast<unsigned char>(arc & 0x7F);
    while (arc >= 0x80) {
        arc >>= 7;
        bytes[--first] = static_cast<unsigned char>((arc & 0x7F) | 0x80);
    }
    return CByteBuffer(bytes + first, sizeof bytes - first);
}

bool ParseDottedOid(const char* text, CByteBuffer& out)
{
    if (text == nullptr || *text == '\0')
        return false;
    std::vector<uint64_t> arcs;
    for (const char* p = text;;) {
        if (*p < '0' || *p > '9')
            return false;
        uint64_t arc = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            arc = arc * 10 + static_cast<uint64_t>(*p - '0');
            // Checking after each digit keeps arc at most UINT32_MAX * 10 + 9, far from 64-bit
            // overflow.
            if (arc > UINT32_MAX)
                return false;
        }
        arcs.push_back(arc);
        if (*p == '\0')
            break;
        // Any separator other than '.' fails. A trailing '.' fails on the next pass, because '\0'
        // is not a digit.
        if (*p++ != '.')
            return false;
    }
    // These limits make arcs[0] * 40 + arcs[1] decode back uniquely: 2.5 gives 85, and 1.2 gives
    // 42.
    if (arcs.size() < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] >= 40))
        return false;

    // The first two arcs share one sub-identifier, which may take several octets.
    CByteBuffer contents = EncodeBase128(arcs[0] * 40 + arcs[1]);
    for (size_t i = 2; i < arcs.size(); ++i)
        contents.Append(EncodeBase128(arcs[i]));
    out = contents;
    return true;
}

bool OidToText(const CByteBuffer& contents, CByteBuffer& text)
{
    if (contents.IsEmpty())
        return false;
    std::string dotted;
    char piece[24];
    uint64_t accumulator = 0;
    bool first = true;
    for (size_t i = 0; i < contents.GetSize(); ++i) {
        const unsigned char byte = contents.Data()[i];
        // The overflow check runs before seven more bits are shifted in.
        if (accumulator > (UINT64_MAX >> 7))
            return false;
        accumulator = (accumulator << 7) | (byte & 0x7F);
        // A set top bit means the sub-identifier continues in the next byte.
        if (byte & 0x80)
            continue;
        if (first) {
            // The first sub-identifier splits back into two arcs. Below 40 gives 0.x and below 80
            // gives 1.x; anything else is 2.(v-80), so 85 becomes 2.5 and 1079 becomes 2.999.
            const uint64_t top = accumulator < 40 ? 0 : accumulator < 80 ? 1 : 2;
            // The widest piece is a one-digit top arc, a dot and twenty digits, which fits in 24
            // chars with the terminator.
            std::snprintf(piece, sizeof piece, "%" PRIu64 ".%" PRIu64, top, accumulator - 40 * top);
            first = false;
        } else {
            std::snprintf(piece, sizeof piece, ".%" PRIu64, accumulator);
        }
        dotted += piece;
        accumulator = 0;
    }
    // If no byte ended a sub-identifier, for example when every byte has its top bit set, nothing
    // was decoded.
    if (first)
        return false;
    text = CByteBuffer(dotted.data(), dotted.size());
    return true;
}

const char* LookupDnShortName(const CByteBuffer& contents)
{
    // The table is parsed once, on the first call, and reused after that.
    static const std::array<CByteBuffer, kDnAttributeNameCount> parsed = [] {
        std::array<CByteBuffer, kDnAttributeNameCount> rows;
        for (size_t i = 0; i < kDnAttributeNameCount; ++i)
            ParseDottedOid(kDnAttributeNames[i].oid, rows[i]);
        return rows;
    }();
    for (size_t i = 0; i < kDnAttributeNameCount; ++i) {
        if (parsed[i].IsEqual(contents))
            return kDnAttributeNames[i].shortName;
    }
    return "";
}
