#pragma once

#include <functional>
#include <vector>

#include <p11-kit/pkcs11.h>

// Token events (600, 601) reach a dialog inside every nested event loop one of its handlers
// runs: a question box, the token chooser, a PIN prompt, a busy box's yield. Applying one there
// would rebuild the records and rows the waiting handler still holds. The dialog runs each such
// handler through Run: the events that arrive meanwhile are held, one per slot, and applied in
// their order once the outermost handler has ended; applying one is itself held work, so an
// event that arrives during it waits too.
//
//   m_tokenEvents([this](CK_SLOT_ID slot) { ApplyTokenEvent(slot); })
//   void OnDelete(wxCommandEvent&) { m_tokenEvents.Run([this] { Delete(); }); }
//   void OnTokenEvent(CThreadEvent& event) { m_tokenEvents.Receive(event.GetSlotId()); }
class CTokenEventHold {
public:
    explicit CTokenEventHold(std::function<void(CK_SLOT_ID)> apply);
    CTokenEventHold(const CTokenEventHold&) = delete;
    CTokenEventHold& operator=(const CTokenEventHold&) = delete;

    void Run(const std::function<void()>& work);
    void Receive(CK_SLOT_ID slot);

private:
    void ApplyHeld();

    std::function<void(CK_SLOT_ID)> m_apply;
    int m_depth = 0;
    std::vector<CK_SLOT_ID> m_held;
};
