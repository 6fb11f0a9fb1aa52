#pragma once

#include <optional>

#include <p11-kit/pkcs11.h>

#include "core/TokenState.h"

class CTokenMonitor;

// What a refresh made from the GUI thread hands back.
struct SlotRefresh {
    // A shut-down ended the wait first: the caller ends its command without another box.
    bool cutShort = false;
    // The fresh record; nothing for a slot the monitor does not know (or when cut short).
    std::optional<CTokenState> record;
};

// Re-reads the slot's token (CTokenMonitor::RefreshSlot) on a thread of its own while the GUI
// thread waits in the event loop: the read may wait for the monitor's own read of the slot, for
// another thread's call into a module that takes one call at a time, or for something outside
// the program (a store another process holds, a card in another program's transaction), and the
// window answers meanwhile. The monitor must outlive the read, which a cut-short wait leaves to
// finish on its own.
SlotRefresh RefreshSlotInEventLoop(CTokenMonitor& monitor, CK_SLOT_ID slot);
