#include "tokenops/UnlockPinCommand.h"

#include <wx/intl.h>

#include "core/TokenMonitor.h"
#include "core/TokenState.h"
#include "shell/FeatureRegistry.h"
#include "shell/MainMenus.h"
#include "shell/MainWindow.h"
#include "shell/MessageHelpers.h"
#include "shell/SelectUnblockMethodDialog.h"
#include "shell/Trevalo.h"
#include "tokenops/OLPUWizard.h"

UnblockMethods JudgeUnblockMethods(const CTokenState& token)
{
    UnblockMethods methods;
    methods.puk = token.pukUsable && !token.pukLocked;
    methods.offline = token.offlineCredentialReady && !(token.credentialPin && token.credentialPin->locked);
    return methods;
}

void RunUnlockPinCommand(CMainWindow& window)
{
    window.SetReady(false);
    CTokenMonitor* monitor = window.GetApplication()->GetTokenMonitor();
    const CK_SLOT_ID slot = window.GetSelectedSlot();
    const std::optional<CTokenState> token = monitor->RefreshSlot(slot);
    const UnblockMethods methods = token ? JudgeUnblockMethods(*token) : UnblockMethods();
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
    // The PUK unlock worker comes with the PIN operations; until then the command says so
    // instead of doing nothing.
    ShowError(&window, _("Unlocking the PIN with the PUK is not available yet."));
    window.SetReady(true);
    window.RefreshAfterOperation();
}

void RegisterUnlockPinCommand(CFeatureRegistry& registry)
{
    registry.AddCommand(ID_CMD_UNLOCK_PIN, RunUnlockPinCommand);
}
