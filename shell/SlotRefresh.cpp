/*
 * Runs the monitor's slot refresh on another thread while the event loop turns, optionally behind
 * a busy box, and turns a wait given up into a cut-short result.
 */
#include "shell/SlotRefresh.h"

#include <utility>

#include "core/TokenMonitor.h"
#include "shell/BusyBox.h"
#include "shell/EventLoopWait.h"

SlotRefresh RefreshSlotInEventLoop(CTokenMonitor& monitor, CK_SLOT_ID slot)
{
    CTokenMonitor* reader = &monitor;
    std::optional<std::optional<CTokenState>> record =
        CallOffGuiThread<std::optional<CTokenState>>([reader, slot] { return reader->RefreshSlot(slot); },
                                                     ModuleCallKind::MayBeGivenUp);
    // An empty outer optional means the wait ended before the read returned; the inner one stays
    // the monitor's own answer.
    if (!record)
        return {true, std::nullopt};
    return {false, std::move(*record)};
}

SlotRefresh RefreshSlotBehindBusyBox(wxWindow* owner, const wxString& text, CTokenMonitor& monitor, CK_SLOT_ID slot)
{
    const CBusyBox busy(owner, text, ModuleCallKind::MayBeGivenUp);
    return RefreshSlotInEventLoop(monitor, slot);
}
