#include <sys/wait.h>

#include <wx/frame.h>
#include <wx/statbmp.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "shell/BusyBox.h"
#include "shell/BusyDialog.h"
#include "core/ThreadEvent.h"
#include "shell/DialogDispatcher.h"
#include "shell/DialogRequests.h"
#include "shell/DialogTitleRoom.h"
#include "shell/ShutdownSignal.h"
#include "shell/ToolkitSymbols.h"
#include "shell/tests/CallWaitingFor.h"
#include "testing/GuiTest.h"

using namespace testing_support;

namespace {

class BusyDialogTest : public GuiTest {};

// The one wording of every box without Cancel: true of a change and of a login alike.
const wxString kCannotBeStopped = "This cannot be stopped once it has begun.";

// Whether the X server has the box mapped, asked of the server itself. The search dies of an X
// error, finding nothing, when some window goes away while it looks: it is asked again then.
bool BoxOnScreen()
{
    const char* search = "answer=$(xdotool search --onlyvisible --name '^Working\\.\\.\\.$' 2>&1); "
                         "case $answer in *'X Error'*) exit 2 ;; *[0-9]*) exit 0 ;; esac; exit 1";
    int status = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        status = std::system(search);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 2)
            break;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Waits until the X server has handled every request the toolkit made and sent back its notices.
void SyncWithTheServer()
{
    using DefaultDisplay = void* (*)();
    using Sync = void (*)(void*);
    const auto display = LookupToolkit<DefaultDisplay>("gdk_display_get_default");
    const auto sync = LookupToolkit<Sync>("gdk_display_sync");
    ASSERT_TRUE(display && sync);
    sync(display());
}

TEST_F(BusyDialogTest, ShowsTheMessageWithTheInformationIcon)
{
    wxFrame frame(nullptr, wxID_ANY, "Owner", wxPoint(50, 50), wxSize(500, 400));
    CBusyDialog busy(&frame, ModuleCallKind::MayBeGivenUp);
    EXPECT_FALSE(busy.IsShown());
    EXPECT_EQ(busy.GetTitle(), "Working...");
    EXPECT_EQ(Labels(&busy), std::vector<wxString>{" "});
    EXPECT_TRUE(SamePixels(FindControls<wxStaticBitmap>(&busy).at(0)->GetBitmap(),
                           wxArtProvider::GetBitmap(wxART_INFORMATION, wxART_OTHER)));
    const wxString message = "Searching for private objects on the token, please wait...";
    busy.SetMessage(message);
    EXPECT_FALSE(busy.IsShown());
    EXPECT_EQ(Labels(&busy), std::vector<wxString>{message});
    auto* text = FindControlByLabel<wxStaticText>(&busy, message);
    EXPECT_GE(busy.GetClientSize().GetWidth(), text->GetSize().GetWidth());
    const wxPoint centre = busy.GetRect().GetPosition() + busy.GetSize() / 2;
    const wxPoint frameCentre = frame.GetRect().GetPosition() + frame.GetSize() / 2;
    EXPECT_NEAR(centre.x, frameCentre.x, 2);
    EXPECT_NEAR(centre.y, frameCentre.y, 2);
}

TEST_F(BusyDialogTest, UserCannotCloseIt)
{
    wxFrame frame(nullptr, wxID_ANY, "Owner");
    frame.Show();
    auto* busy = new CBusyDialog(&frame, ModuleCallKind::RunsToItsEnd);
    busy->SetMessage("Working hard");
    busy->Show();
    EXPECT_FALSE(busy->HasFlag(wxCLOSE_BOX));
    EXPECT_FALSE(busy->HasFlag(wxSYSTEM_MENU));
    // The window manager's close request (Alt+F4, the title bar) and Escape.
    EXPECT_FALSE(busy->Close());
    Keyboard(busy).Press(WXK_ESCAPE);
    ProcessPendingEvents();
    EXPECT_TRUE(busy->IsShown());
    busy->Hide();
    busy->Destroy();
}

// A pin-pad login the user cancels at once shows the box and hides it before the X server's
// notice of the first show comes back. The box must stay hidden and show again next time.
TEST_F(BusyDialogTest, ABoxHiddenAtOnceStaysHiddenAndShowsAgain)
{
    wxFrame frame(nullptr, wxID_ANY, "Owner");
    frame.Show();
    auto* busy = new CBusyDialog(&frame, ModuleCallKind::EndsOnlyWithTheProgram);
    for (int round = 0; round < 3; ++round) {
        busy->SetMessage("Waiting for external authentication...");
        busy->Show();
        busy->Hide();
        // The server's map and unmap notices have come back once a round trip to it has ended;
        // the loop then runs a while to handle them.
        SyncWithTheServer();
        RunEventLoopUntil([] { return false; }, std::chrono::milliseconds(300));
        EXPECT_FALSE(busy->IsShown()) << "round " << round;
        EXPECT_FALSE(BoxOnScreen()) << "round " << round;
        busy->Show();
        EXPECT_TRUE(RunEventLoopUntil(BoxOnScreen)) << "round " << round;
        EXPECT_TRUE(busy->IsShown());
        busy->Hide();
        EXPECT_TRUE(RunEventLoopUntil([] { return !BoxOnScreen(); })) << "round " << round;
    }
    busy->Destroy();
}

// The busy box on screen over that owner; null when none is.
CBusyDialog* ShownBox(wxWindow* owner)
{
    for (CBusyDialog* box : FindControls<CBusyDialog>(owner))
        if (box->IsShown())
            return box;
    return nullptr;
}

// Runs the action once the event loop runs a wait (the busy box's constructor yields before it).
class ActionInTheWait {
public:
    explicit ActionInTheWait(std::function<void()> action) : m_action(std::move(action))
    {
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            if (m_acted || !WaitsRunning())
                return;
            m_acted = true;
            m_timer.Stop();
            m_action();
        });
        m_timer.Start(20);
    }

