#pragma once

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>

#include <wx/eventfilter.h>
#include <wx/timer.h>

#include "shell/tests/BusyBoxShown.h"
#include "testing/StoreLockHolder.h"
#include "testing/TimeLimits.h"

namespace testing_support {

// The simulated store held by another process from Hold() on, with one of its files changed so
// that the next call that looks at that file reads the store and waits: token "0001"'s file for a
// session's opening, the token's records and its card, the readers' file for any call on a
// session. A timer ticking in the event loop lets go of it at its fifth tick: a wait that blocks
// the GUI thread never gets there, and the holder's limit lets go of it instead. The timer starts
// with the next busy box, or with StartTicking().
class HeldStore {
public:
    HeldStore()
    {
        m_ticker.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            if (++m_ticks == 5)
                m_releasedByTheTimer = m_holder->Release();
        });
    }

    // Whether the store is held and the file (under the store's folder) changed.
    bool Hold(const std::string& file = "tokens/30303031.token")
    {
        m_holder.emplace(HangLimit(std::chrono::seconds(20)));
        const std::string changed = std::string(std::getenv("KESTROVA_MACHINE_ROOT")) + "/sim/" + file;
        m_box.emplace([this] {
            m_boxShownWhileHeld = m_holder->Held();
            StartTicking();
        });
        return m_holder->Held() && utimensat(AT_FDCWD, changed.c_str(), nullptr, 0) == 0;
    }

    void StartTicking() { m_ticker.Start(20); }
    int Ticks() const { return m_ticks; }
    bool BoxShownWhileHeld() const { return m_boxShownWhileHeld; }
    bool ReleasedByTheTimer() const { return m_releasedByTheTimer; }

private:
    std::optional<StoreLockHolder> m_holder;
    std::optional<BusyBoxShown> m_box;
    wxTimer m_ticker;
    int m_ticks = 0;
    bool m_boxShownWhileHeld = false;
    bool m_releasedByTheTimer = false;
};

}  // namespace testing_support
