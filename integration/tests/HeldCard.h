#pragma once

#include <PCSC/winscard.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <wx/timer.h>

#include "shell/EventLoopWait.h"
#include "testing/TimeLimits.h"

namespace testing_support {

// The card in a reader held in a transaction by a PC/SC context of its own, as another program
// holds it: a connection to the card waits until the transaction ends. A timer ticking in the
// event loop ends it at its fifth tick counted while one of the program's event-loop waits runs:
// a read that blocks the GUI thread never gets there, and a thread ends it at the hang limit
// instead.
class HeldCard {
public:
    explicit HeldCard(const std::string& reader)
    {
        if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &m_context) != SCARD_S_SUCCESS)
            return;
        DWORD protocol = 0;
        m_held = SCardConnect(m_context, reader.c_str(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                              &m_card, &protocol) == SCARD_S_SUCCESS &&
                 SCardBeginTransaction(m_card) == SCARD_S_SUCCESS;
        m_ticker.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            if (WaitsRunning() && ++m_ticks == 5)
                m_releasedByTheTimer = End();
        });
        m_ticker.Start(20);
        m_limit = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_gone.wait_for(lock, HangLimit(std::chrono::seconds(20)), [this] { return m_leaving; }))
                End();
        });
    }

    ~HeldCard()
    {
        m_ticker.Stop();
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_leaving = true;
        }
        m_gone.notify_all();
        if (m_limit.joinable())
            m_limit.join();
        End();
        if (m_card)
            SCardDisconnect(m_card, SCARD_LEAVE_CARD);
        if (m_context)
            SCardReleaseContext(m_context);
    }

    HeldCard(const HeldCard&) = delete;
    HeldCard& operator=(const HeldCard&) = delete;

    bool Held() const { return m_held.load(); }
    bool ReleasedByTheTimer() const { return m_releasedByTheTimer; }

private:
    // Ends the transaction once; whether this call ended it.
    bool End() { return m_held.exchange(false) && SCardEndTransaction(m_card, SCARD_LEAVE_CARD) == SCARD_S_SUCCESS; }

    SCARDCONTEXT m_context = 0;
    SCARDHANDLE m_card = 0;
    std::atomic<bool> m_held {false};
    wxTimer m_ticker;
    int m_ticks = 0;
    bool m_releasedByTheTimer = false;
    std::mutex m_mutex;
    std::condition_variable m_gone;
    bool m_leaving = false;
    std::thread m_limit;
};

}  // namespace testing_support