private:
    std::function<void()> m_action;
    wxTimer m_timer;
    bool m_acted = false;
};

// The box over a read offers Cancel, which has the focus; Cancel, Escape and the window manager's
// close each give up the wait, which the caller learns as a wait cut short; nothing else ends.
TEST_F(BusyDialogTest, ReadsBoxGivesUpTheWaitOnCancelEscapeAndItsClose)
{
    wxFrame frame(nullptr, wxID_ANY, "Owner");
    frame.Show();
    const std::function<void(CBusyDialog&)> ways[] = {
        [](CBusyDialog& box) { Click(FindControl<wxButton>(&box, wxID_CANCEL)); },
        [](CBusyDialog& box) { Keyboard(FindControl<wxButton>(&box, wxID_CANCEL)).Press(WXK_ESCAPE); },
        [](CBusyDialog& box) { EXPECT_FALSE(box.Close()); },
    };
    for (const auto& giveUp : ways) {
        const auto release = std::make_shared<std::atomic<bool>>(false);
        const ActionInTheWait act([&] {
            CBusyDialog* box = ShownBox(&frame);
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(box->HasFlag(wxCLOSE_BOX));
            auto* cancel = FindControl<wxButton>(box, wxID_CANCEL);
            ASSERT_NE(cancel, nullptr);
            EXPECT_EQ(cancel->GetLabel(), "&Cancel");
            ASSERT_TRUE(RunEventLoopUntil([&] { return wxWindow::FindFocus() == cancel; }));
            giveUp(*box);
        });
        const std::optional<int> read = CallBehindBusyBox<int>(&frame, "Reading the token...",
                                                               ModuleCallKind::MayBeGivenUp, CallWaitingFor(release));
        EXPECT_FALSE(read.has_value());
        EXPECT_EQ(ShownBox(&frame), nullptr);
        EXPECT_TRUE(frame.IsEnabled());
        EXPECT_FALSE(CShutdownSignal::Raised());
        *release = true;
        EXPECT_TRUE(RunEventLoopUntil([] { return !ModuleCallsStillRunning(); }));
    }
}

// The box over a write the user confirmed says that it cannot be stopped and offers nothing:
// Escape and the window manager's close leave it up, and the write's answer comes back.
TEST_F(BusyDialogTest, WritesBoxSaysItCannotBeStoppedAndCannotBeClosed)
{
    wxFrame frame(nullptr, wxID_ANY, "Owner");
    frame.Show();
    const auto release = std::make_shared<std::atomic<bool>>(false);
    const ActionInTheWait act([&] {
        CBusyDialog* box = ShownBox(&frame);
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(FindControls<wxButton>(box).empty());
        EXPECT_FALSE(box->HasFlag(wxCLOSE_BOX));
        EXPECT_EQ(Labels(box), (std::vector<wxString>{"Changing the label...",
                                                      kCannotBeStopped}));
        EXPECT_FALSE(box->Close());
        Keyboard(box).Press(WXK_ESCAPE);
        ProcessPendingEvents();
        EXPECT_TRUE(box->IsShown());
        *release = true;
    });
    const std::optional<int> written = CallBehindBusyBox<int>(&frame, "Changing the label...",
                                                              ModuleCallKind::RunsToItsEnd, CallWaitingFor(release));
    EXPECT_EQ(written, 7);
    EXPECT_EQ(ShownBox(&frame), nullptr);
}

