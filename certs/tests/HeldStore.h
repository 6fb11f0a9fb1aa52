#pragma once

#include <chrono>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <wx/eventfilter.h>
#include <wx/timer.h>

#include "shell/tests/BusyBoxShown.h"
#include "testing/StoreLockHolder.h"
#include "testing/TimeLimits.h"

namespace testing_support {

// Another process holds the simulated store from now on, and its readers and tokens look changed,
// so that the module must read them again under the store's lock. The next busy box starts a timer
// whose ticks, which only a running event loop delivers, let go of the store.
class HeldStore {
public:
    HeldStore()
        : m_holder(HangLimit(std::chrono::seconds(20))),
          m_box([this] {
              m_shownWhileHeld = m_holder.Held();
              m_ticker.Start(20);
          })
    {
        m_ticker.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            if (++m_ticks == 5)
                m_released = m_holder.Release();
        });
        const std::string store = std::string(std::getenv("KESTROVA_MACHINE_ROOT")) + "/sim/";
        for (const char* file : {"readers", "tokens/30303031.token", "tokens/30303032.token"})
            utimensat(AT_FDCWD, (store + file).c_str(), nullptr, 0);
    }
    ~HeldStore() { m_ticker.Stop(); }
    HeldStore(const HeldStore&) = delete;
    HeldStore& operator=(const HeldStore&) = delete;

    bool Held() const { return m_holder.Held(); }
    // The busy box came up while the store was held, and the window answered behind it: the timer
    // let go of the store before the holder's limit.
    bool AnsweredBehindTheBox() const { return m_shownWhileHeld && m_released; }

private:
    StoreLockHolder m_holder;
    wxTimer m_ticker;
    int m_ticks = 0;
    bool m_shownWhileHeld = false;
    bool m_released = false;
    BusyBoxShown m_box;
};

}  // namespace testing_support
