#pragma once

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <wx/app.h>

#include <wx/eventfilter.h>

#include "shell/BusyDialog.h"
#include "shell/EventLoopWait.h"
#include "shell/tests/HeldStore.h"
#include "testing/GuiTest.h"
#include "testing/StoreLockHolder.h"
#include "testing/TempRoots.h"
#include "testing/TimeLimits.h"

namespace testing_support {

// From the moment the busy box with that text shows, another process holds the simulated store
// (the files of HeldStore::kReadersAndTokens changed, so the next call waits for it), and a thread
// of the test, once the GUI thread is inside one of its event-loop waits (WaitsRunning), pings the
// X window with that caption (kestrova-x-ping) and has the GUI thread run whileHeld, when given (a
// shut-down's step, say); then it lets go of the store, also when the GUI thread did not answer
// within a hang's limit. A wait that blocks the GUI thread answers no ping while the store is held.
class PingWhileHeld : public wxEventFilter {
public:
    PingWhileHeld(const std::string& caption, const wxString& boxText, std::function<void()> whileHeld = {})
        : m_boxText(boxText), m_whileHeld(std::move(whileHeld))
    {
        const std::string limit = std::to_string(HangLimit(std::chrono::seconds(20)).count());
        RunCommand("timeout " + limit + " xdotool search --sync --onlyvisible --name '^" + caption + "$' >" + Output());
        m_window = ReadTextFile(Output());
        while (!m_window.empty() && (m_window.back() == '\n' || m_window.back() == '\r'))
            m_window.pop_back();
        wxEvtHandler::AddFilter(this);
    }
    ~PingWhileHeld() override
    {
        wxEvtHandler::RemoveFilter(this);
        if (m_pinger.joinable())
            m_pinger.join();
        // A GUI thread that was blocked has whileHeld still queued.
        ProcessPendingEvents();
    }
    PingWhileHeld(const PingWhileHeld&) = delete;
    PingWhileHeld& operator=(const PingWhileHeld&) = delete;

    int FilterEvent(wxEvent& event) override
    {
        auto* box = dynamic_cast<CBusyDialog*>(event.GetEventObject());
        if (m_holder || !box || event.GetEventType() != wxEVT_SHOW || !static_cast<wxShowEvent&>(event).IsShown())
            return Event_Skip;
        bool ours = false;
        for (const wxString& label : Labels(box))
            ours = ours || label == m_boxText;
        if (!ours)
            return Event_Skip;
        m_holder.emplace(HangLimit(std::chrono::seconds(60)));
        m_heldAtTheBox = m_holder->Held() && HeldStore::ChangeFiles(HeldStore::kReadersAndTokens);
        m_pinger = std::thread([this] {
            // The box shows before its wait begins, and the window answers in between.
            const auto end = std::chrono::steady_clock::now() + HangLimit(std::chrono::seconds(10));
            while (!AskGuiThread(WaitsRunning) && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const std::string ping = std::string(KESTROVA_BIN_DIR) + "/kestrova-x-ping " + m_window + " " +
                                     std::to_string(HangLimit(std::chrono::seconds(10)).count());
            m_answered = !m_window.empty() && RunCommand(ping) == 0;
            m_ran = !m_whileHeld || AskGuiThread([this] {
                m_whileHeld();
                return true;
            });
            m_releasedByThePing = m_holder->Release();
        });
        return Event_Skip;
    }

    bool BoxShown() const { return m_holder.has_value(); }
    // Once the ping has ended: whether the window answered it while the store was held from the
    // box on.
    bool Answered()
    {
        if (m_pinger.joinable())
            m_pinger.join();
        return m_heldAtTheBox && m_answered && m_releasedByThePing && m_ran;
    }

private:
    // From the pinging thread: the answer of the GUI thread, which runs the question at once when it
    // waits in its event loop; false when it has not within a hang's limit.
    static bool AskGuiThread(std::function<bool()> question)
    {
        // Shared with the queued call, which a blocked GUI thread runs only after this has given up.
        auto answer = std::make_shared<std::atomic<int>>(-1);
        wxTheApp->CallAfter([question = std::move(question), answer] { *answer = question() ? 1 : 0; });
        const auto end = std::chrono::steady_clock::now() + HangLimit(std::chrono::seconds(10));
        while (*answer < 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return *answer == 1;
    }

    static std::string Output() { return std::string(std::getenv("KESTROVA_MACHINE_ROOT")) + "/x-window.txt"; }

    wxString m_boxText;
    std::function<void()> m_whileHeld;
    std::string m_window;
    std::optional<StoreLockHolder> m_holder;
    std::thread m_pinger;
    bool m_heldAtTheBox = false;
    std::atomic<bool> m_answered {false};
    std::atomic<bool> m_releasedByThePing {false};
    std::atomic<bool> m_ran {false};
};

}  // namespace testing_support
