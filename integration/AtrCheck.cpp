#include "integration/AtrCheck.h"

#include "core/SmartCardList.h"
#include "core/TokenMonitor.h"
#include "integration/UnknownATRDialog.h"
#include "shell/MainWindow.h"
#include "shell/Trevalo.h"

// The reader's name as the token monitor read it: asking the token module again from here
// would wait for the monitor's own calls into it.
void CheckAtrRegistered(CMainWindow& window, CK_SLOT_ID slot)
{
    const CTokenMonitor* monitor = window.GetApplication()->GetTokenMonitor();
    const std::optional<CTokenState> record = monitor ? monitor->GetTokenInfo(slot) : std::nullopt;
    CByteBuffer atr;
    if (!record || !FindUnregisteredAtr(record->readerName, atr))
        return;
    CUnknownATRDialog dialog(&window, AtrText(atr), ProductCspName());
    window.SetModalDialog(&dialog);
    dialog.ShowModal();
    window.SetModalDialog(nullptr);
}
