#include "shell/EventLoopWait.h"

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/timer.h>

#include "core/ModuleCleanUps.h"
#include "shell/ModalDialogTracker.h"

namespace {

struct WaitUnderWay {
    wxGUIEventLoop* loop;
    ModuleCallKind kind;
};

// The waits under way on the GUI thread, innermost last.
std::vector<WaitUnderWay> g_waits;

// Module calls made off the GUI thread that have not returned yet.
std::atomic<int> g_callsRunning {0};

// A Cancel that came before the wait it was meant for had begun.
bool g_giveUpPending = false;

class CRunningWait {
public:
    CRunningWait(wxGUIEventLoop& loop, ModuleCallKind kind) { g_waits.push_back({&loop, kind}); }
    ~CRunningWait() { g_waits.pop_back(); }
    CRunningWait(const CRunningWait&) = delete;
    CRunningWait& operator=(const CRunningWait&) = delete;
};

// Starts the call on a thread of its own, counted among the calls still running until it returns.
std::optional<std::thread> StartCountedCall(std::function<void()> call)
{
    ++g_callsRunning;
    try {
        return std::thread([call = std::move(call)] {
            call();
            --g_callsRunning;
            wxWakeUpIdle();
        });
    } catch (const std::system_error&) {
        --g_callsRunning;
        return std::nullopt;
    }
}

bool WaitInEventLoop(const std::function<bool()>& done, ModuleCallKind kind)
{
    if (done())
        return true;
    if (kind == ModuleCallKind::MayBeGivenUp && g_giveUpPending) {
        g_giveUpPending = false;
        return false;
    }
    wxGUIEventLoop loop;
    // Looked at whenever the loop falls idle: after its events, after a box opened inside the
    // wait has gone, and when what the wait is for wakes it. Ending a loop that is not the
    // innermost one would end another box's loop instead: the wait ends once those have gone.
    const auto check = [&](wxIdleEvent& event) {
        event.Skip();
        if (done() && wxEventLoopBase::GetActive() == &loop)
            loop.Exit();
    };
    wxTheApp->Bind(wxEVT_IDLE, check);
    // A box's loop encloses this one where no wait of this module runs in between.
    wxEventLoopBase* const enclosing = wxEventLoopBase::GetActive();
    const wxWeakRef<wxDialog> box = WaitLoopIsRunning() ? nullptr : CModalDialogTracker::InnermostRunningBox();
    {
        const CRunningWait running(loop, kind);
        loop.Run();
    }
    wxTheApp->Unbind(wxEVT_IDLE, check);
    CModalDialogTracker::EndLoopOfBoxEndedMeanwhile(box.get(), enclosing);
    return done();
}

}  // namespace

bool WaitInEventLoop(const std::function<bool()>& done)
{
    return WaitInEventLoop(done, ModuleCallKind::MayBeGivenUp);
}

bool PauseInEventLoop(unsigned milliseconds)
{
    bool elapsed = false;
    wxTimer end;
    end.Bind(wxEVT_TIMER, [&elapsed](wxTimerEvent&) {
        elapsed = true;
        wxWakeUpIdle();
    });
    end.StartOnce(static_cast<int>(milliseconds));
    return WaitInEventLoop([&elapsed] { return elapsed; });
}

std::optional<CK_RV> CallModuleOffGuiThread(std::function<CK_RV()> call, ModuleCallKind kind,
                                            std::function<void(CK_RV)> undo)
{
    enum Stage { Running, Answered, GivenUp };
    struct Outcome {
        // Which of the call's answer and the wait's end came first decides whether the answer is
        // used or undone: never both, never neither.
        std::atomic<Stage> stage {Running};
        CK_RV rv = CKR_GENERAL_ERROR;
    };
    // Shared with the thread: a wait cut short leaves the thread to finish on its own.
    auto outcome = std::make_shared<Outcome>();
    std::optional<std::thread> caller =
        StartCountedCall([outcome, call = std::move(call), undo = std::move(undo)] {
            outcome->rv = call();
            Stage running = Running;
            if (!outcome->stage.compare_exchange_strong(running, Answered) && undo)
                undo(outcome->rv);
        });
    if (!caller)
        return CKR_HOST_MEMORY;
    Stage running = Running;
    if (!WaitInEventLoop([&outcome] { return outcome->stage.load() == Answered; }, kind) &&
        outcome->stage.compare_exchange_strong(running, GivenUp)) {
        caller->detach();
        return std::nullopt;
    }
    caller->join();
    return outcome->rv;
}

void StartModuleCallOffGuiThread(std::function<void()> call)
{
    CModuleCleanUps::Begin();
    std::optional<std::thread> caller = StartCountedCall([call = std::move(call)] {
        call();
        CModuleCleanUps::End();
    });
    if (caller)
        caller->detach();
    else
        CModuleCleanUps::End();
}

bool WaitsRunning()
{
    return !g_waits.empty();
}

bool WaitLoopIsRunning()
{
    return !g_waits.empty() && wxEventLoopBase::GetActive() == g_waits.back().loop;
}

bool EndInnermostWait()
{
    if (g_waits.empty() || wxEventLoopBase::GetActive() != g_waits.back().loop)
        return false;
    if (g_waits.back().kind != ModuleCallKind::RunsToItsEnd)
        g_waits.back().loop->Exit();
    return true;
}

bool GiveUpInnermostWait()
{
    if (!WaitLoopIsRunning()) {
        g_giveUpPending = true;
        return false;
    }
    if (g_waits.back().kind != ModuleCallKind::MayBeGivenUp)
        return false;
    g_waits.back().loop->Exit();
    return true;
}

void ForgetGiveUp()
{
    g_giveUpPending = false;
}

bool ModuleCallsStillRunning()
{
    return g_callsRunning.load() > 0;
}
