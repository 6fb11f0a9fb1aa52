#pragma once

#include <p11-kit/pkcs11.h>
#include <wx/string.h>

// The name that the PKCS #11 standard gives a result, "CKR_PIN_LOCKED": what support looks up,
// where a number would send them to the wrong table. A result the standard does not name (a
// module's own, from CKR_VENDOR_DEFINED on) is given as its number, "0x80000001".
wxString Pkcs11ResultName(CK_RV rv);
