#include "integration/AtrCheck.h"

#include <optional>
#include <vector>

#include "core/SmartCardList.h"
#include "core/TokenMonitor.h"
#include "integration/UnknownATRDialog.h"
#include "shell/EventLoopWait.h"
#include "shell/MainWindow.h"
#include "shell/Trevalo.h"

namespace {

// A check under way: the token events that come during its read are left alone, as those that
// come while its dialog is open.
bool g_checking = false;

}  // namespace

// The reader's name as the token monitor read it: asking the token module again from here
// would wait for the monitor's own calls into it. The card's ATR is read off the GUI thread: the
// reader may be in another program's transaction, and the window answers meanwhile.
void CheckAtrRegistered(CMainWindow& window, CK_SLOT_ID slot)
{
    const CTokenMonitor* monitor = window.GetApplication()->GetTokenMonitor();
    const std::optional<CTokenState> record = monitor ? monitor->GetTokenInfo(slot) : std::nullopt;
    std::vector<CRegisteredCard> cards;
    // Without the list there is nothing to compare the card with: it is not read.
    if (!record || g_checking || !ReadSmartCardList(false, cards))
        return;
    g_checking = true;
    const std::optional<std::optional<CByteBuffer>> unknown = CallOffGuiThread<std::optional<CByteBuffer>>(
        [cards, reader = record->readerName]() -> std::optional<CByteBuffer> {
            CByteBuffer atr;
            if (!FindUnregisteredAtr(cards, reader, atr))
                return std::nullopt;
            return atr;
        },
        ModuleCallKind::MayBeGivenUp);
    g_checking = false;
    // Nothing to report, or a shut-down ended the wait.
    if (!unknown || !*unknown)
        return;
    CUnknownATRDialog dialog(&window, AtrText(**unknown), ProductCspName());
    window.SetModalDialog(&dialog);
    dialog.ShowModal();
    window.SetModalDialog(nullptr);
}
