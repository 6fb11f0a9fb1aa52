#pragma once

#include <p11-kit/pkcs11.h>

// Sets one attribute of the token's PIN object of that kind while the search that found it
// is still open, then ends the search. found tells whether the search found the object;
// the result is that of the first call that failed (the search's own, CKR_FUNCTION_FAILED
// when it found nothing, or C_SetAttributeValue's).
CK_RV SetPinObjectAttribute(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session, CK_ULONG kind,
                            CK_ATTRIBUTE& attribute, bool& found);
