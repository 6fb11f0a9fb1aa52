#pragma once

#include <wx/string.h>

#include "certs/asn1/X509Queries.h"
#include "core/ByteBuffer.h"

// The text of a name attribute's or a principal name's content octets, read by their string
// type. Names are what a user checks a certificate by, so every byte shows: a character
// that its encoding cannot carry (a bad UTF-8 sequence, a lone surrogate, a code point
// beyond U+10FFFF, a cut last character) becomes U+FFFD, and a zero character is shown as
// the two characters "\0", so that "admin@corp\0.evil.com" never passes for "admin@corp".
// TeletexString, PrintableString and IA5String bytes are ISO 8859-1 characters.
wxString NameValueText(const CByteBuffer& bytes, DnStringKind kind);
