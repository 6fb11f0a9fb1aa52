#include "tokenops/TokenInitialisation.h"

#include <optional>

#include <wx/intl.h>

#include "core/JavaCardLibrary.h"
#include "core/Settings.h"
#include "core/TokenMonitor.h"
#include "shell/BusyBox.h"
#include "shell/FeatureRegistry.h"
#include "shell/MainMenus.h"
#include "shell/MainWindow.h"
#include "shell/MainWindowRules.h"
#include "shell/MessageDialog.h"
#include "shell/Trevalo.h"
#include "tokenops/InitTokenThread.h"

namespace {

// A token that nobody can log in to any more may get a fresh applet, when the card has a
// recycle left (or, when the card cannot say, when the machine allows it).
bool TerminateFirst(const CTokenState& token)
{
    const bool initialiseAlsoTerminate = GetSettings().ReadSettingBool("kestrova.initialisealsoterminate", false);
    const RecycleVerdict recycle = JudgeRecycle(token.recycleCounter, initialiseAlsoTerminate);
    const TokenVerdicts verdicts = JudgeToken(token);
    const bool recycleCase = token.userPinLocked && !verdicts.pukOk && !verdicts.offlineOk;
    return recycle.ok && recycleCase;
}

// The card's answer may wait for another program's use of the card: the window answers meanwhile,
// and a shut-down waits for it. Nothing when no thread could be started for it.
std::optional<uint32_t> TerminateApplet(CMainWindow& window, CK_SLOT_ID slot)
{
    return CallBehindBusyBox<uint32_t>(&window, _("Terminating the Current Applet..."), ModuleCallKind::RunsToItsEnd,
                                       [slot] { return JcTerminateApplet(slot); });
}

}  // namespace

void InitialiseSelectedToken(CMainWindow& window)
{
    const CK_SLOT_ID slot = window.GetSelectedSlot();
    CTrevalo* application = window.GetApplication();
    const std::optional<CTokenState> record = application->GetTokenMonitor()->GetTokenInfo(slot);
    const CTokenState token = record ? *record : CTokenState();
    if (TerminateFirst(token)) {
        const std::optional<uint32_t> result = TerminateApplet(window, slot);
        if (!result)
            return;
        if (*result != 0) {
            CMessageDialog box(&window, _("Error"),
                               wxString::Format(_("An error occurred while Terminating the Current Applet (%x)"), *result),
                               wxICON_ERROR);
            box.ShowModal();
            return;
        }
    }
    // The worker's busy box disables the window while the token is at work; the dialogs
    // before it are modal of their own.
    window.StartWorker(new CInitTokenThread(&window, application, slot), false);
}

void RegisterTokenInitialisation(CFeatureRegistry& registry)
{
    registry.AddTokenReadingCommand(ID_CMD_INITIALISE_TOKEN, InitialiseSelectedToken);
}
