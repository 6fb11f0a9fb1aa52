#pragma once

#include <optional>

#include <p11-kit/pkcs11.h>

#include "core/TokenState.h"

class CTokenMonitor;
class wxString;
class wxWindow;

// What a refresh made from the GUI thread hands back.
struct SlotRefresh {
    // A shut-down ended the wait first: the caller ends its command without another box.
    bool cutShort = false;
    // The fresh record; nothing for a slot the monitor does not know (or when cut short).
    std::optional<CTokenState> record;
};

// Re-reads the slot's token (CTokenMonitor::RefreshSlot) on a thread of its own while the GUI
// thread waits in the event loop, behind a busy box with that text over owner: the read may wait
// for the monitor's own read of the slot, for another thread's call into a module that takes one
// call at a time, or for something outside the program (a store another process holds, a card in
// another program's transaction). The window answers meanwhile, and the box keeps every other
// window from input: a command started from a dialog would run inside the wait. Its Cancel gives
// the read up, as a shut-down does. The monitor must outlive the read, which a cut-short wait
// leaves to finish on its own.
SlotRefresh RefreshSlotBehindBusyBox(wxWindow* owner, const wxString& text, CTokenMonitor& monitor, CK_SLOT_ID slot);

// The same without a box of its own, only under a busy box that the caller already shows over the
// wait and keeps after it (a token command's own box, up until the command first shows something
// else): a wait without one leaves its window's commands to the user.
SlotRefresh RefreshSlotInEventLoop(CTokenMonitor& monitor, CK_SLOT_ID slot);
