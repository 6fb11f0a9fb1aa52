#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <p11-kit/pkcs11.h>

// Waits on the GUI thread that never block it: each runs an ordinary nested event loop, so that
// painting, token events, timers and a shut-down go on meanwhile. A shut-down that ends the
// innermost loop ends the wait too, and the caller learns that it was cut short.

// Runs the event loop until done() holds or the loop is asked to end; whether done() held.
// done() is looked at when the loop falls idle, never on a clock: whatever makes it hold from
// another thread wakes the loop (wxWakeUpIdle).
bool WaitInEventLoop(const std::function<bool()>& done);

// Keeps the event loop running for that long, or until the loop is asked to end; false then.
bool PauseInEventLoop(unsigned milliseconds);

// Makes a module call that may block for long (a PIN pad waits for the user) on a thread of its
// own while the GUI thread waits in the event loop. Nothing when the wait was asked to end first:
// the call then finishes on its own and its answer is dropped.
std::optional<CK_RV> CallModuleOffGuiThread(std::function<CK_RV()> call);

// As CallModuleOffGuiThread, for a write the user confirmed (a token changed over several calls):
// a shut-down does not end its wait but waits for it, as cutting it short would leave the token
// half written; so its answer always comes. What the write uses may be the caller's own.
CK_RV WriteOffGuiThread(std::function<CK_RV()> write);

// Starts a module call on a thread of its own and does not wait for it, for a clean-up where no
// wait can run (a window's destructor): the call is counted with the cut-short ones above until
// it returns. Nothing is called when no thread can be started.
void StartModuleCallOffGuiThread(std::function<void()> call);

// Blocks until the clean-ups started before (StartModuleCallOffGuiThread) have returned; off the
// GUI thread only. A login waits for them: the token's login is shared by all of the program's
// sessions on it, so a logout among them run later would log the new login out, and a login
// made before it would be refused as one already made.
void AwaitCleanUpCalls();

// Whether one of these waits is under way: a close must not delete windows under it.
bool WaitsRunning();

// Ends the innermost of these waits when its loop is the running one; whether it did, or, for a
// write's wait, whether the caller is to wait for its end. A shut-down ends them as it ends boxes,
// from the innermost out.
bool EndInnermostWait();

// Whether a module call whose wait was cut short is still inside the module, which must then
// stay loaded under it until the program ends.
bool ModuleCallsStillRunning();

// As CallModuleOffGuiThread, for a read that gives a value: the token's card, a reader. Nothing
// when the wait was cut short (or no thread could be started for it).
template <class T>
std::optional<T> ReadOffGuiThread(std::function<T()> read)
{
    // Shared with the thread, which a cut-short wait leaves behind.
    auto result = std::make_shared<std::optional<T>>();
    const std::optional<CK_RV> rv = CallModuleOffGuiThread([read = std::move(read), result] {
        *result = read();
        return CKR_OK;
    });
    if (!rv)
        return std::nullopt;
    // The thread has been joined: the value is this thread's alone now.
    return *result;
}
