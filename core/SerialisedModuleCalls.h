#pragma once

#include <p11-kit/pkcs11.h>

// A function list in front of the loaded module's own that lets one call at a time into it.
// Some modules corrupt their memory when two threads call them at once, whatever locking they
// are told they may use; the program calls from the GUI thread, the token monitor and workers.
// Only the product's own module, made to take calls from several threads, is called freely.
// The calls that wait for the user or for an event are passed straight through, so that a
// PIN pad or a slot-event wait never holds up another thread's call: C_WaitForSlotEvent, and
// C_Login, C_InitToken, C_InitPIN and C_SetPIN without a PIN (the token's own keypad or finger
// sensor takes it). Their callers run off the GUI thread or wait in its event loop. C_Login and
// C_InitToken wait for the logouts left to clean-up threads first (core/ModuleCleanUps.h).
class CSerialisedModuleCalls {
public:
    // The list to hand out in place of the module's one, which must outlive every call made
    // through it; null gives null.
    static CK_FUNCTION_LIST_PTR Wrap(CK_FUNCTION_LIST_PTR module);
    // No call goes to the module any more: calls that come late get CKR_CRYPTOKI_NOT_INITIALIZED.
    static void Release();
};
