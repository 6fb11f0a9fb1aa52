#pragma once

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>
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

    // The files a call on any of the test tokens "0001" and "0002" may read again.
    static inline const std::vector<std::string> kReadersAndTokens {"readers", "tokens/30303031.token",
                                                                    "tokens/30303032.token"};

    // Whether the store is held and the file (under the store's folder) changed.
    bool Hold(const std::string& file = "tokens/30303031.token") { return Hold(std::vector<std::string> {file}); }
    bool Hold(const std::vector<std::string>& files)
    {
        m_holder.emplace(HangLimit(std::chrono::seconds(20)));
        m_box.emplace([this] {
            m_boxShownWhileHeld = m_holder->Held();
            StartTicking();
        });
        const bool changed = ChangeFiles(files);
        return m_holder->Held() && changed;
    }

    // Marks the files (under the store's folder) changed, so that the next call that looks at one
    // reads the store again; whether each was marked or does not exist.
    static bool ChangeFiles(const std::vector<std::string>& files)
    {
        const std::string store = std::string(std::getenv("KESTROVA_MACHINE_ROOT")) + "/sim/";
        // A token the test did not make has no file to read again.
        bool changed = true;
        for (const std::string& file : files)
            changed = (utimensat(AT_FDCWD, (store + file).c_str(), nullptr, 0) == 0 || errno == ENOENT) && changed;
        return changed;
    }

    void StartTicking() { m_ticker.Start(20); }
    int Ticks() const { return m_ticks; }
    bool BoxShownWhileHeld() const { return m_boxShownWhileHeld; }
    bool ReleasedByTheTimer() const { return m_releasedByTheTimer; }
    // The busy box came up while the store was held, and the window answered behind it: the timer
    // let go of the store before the holder's limit.
    bool AnsweredBehindTheBox() const { return m_boxShownWhileHeld && m_releasedByTheTimer; }

private:
    std::optional<StoreLockHolder> m_holder;
    std::optional<BusyBoxShown> m_box;
    wxTimer m_ticker;
    int m_ticks = 0;
    bool m_boxShownWhileHeld = false;
    bool m_releasedByTheTimer = false;
};

}  // namespace testing_support
