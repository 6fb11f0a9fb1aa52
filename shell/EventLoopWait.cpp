#include "shell/EventLoopWait.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <system_error>
#include <thread>
#include <wx/evtloop.h>
#include <wx/timer.h>

namespace {

// How often a wait looks at its condition; short enough that nobody notices.
constexpr int kCheckMilliseconds = 20;

}  // namespace

bool WaitInEventLoop(const std::function<bool()>& done)
{
    if (done())
        return true;
    wxGUIEventLoop loop;
    wxTimer check;
    check.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        // Ending a loop that is not the innermost one would end another box's loop instead: the
        // wait ends once the boxes opened inside it have gone.
        if (done() && wxEventLoopBase::GetActive() == &loop)
            loop.Exit();
    });
    check.Start(kCheckMilliseconds);
    loop.Run();
    check.Stop();
    return done();
}

bool PauseInEventLoop(unsigned milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    return WaitInEventLoop([end] { return std::chrono::steady_clock::now() >= end; });
}

std::optional<CK_RV> CallModuleOffGuiThread(std::function<CK_RV()> call)
{
    struct Outcome {
        std::atomic<bool> done {false};
        CK_RV rv = CKR_GENERAL_ERROR;
    };
    // Shared with the thread: a wait cut short leaves the thread to finish on its own.
    auto outcome = std::make_shared<Outcome>();
    std::thread caller;
    try {
        caller = std::thread([outcome, call = std::move(call)] {
            outcome->rv = call();
            outcome->done = true;
        });
    } catch (const std::system_error&) {
        return CKR_HOST_MEMORY;
    }
    if (!WaitInEventLoop([&outcome] { return outcome->done.load(); })) {
        caller.detach();
        return std::nullopt;
    }
    caller.join();
    return outcome->rv;
}
