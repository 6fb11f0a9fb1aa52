#pragma once

#include <functional>
#include <optional>

#include <p11-kit/pkcs11.h>

#include "core/TokenState.h"

class CTrevalo;
class wxString;

// The steps that the certificate and digital ID import workers share. Both run on their own
// thread and reach the user through the application's dialog dispatcher.

// Opens a read-write session on the slot, logs the user in and, with the busy box showing
// busyText, has write put the objects on the token; the user is logged out again whatever
// write answers. For the login the slot's record is re-read before every try, a token whose
// PIN is locked gives CKR_PIN_LOCKED without a prompt, and a wrong PIN is asked for again.
// Nothing when the user gave up at the PIN prompt, otherwise the first failure or write's answer.
std::optional<CK_RV> WriteInLoggedInSession(CTrevalo& application, CK_SLOT_ID slot, const wxString& busyText,
                                            const std::function<CK_RV(CK_SESSION_HANDLE)>& write);

// The start of every report: the busy box goes (also when none was shown) and the slot is
// re-read, which tells the windows how the token stands now. The fresh record, none when
// the slot is gone.
std::optional<CTokenState> EndImportWork(CTrevalo& application, CK_SLOT_ID slot);
