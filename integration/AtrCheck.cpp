#include "integration/AtrCheck.h"

#include "core/SmartCardList.h"
#include "integration/UnknownATRDialog.h"
#include "shell/MainWindow.h"

void CheckAtrRegistered(CMainWindow& window, CK_SLOT_ID slot)
{
    CByteBuffer atr;
    if (!FindUnregisteredAtr(slot, atr))
        return;
    CUnknownATRDialog dialog(&window, AtrText(atr), ProductCspName());
    window.SetModalDialog(&dialog);
    dialog.ShowModal();
    window.SetModalDialog(nullptr);
}
