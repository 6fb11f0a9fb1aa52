/*
 * Picks how the selected token's locked PIN is unlocked and starts it. The token is re-read inside
 * an event loop; the PUK route runs as a worker thread and the off-line route as a modal wizard.
 * The window is made not ready first and made ready again on every path that does not start the
 * worker.
 */
#include "tokenops/UnlockPinCommand.h"

#include "core/TokenMonitor.h"
#include "core/TokenState.h"
#include "shell/FeatureRegistry.h"
#include "shell/MainMenus.h"
#include "shell/MainWindow.h"
#include "shell/SelectUnblockMethodDialog.h"
#include "shell/Trevalo.h"
#include "tokenops/OLPUWizard.h"
#include "shell/SlotRefresh.h"
#include "tokenops/UnlockPINThread.h"

UnblockMethods JudgeUnblockMethods(const CTokenState& token)
{
    UnblockMethods methods;
    // The PUK route needs a usable, unlocked PUK. The off-line route needs a ready credential
    // whose PIN, if it has one, is not locked.
    methods.puk = token.pukUsable && !token.pukLocked;
    methods.offline = token.offlineCredentialReady && !(token.credentialPin && token.credentialPin->locked);
    return methods;
}

void RunUnlockPinCommand(CMainWindow& window)
{
    window.SetReady(false);
    CTokenMonitor* monitor = window.GetApplication()->GetTokenMonitor();
    const CK_SLOT_ID slot = window.GetSelectedSlot();
    const SlotRefresh token = RefreshSlotInEventLoop(*monitor, slot);
    if (token.cutShort) {
        window.SetReady(true);
        window.RefreshAfterOperation();
        return;
    }
    const UnblockMethods methods = token.record ? JudgeUnblockMethods(*token.record) : UnblockMethods();
    // With one method or none usable, nothing is asked: off-line only when it alone is usable, and
    // the PUK otherwise, also when the token record is missing.
    int method = methods.offline && !methods.puk ? CSelectUnblockMethodDialog::kOfflineUnlock
                                                 : CSelectUnblockMethodDialog::kUnlockWithPuk;
    if (methods.puk && methods.offline) {
        CSelectUnblockMethodDialog dialog(&window);
        if (dialog.ShowModal() == wxID_CANCEL) {
            window.SetReady(true);
            window.RefreshAfterOperation();
            return;
        }
        method = dialog.GetSelectedMethod();
    }
    if (method == CSelectUnblockMethodDialog::kUnlockWithPuk) {
        StartPukUnlock(window);
        return;
    }
    {
        COLPUWizard wizard(&window, monitor, slot);
        wizard.Run();
    }
    window.SetReady(true);
    window.RefreshAfterOperation();
}

void StartPukUnlock(CMainWindow& window)
{
    window.StartWorker(new CUnlockPINThread(&window, window.GetApplication(), window.GetSelectedSlot(), false));
}

void RegisterUnlockPinCommand(CFeatureRegistry& registry)
{
    registry.AddTokenReadingCommand(ID_CMD_UNLOCK_PIN, RunUnlockPinCommand);
}
