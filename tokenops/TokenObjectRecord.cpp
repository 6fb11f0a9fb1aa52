/*
 * Turns what a search finds about an object, its class and its label bytes, into the list's kind
 * and text.
 */
#include "tokenops/TokenObjectRecord.h"

#include <wx/intl.h>
#include <wx/strconv.h>

TokenObjectKind KindOfClass(CK_OBJECT_CLASS objectClass)
{
    switch (objectClass) {
    case CKO_PUBLIC_KEY:
        return KIND_PUBLIC_KEY;
    case CKO_PRIVATE_KEY:
        return KIND_PRIVATE_KEY;
    case CKO_SECRET_KEY:
        return KIND_SECRET_KEY;
    case CKO_CERTIFICATE:
        return KIND_CERTIFICATE;
    case CKO_DATA:
        return KIND_DATA;
    default:
        return KIND_OTHER;
    }
}

wxString LabelText(const unsigned char* bytes, size_t length)
{
    if (length == 0)
        return _("unspecified");
    const char* text = reinterpret_cast<const char*>(bytes);
    const wxString decoded = wxString::FromUTF8(text, length);
    // FromUTF8 gives an empty string for invalid UTF-8, so an empty result from a nonempty label
    // means the bytes are read as ISO 8859-1.
    return decoded.empty() ? wxString(text, wxConvISO8859_1, length) : decoded;
}
