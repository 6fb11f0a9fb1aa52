#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <p11-kit/pkcs11.h>

// Waits on the GUI thread that never block it: each runs an ordinary nested event loop, so that
// painting, token events, timers and a shut-down go on meanwhile. A shut-down that ends the
// innermost loop ends the wait too, and the caller learns that it was cut short; except the wait
// for a write the user confirmed, which the shut-down waits for instead.

// What a module call made off the GUI thread does to the token. A read may be cut short: its
// answer is dropped and the call finishes alone. A write never is: cutting it short would end the
// program with the token half written, or with what the user confirmed never done (an unlock
// response spent with the PIN still locked). Its whole sequence of calls goes in the one call, so
// that it either runs to its end or never starts.
enum class ModuleCallKind { Read, Write };

// Runs the event loop until done() holds or the loop is asked to end; whether done() held.
// done() is looked at when the loop falls idle, never on a clock: whatever makes it hold from
// another thread wakes the loop (wxWakeUpIdle).
bool WaitInEventLoop(const std::function<bool()>& done);

// Keeps the event loop running for that long, or until the loop is asked to end; false then.
bool PauseInEventLoop(unsigned milliseconds);

// Makes a module call that may block for long (a PIN pad waits for the user) on a thread of its
// own while the GUI thread waits in the event loop. Nothing when a read's wait was asked to end
// first: the call then finishes on its own and its answer is dropped. A write's answer always
// comes back, unless no thread could be started for it (CKR_HOST_MEMORY).
std::optional<CK_RV> CallModuleOffGuiThread(std::function<CK_RV()> call, ModuleCallKind kind = ModuleCallKind::Read);

// Starts a module call on a thread of its own and does not wait for it, for a clean-up where no
// wait can run (a window's destructor): the call is counted with the cut-short ones above until
// it returns, and every login and initialisation waits for it (core/ModuleCleanUps.h). Nothing
// is called when no thread can be started.
void StartModuleCallOffGuiThread(std::function<void()> call);

// Whether one of these waits is under way: a close must not delete windows under it.
bool WaitsRunning();

// Whether the running loop is the innermost of these waits' own.
bool WaitLoopIsRunning();

// Ends the innermost of these waits when its loop is the running one, unless it waits for a
// write, which ends by itself when the write has (its thread wakes the loop); whether the running
// loop was such a wait. A shut-down ends them as it ends boxes, from the innermost out, and takes
// its next step only once the running loop is no longer a wait.
bool EndInnermostWait();

// Ends the innermost of these waits when its loop is the running one and it waits for a read: the
// user gave up on it (Cancel on its busy box). The caller learns that the wait was cut short, as
// after a shut-down, and the program goes on. Whether such a wait was ended; a write's never is.
bool CancelInnermostRead();

// Whether a module call whose wait was cut short is still inside the module, which must then
// stay loaded under it until the program ends.
bool ModuleCallsStillRunning();

// As CallModuleOffGuiThread, for a call that gives a value. Nothing when the wait was cut short
// (a read's only) or no thread could be started for it.
template <class T>
std::optional<T> CallOffGuiThread(std::function<T()> call, ModuleCallKind kind)
{
    // Shared with the thread, which a cut-short wait leaves behind.
    auto result = std::make_shared<std::optional<T>>();
    const std::optional<CK_RV> rv = CallModuleOffGuiThread(
        [call = std::move(call), result] {
            *result = call();
            return CKR_OK;
        },
        kind);
    if (!rv)
        return std::nullopt;
    // The thread has been joined: the value is this thread's alone now.
    return *result;
}

// A read that gives a value: the token's card, a reader.
template <class T>
std::optional<T> ReadOffGuiThread(std::function<T()> read)
{
    return CallOffGuiThread<T>(std::move(read), ModuleCallKind::Read);
}

// A write the user confirmed, with its whole sequence of calls, that gives a value; nothing only
// when no thread could be started for it.
template <class T>
std::optional<T> WriteOffGuiThread(std::function<T()> write)
{
    return CallOffGuiThread<T>(std::move(write), ModuleCallKind::Write);
}
