#pragma once

#include "core/ByteBuffer.h"
#include "certs/asn1/Pkcs6.h"

// Readers of a decoded certificate's names and extensions.

// The string type of a name attribute's value.
enum class DnStringKind { Teletex = 0, Printable = 1, Universal = 2, Utf8 = 3, Bmp = 4, Ia5 = 5 };

// One decoded name attribute: its short name (or the dotted identifier when the program
// has no name for it), the content octets of its value and their string type. False when
// the type has no value, or the value is missing or is a BIT STRING.
bool DescribeDnAttribute(const pkcs6::AttributeValueAssertion& attribute, CByteBuffer& name, CByteBuffer& bytes,
                         DnStringKind& kind);

// Decodes the first key usage extension into keyUsage, whose named bits the caller has
// set up; false without such an extension or when its value is not a BIT STRING.
bool ReadKeyUsage(const pkcs6::Certificate& certificate, bool& critical, pkcs6::KeyUsage& keyUsage);

// Whether the first extended key usage extension lists the purpose (DER contents).
bool HasExtendedKeyUsage(const pkcs6::Certificate& certificate, const CByteBuffer& purpose);

// The user principal name of the subject alternative names: the UTF8String content of the
// first UPN otherName (empty when it holds another string type). False when there is none.
bool GetUserPrincipalName(const pkcs6::Certificate& certificate, CByteBuffer& name);