// Every way the program has of showing a busy box, over each kind of wait: a box over a wait the
// user may give up offers Cancel and says nothing more; every other offers nothing and says, in
// one wording, that its work cannot be stopped. A worker's box stands over a run that ends only
// with the worker, whatever step it shows (a change, a login on the PIN pad, a PIN pad's notice).
TEST_F(BusyDialogTest, EveryBoxWithoutCancelSaysItsWorkCannotBeStopped)
{
    wxFrame frame(nullptr, wxID_ANY, "Owner");
    frame.Show();
    CDialogDispatcher dispatcher(&frame);
    std::optional<CBusyBox> box;
    wxString workerText;
    DialogRequest workerRequest;
    // As a worker's requests reach the dispatcher.
    const auto workerShows = [&](const wxString& text) {
        workerText = text;
        workerRequest.input = &workerText;
        CThreadEvent show(ID_DLG_BUSY_SHOW, &workerRequest);
        dispatcher.ProcessEvent(show);
    };
    const auto workerHides = [&] {
        CThreadEvent hide(ID_DLG_BUSY_HIDE, &workerRequest);
        dispatcher.ProcessEvent(hide);
    };
    const struct {
        const char* name;
        std::function<void()> show;
        std::function<void()> hide;
        bool cancel;
    } ways[] = {
        {"a read", [&] { box.emplace(&frame, "Reading the token...", ModuleCallKind::MayBeGivenUp); },
         [&] { box.reset(); }, true},
        {"a login", [&] { box.emplace(&frame, "Logging in...", ModuleCallKind::EndsOnlyWithTheProgram); },
         [&] { box.reset(); }, false},
        {"a logout", [&] { box.emplace(&frame, "Closing the session...", ModuleCallKind::EndsOnlyWithTheProgram); },
         [&] { box.reset(); }, false},
        {"a write", [&] { box.emplace(&frame, "Changing the label...", ModuleCallKind::RunsToItsEnd); },
         [&] { box.reset(); }, false},
        {"a worker's change", [&] { workerShows("Changing the PIN..."); }, workerHides, false},
        {"a worker's login", [&] { workerShows("Waiting for external authentication..."); }, workerHides, false},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        way.show();
        CBusyDialog* shown = ShownBox(&frame);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(FindControl<wxButton>(shown, wxID_CANCEL) != nullptr, way.cancel);
        const std::vector<wxString> labels = Labels(shown);
        EXPECT_EQ(std::count(labels.begin(), labels.end(), kCannotBeStopped), way.cancel ? 0 : 1);
        EXPECT_EQ(shown->HasFlag(wxCLOSE_BOX), way.cancel);
        way.hide();
        EXPECT_EQ(ShownBox(&frame), nullptr);
    }
    frame.Enable();
}

// Only the box that can be given up has a title bar; however short its message, it is as wide
// as its whole title needs, which the window manager would otherwise cut short ("Wor…g…").
TEST_F(BusyDialogTest, ABoxWithATitleBarIsWideEnoughForItsTitle)
{
    wxFrame frame(nullptr, wxID_ANY, "Owner");
    const struct {
        ModuleCallKind kind;
        bool titled;
    } cases[] = {{ModuleCallKind::MayBeGivenUp, true},
                 {ModuleCallKind::EndsOnlyWithTheProgram, false},
                 {ModuleCallKind::RunsToItsEnd, false}};
    for (const auto& c : cases) {
        CBusyDialog box(&frame, c.kind, [] {});
        box.SetMessage("x");
        EXPECT_EQ(box.HasFlag(wxCAPTION), c.titled);
        if (c.titled) {
            EXPECT_GE(box.GetSize().GetWidth(), CDialogTitleRoom::TitleBarWidth(box));
        }
    }
}

TEST_F(BusyDialogTest, CursorOffEndsEveryLevel)
{
    CBusyDialog::SetBusyCursor(true);
    CBusyDialog::SetBusyCursor(true);
    wxBeginBusyCursor();
    EXPECT_TRUE(wxIsBusy());
    CBusyDialog::SetBusyCursor(false);
    EXPECT_FALSE(wxIsBusy());
    CBusyDialog::SetBusyCursor(false);
    EXPECT_FALSE(wxIsBusy());
}

}  // namespace
