#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <p11-kit/pkcs11.h>

// Waits on the GUI thread that never block it: each runs an ordinary nested event loop, so that
// painting, token events, timers and a shut-down go on meanwhile. A shut-down that ends the
// innermost loop ends the wait too, and the caller learns that it was cut short; except the wait
// for a call that runs to its end, which the shut-down waits for instead.

// What the wait for a module call made off the GUI thread may do when it is asked to end before
// the call has. A call's kind follows from what its late end would still change, not from
// whether it reads or writes.
enum class ModuleCallKind {
    // The user may give the wait up (Cancel on its busy box), and a shut-down cuts it short: the
    // answer is dropped and the call finishes alone. Only for a call whose late end changes nothing
    // that the token, its PIN counters, its sessions or the program's login state keep, or whose
    // wait undoes what it leaves (a session opened late is closed).
    MayBeGivenUp,
    // Only a shut-down cuts the wait short, the program ending and the call with it; its box says
    // that it cannot be stopped. A login, whose late end would spend a PIN try unseen or log in a
    // session nobody uses; a logout, whose late end would log out a login made after it.
    EndsOnlyWithTheProgram,
    // Nothing cuts the wait short: a shut-down waits for the call's end. A write the user
    // confirmed: cutting it short would end the program with the token half written, or with what
    // the user confirmed never done (an unlock response spent with the PIN still locked). Its whole
    // sequence of calls goes in the one call, so that it either runs to its end or never starts.
    RunsToItsEnd,
};

// Runs the event loop until done() holds or the loop is asked to end; whether done() held.
// done() is looked at when the loop falls idle, never on a clock: whatever makes it hold from
// another thread wakes the loop (wxWakeUpIdle).
bool WaitInEventLoop(const std::function<bool()>& done);

// Keeps the event loop running for that long, or until the loop is asked to end; false then.
bool PauseInEventLoop(unsigned milliseconds);

// Makes a module call that may block for long (a PIN pad waits for the user) on a thread of its
// own while the GUI thread waits in the event loop. Nothing when the wait was asked to end first,
// as its kind allows: the call then finishes on its own, its answer dropped, and undo, when given,
// runs on the call's thread with that answer to take back what the call left (a session it opened).
// A call that answers as its wait ends counts as answered, undone never. The answer always comes
// back from a call that runs to its end, unless no thread could be started for it (CKR_HOST_MEMORY).
std::optional<CK_RV> CallModuleOffGuiThread(std::function<CK_RV()> call, ModuleCallKind kind,
                                            std::function<void(CK_RV)> undo = {});

// Starts a module call on a thread of its own and does not wait for it, for a clean-up where no
// wait can run (a window's destructor): the call is counted with the cut-short ones above until
// it returns, and every login and initialisation waits for it (core/ModuleCleanUps.h). Nothing
// is called when no thread can be started.
void StartModuleCallOffGuiThread(std::function<void()> call);

// Whether one of these waits is under way: a close must not delete windows under it.
bool WaitsRunning();

// Whether the running loop is the innermost of these waits' own.
bool WaitLoopIsRunning();

// Ends the innermost of these waits when its loop is the running one, unless its call runs to its
// end: that wait ends by itself when the call has (its thread wakes the loop); whether the running
// loop was such a wait. A shut-down ends them as it ends boxes, from the innermost out, and takes
// its next step only once the running loop is no longer a wait.
bool EndInnermostWait();

// Ends the innermost of these waits when its loop is the running one and its call may be given
// up: the user gave up on it (Cancel on its busy box). The caller learns that the wait was cut
// short, as after a shut-down, and the program goes on. Whether such a wait was ended. When none
// was, the Cancel came while its box was still being shown, before the wait it stands over began:
// the next wait whose call may be given up then ends as it begins, unless ForgetGiveUp() comes first.
bool GiveUpInnermostWait();

// The box whose Cancel no wait took has gone.
void ForgetGiveUp();

// Whether a thread of a module call whose wait was cut short is still at work: in the module, or on
// its way out of the program's objects; the process then ends without its libraries' clean-up.
bool ModuleCallsStillRunning();

// As CallModuleOffGuiThread, for a call that gives a value. Nothing when the wait was cut short
// (as its kind allows) or no thread could be started for it.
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
