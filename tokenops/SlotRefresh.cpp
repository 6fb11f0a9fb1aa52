#include "tokenops/SlotRefresh.h"

#include <memory>

#include "core/TokenMonitor.h"
#include "shell/EventLoopWait.h"

SlotRefresh RefreshSlotInEventLoop(CTokenMonitor& monitor, CK_SLOT_ID slot)
{
    // Shared with the reading thread, which a cut-short wait leaves behind.
    auto record = std::make_shared<std::optional<CTokenState>>();
    CTokenMonitor* reader = &monitor;
    const std::optional<CK_RV> rv = CallModuleOffGuiThread([reader, slot, record] {
        *record = reader->RefreshSlot(slot);
        return CKR_OK;
    });
    if (!rv)
        return {true, std::nullopt};
    // The thread has been joined: the record is this thread's alone now.
    return {false, *record};
}
