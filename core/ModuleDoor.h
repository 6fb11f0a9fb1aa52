#pragma once

#include <chrono>
#include <string>

#include <p11-kit/pkcs11.h>

// The one way into the loaded token module: a function list in front of the module's own, through
// which every call of the program passes, whichever thread makes it. It knows, for the whole of
// each call, which calls are inside the module, and it is the only way to finalise it: a module
// finalised or unloaded under a call pulls its state or its code from under that call.
//
// Some modules corrupt their memory when two threads call them at once, whatever locking they are
// told they may use: into those it lets one call at a time. Only the product's own module, made
// to take calls from several threads, is called freely. The calls that wait for the user or for
// an event go in beside the others, so that a PIN pad or a slot-event wait never holds up another
// thread's call: C_WaitForSlotEvent, and C_Login, C_InitToken, C_InitPIN and C_SetPIN without a
// PIN (the token's own keypad or finger sensor takes it). Their callers run off the GUI thread or
// wait in its event loop. C_Login and C_InitToken wait for the logouts left to clean-up threads
// first (core/ModuleCleanUps.h).
class CModuleDoor {
public:
    using Clock = std::chrono::steady_clock;

    // Opens the door on that module's list, which must outlive every call made through it; the
    // list to hand out in its place. Null gives null.
    static CK_FUNCTION_LIST_PTR Open(CK_FUNCTION_LIST_PTR module);

    // Turns away every call that has not reached the module yet, now and later, with
    // CKR_CRYPTOKI_NOT_INITIALIZED, and waits until no call is left inside but slot-event waits,
    // which only the module's finalisation ends; whether none is, by the deadline.
    static bool Close(Clock::time_point deadline);
    // Once the door is closed with no call inside but those waits: C_Finalize, on a thread of its
    // own, so that a module that holds its finalisation (a wait of its own that another program
    // holds up) holds its caller no longer than the deadline. Whether C_Finalize has returned by
    // then; false without a call while other calls are still inside.
    static bool Finalize(Clock::time_point deadline);
    // Lets go of the module once no call at all is inside it: its list is never called again and
    // it may be unloaded. Whether it was let go.
    static bool Release();

    // The calls inside the module right now, by name and in the order of the function list
    // ("C_GetTokenInfo, C_WaitForSlotEvent"); empty when there is none.
    static std::string CallsInside();
    // Whether a call other than a slot-event wait is inside the module.
    static bool BusyInside();
};
