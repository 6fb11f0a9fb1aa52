#pragma once

#include <cstdint>

#include <p11-kit/pkcs11.h>
#include <wx/string.h>

// The messages that the PIN workers share, translated at the point of use.

// The busy text while a PIN of that kind changes; empty for an unknown kind.
wxString ChangingText(int32_t kind);
// The text of CKR_PIN_LOCKED for a PIN of that kind, without the code.
wxString LockedText(int32_t kind);
// The text of a worker's result with its code: the rows the PIN workers have in common, the
// two PIN-pad codes, and "Device error" for every other code.
wxString PinOperationErrorText(CK_RV code);
